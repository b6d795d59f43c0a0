#include "ReceiverApp.h"

#include "GuideView.h"
#include "MenuView.h"
#include "ReceiverModel.h"
#include "SettingsView.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTranslator>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

bool isX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

ReceiverApp::ReceiverApp(ReceiverModel& model, QObject* parent)
    : QObject(parent)
    , model(model)
    , menuView(new MenuView(model)) {
    QGuiApplication::setWindowIcon(Icons::icon(Icons::Glyph::application));
    connect(menuView, &MenuView::guideRequested, this, &ReceiverApp::openGuide);
    connect(menuView, &MenuView::settingsRequested, this, &ReceiverApp::openSettings);
    connect(menuView, &MenuView::quitRequested, this, &ReceiverApp::quit);
    connect(&model, &ReceiverModel::statusChanged, this, &ReceiverApp::refreshTray);
    connect(&model.activity(), &ReceiverActivity::arrivalsChanged, this, &ReceiverApp::refreshTray);

    menuView->installEventFilter(this);
    watchForTrayHost();
    if (tray == nullptr) {
        showPanel();
    }
}

ReceiverApp::~ReceiverApp() {
    delete guideView;
    delete settingsView;
    delete tray;
    delete trayMenu;
    delete menuView;
}

void ReceiverApp::installTranslations(QCoreApplication& application) {
    auto* translator = new QTranslator(&application);
    // English carries the plural forms; another language may come later.
    if (translator->load(QLocale(), QStringLiteral("pellicor-ftp-server"), QStringLiteral("_"),
                         QStringLiteral(":/i18n")) ||
        translator->load(QStringLiteral("pellicor-ftp-server_en"), QStringLiteral(":/i18n"))) {
        QCoreApplication::installTranslator(translator);
    }
}

GuideView* ReceiverApp::guide() const {
    return guideView;
}

SettingsView* ReceiverApp::settings() const {
    return settingsView;
}

Icons::Glyph ReceiverApp::trayGlyph() const {
    return model.status().kind == ReceiverModel::Status::Kind::running ? Icons::Glyph::trayFill
                                                                       : Icons::Glyph::tray;
}

void ReceiverApp::watchForTrayHost() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    auto* watcher =
        new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        QDBusConnection::sessionBus().connect(watcherService, watcherPath, watcherService,
                                              QStringLiteral("StatusNotifierHostRegistered"), this,
                                              SLOT(checkTrayHost()));
        checkTrayHost();
    });
    if (bus.interface()->isServiceRegistered(watcherService)) {
        bus.connect(watcherService, watcherPath, watcherService,
                    QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(checkTrayHost()));
        checkTrayHost();
    }
}

void ReceiverApp::checkTrayHost() {
    if (tray != nullptr) {
        return;
    }
    QDBusInterface watcher(watcherService, watcherPath, watcherService, QDBusConnection::sessionBus());
    if (watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool()) {
        createTray();
    }
}

void ReceiverApp::createTray() {
    trayMenu = new QMenu;
    trayMenu->setObjectName(QStringLiteral("trayMenu"));
    QAction* open = trayMenu->addAction(tr("Open Pellicor FTP Server"));
    open->setObjectName(QStringLiteral("openPanelAction"));
    QAction* guide = trayMenu->addAction(tr("Camera Setup…"));
    QAction* settings = trayMenu->addAction(tr("Settings…"));
    trayMenu->addSeparator();
    QAction* quitAction = trayMenu->addAction(tr("Quit Pellicor FTP Server"));
    connect(open, &QAction::triggered, this, &ReceiverApp::showPanel);
    connect(guide, &QAction::triggered, this, &ReceiverApp::openGuide);
    connect(settings, &QAction::triggered, this, &ReceiverApp::openSettings);
    connect(quitAction, &QAction::triggered, this, &ReceiverApp::quit);

    tray = new QSystemTrayIcon;
    tray->setToolTip(tr("Pellicor FTP Server"));
    tray->setContextMenu(trayMenu);
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            togglePanel();
        }
    });
    refreshTray();
    tray->show();
    // From now on the panel hangs off the tray; closing it hides it.
    quitOnPanelClose = false;
}

bool ReceiverApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menuView && event->type() == QEvent::Close && quitOnPanelClose) {
        QCoreApplication::quit();
    }
    return QObject::eventFilter(watched, event);
}

void ReceiverApp::refreshTray() {
    if (tray == nullptr) {
        return;
    }
    tray->setIcon(Icons::icon(trayGlyph()));
    tray->setProperty("symbol", Icons::symbolName(trayGlyph()));
    const auto& arriving = model.activity().arrivals();
    tray->setToolTip(arriving.empty() ? tr("Pellicor FTP Server")
                                      : tr("Receiving %1").arg(arriving.back().name));
}

void ReceiverApp::showPanel() {
    if (tray != nullptr && isX11()) {
        // A drop-down under the tray icon: frameless, at the cursor, closed
        // by a click elsewhere.
        if (!menuView->isVisible() && menuView->windowType() != Qt::Popup) {
            menuView->setWindowFlags(Qt::Popup);
        }
        menuView->adjustSize();
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
        QPoint at = QCursor::pos() - QPoint(menuView->width() / 2, 0);
        if (area.isValid()) {
            if (at.y() + menuView->height() > area.bottom()) {
                at.setY(QCursor::pos().y() - menuView->height());
            }
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - menuView->width())));
            at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - menuView->height())));
        }
        menuView->move(at);
    }
    menuView->show();
    bringForward(menuView);
}

void ReceiverApp::togglePanel() {
    if (menuView->isVisible()) {
        menuView->hide();
    } else {
        showPanel();
    }
}

void ReceiverApp::openGuide() {
    if (guideView == nullptr) {
        // A fresh view each time the window opens: route and password mask start over.
        guideView = new GuideView(model);
        guideView->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (menuView->windowType() == Qt::Popup) {
        menuView->hide();
    }
    guideView->show();
    bringForward(guideView);
}

void ReceiverApp::openSettings() {
    if (settingsView == nullptr) {
        settingsView = new SettingsView(model);
        settingsView->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (menuView->windowType() == Qt::Popup) {
        menuView->hide();
    }
    settingsView->show();
    bringForward(settingsView);
}

void ReceiverApp::quit() {
    QCoreApplication::quit();
}

void ReceiverApp::bringForward(QWidget* window) {
    window->raise();
    window->activateWindow();
}
