/*
 * Builds the application shell around the model. The panel exists from the start; the tray icon
 * and its menu are made only once the session bus reports a StatusNotifier host, and until then
 * the panel is shown as an ordinary window. Model status changes retint the tray, and if receiving
 * stops while the app was in the background the panel comes back. Closing the tray-less window
 * either quits or, while receiving, moves to the background with a one-time notification whose
 * actions reopen or stop. On X11 with a tray the panel becomes a popup placed at the cursor and
 * re-placed on each resize; the guide and settings windows are made on demand and delete
 * themselves on close.
 */
#include "app/views/ReceiverApp.h"

#include "app/ReceiverModel.h"
#include "app/platform/DesktopNotifications.h"
#include "app/views/GuideView.h"
#include "app/views/MenuView.h"
#include "app/views/SettingsView.h"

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

#include <algorithm>

namespace {

// The watcher's bus name also serves as its interface name in the signal subscriptions and the
// property read below.
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

// Moving a window to a chosen point is done only on X11; under Wayland a client can't place its
// own top-level windows.
bool isX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

ReceiverApp::ReceiverApp(ReceiverModel& model, ComputerSetup* setup, QObject* parent)
    : QObject(parent)
    , model(model)
    , computerSetup(setup)
    , menuView(new MenuView(model, setup))
    , desktopNotifications(new DesktopNotifications(QDBusConnection::sessionBus(), this)) {
    QGuiApplication::setWindowIcon(Icons::icon(Icons::Glyph::application));
    connect(menuView, &MenuView::guideRequested, this, &ReceiverApp::openGuide);
    connect(menuView, &MenuView::settingsRequested, this, &ReceiverApp::openSettings);
    connect(menuView, &MenuView::quitRequested, this, &ReceiverApp::quit);
    connect(&model, &ReceiverModel::statusChanged, this, &ReceiverApp::refreshTray);
    connect(&model, &ReceiverModel::statusChanged, this, [this] {
        // Receiving ended by itself (the interface went, the disk failed):
        // the window comes back, so that the user sees why.
        if (inBackground && this->model.status().kind != ReceiverModel::Status::Kind::running) {
            leaveBackground();
            showPanel();
        }
    });
    connect(desktopNotifications, &DesktopNotifications::actionInvoked, this, [this](const QString& key) {
        // inBackground is cleared before stopping, so the statusChanged handler that stopping may
        // set off does not reopen the panel just before the app quits.
        if (key == QLatin1String("stop")) {
            inBackground = false;
            this->model.stop();
            quit();
        } else if (key == QLatin1String("show") || key == QLatin1String("default")) {
            activate();
        }
    });
    connect(&model.activity(), &ReceiverActivity::arrivalsChanged, this, &ReceiverApp::refreshTray);

    // The filter lets the app see the panel's Close and Resize events without subclassing it.
    menuView->installEventFilter(this);
    watchForTrayHost();
    // watchForTrayHost can already have made the tray when a host was registered at launch; only
    // otherwise does the panel open as a window now.
    if (tray == nullptr) {
        showPanel();
    }
}

// The views have no parent, so they are deleted here; a QPointer is null once its view deleted
// itself on close, and deleting null does nothing.
ReceiverApp::~ReceiverApp() {
    delete guideView;
    delete settingsView;
    delete tray;
    delete trayMenu;
    delete menuView;
}

// The locale-based load tries the base name plus "_" plus the user's locale under :/i18n; if that
// fails the English file is tried, and if both fail no translator is installed. Parenting it to
// the application keeps it alive as long as the application.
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

// Without a session bus no tray is ever made. If the watcher is already there, the app subscribes
// to its host signal and checks now; the service watcher repeats both steps whenever the watcher
// registers later.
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

// Repeated host signals are harmless: once the tray exists this returns at once.
void ReceiverApp::checkTrayHost() {
    if (tray != nullptr) {
        return;
    }
    QDBusInterface watcher(watcherService, watcherPath, watcherService, QDBusConnection::sessionBus());
    // A synchronous property read on the watcher; an absent or unreachable watcher makes the
    // interface invalid and no tray is made.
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
        // Only a primary click toggles the panel; other activation reasons are ignored here.
        if (reason == QSystemTrayIcon::Trigger) {
            togglePanel();
        }
    });
    refreshTray();
    tray->show();
    // From now on the panel hangs off the tray; closing it hides it.
    quitOnPanelClose = false;
}

// The event is always passed on, so the window closes in every case; while quitOnPanelClose holds,
// a close while running goes to the background and any other close quits.
bool ReceiverApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menuView && event->type() == QEvent::Close && quitOnPanelClose) {
        if (model.status().kind == ReceiverModel::Status::Kind::running) {
            goToBackground();
        } else {
            quit();
        }
    }
    if (watched == menuView && event->type() == QEvent::Resize) {
        keepPanelOnScreen();
    }
    return QObject::eventFilter(watched, event);
}

void ReceiverApp::goToBackground() {
    // Set on every close, even when the notification was already sent, so that a later end of
    // receiving can bring the panel back.
    inBackground = true;
    // Said once per run: whoever closed the window before knows by now.
    if (backgroundAnnounced) {
        return;
    }
    backgroundAnnounced = true;
    // The action keys here are the ones the constructor's actionInvoked handler tests for.
    desktopNotifications->notify(
        tr("Still receiving photos"),
        tr("Pellicor FTP Server goes on receiving in the background. Open it again to see what arrives."),
        {{QStringLiteral("default"), tr("Show")},
         {QStringLiteral("show"), tr("Show")},
         {QStringLiteral("stop"), tr("Stop Receiving")}},
        tr("Pellicor FTP Server goes on receiving in the background. To see what arrives or to stop "
           "receiving, open it again from the applications menu."));
}

void ReceiverApp::leaveBackground() {
    inBackground = false;
    desktopNotifications->withdraw();
}

// Centres the panel on centreX and hangs it below edgeY or above it, then clamps into the area.
// Example: size 360×500, area 1920×1080 at the origin, bottom anchor at (1900, 1070): x = 1720
// clamps to 1920 − 360 = 1560, y = 570 stays inside [0, 580]. An invalid area skips the clamp.
QPoint ReceiverApp::panelPosition(QSize size, QRect area, int centreX, int edgeY, Anchor anchor) {
    QPoint at(centreX - size.width() / 2, anchor == Anchor::top ? edgeY : edgeY - size.height());
    if (area.isValid()) {
        // Inside the area; a panel taller than the area keeps its top visible.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    return at;
}

void ReceiverApp::keepPanelOnScreen() {
    if (!menuView->isVisible() || !isX11()) {
        return;
    }
    // A popup is re-anchored to the stored cursor point, so a panel that grows while open keeps
    // its anchored edge at the tray.
    if (menuView->windowType() == Qt::Popup) {
        menuView->move(panelPosition(menuView->size(), anchorArea, anchorX, anchorY, anchor));
        return;
    }
    // A window: it keeps its place unless it would leave the screen.
    QScreen* screen = menuView->screen();
    if (screen == nullptr) {
        return;
    }
    // The frame geometry includes the window decorations, so the title bar is kept on screen too.
    const QRect area = screen->availableGeometry();
    const QRect frame = menuView->frameGeometry();
    QPoint at = frame.topLeft();
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    // Moving only when the clamp changed something leaves a user-placed window alone.
    if (at != frame.topLeft()) {
        menuView->move(at);
    }
}

void ReceiverApp::refreshTray() {
    if (tray == nullptr) {
        return;
    }
    tray->setIcon(Icons::icon(trayGlyph()));
    tray->setProperty("symbol", Icons::symbolName(trayGlyph()));
    const auto& arriving = model.activity().arrivals();
    // The tooltip names the last entry of the arrivals list, or the plain application name when
    // nothing is arriving.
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
        // The size is settled before placing, since the position depends on it.
        menuView->adjustSize();
        const QPoint cursor = QCursor::pos();
        QScreen* screen = QGuiApplication::screenAt(cursor);
        anchorArea = screen != nullptr ? screen->availableGeometry() : QRect();
        // The tray sits at the screen edge nearest the cursor.
        anchor = anchorArea.isValid() && cursor.y() > anchorArea.center().y() ? Anchor::bottom : Anchor::top;
        anchorX = cursor.x();
        anchorY = cursor.y();
        menuView->move(panelPosition(menuView->size(), anchorArea, anchorX, anchorY, anchor));
    }
    menuView->show();
    bringForward(menuView);
}

// Used by the notification actions; it first withdraws the background notification.
void ReceiverApp::activate(const QString& activationToken) {
    leaveBackground();
    if (!activationToken.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland")) {
        // Qt's xdg-activation takes the token from here at the next activation.
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    }
    showPanel();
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
        guideView = new GuideView(model, computerSetup);
        guideView->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Only a popup is hidden here; as an ordinary window the panel stays open beside the guide.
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

// quitting is emitted before the event loop is told to end, so listeners still run with everything
// in place.
void ReceiverApp::quit() {
    Q_EMIT quitting();
    QCoreApplication::quit();
}

void ReceiverApp::bringForward(QWidget* window) {
    // A minimised window is mapped again first: activation alone waits for a map that never comes.
    if (window->isMinimized()) {
        // Only the minimised bit is cleared, so a maximised or full-screen state survives.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }
    window->raise();
    window->activateWindow();
}
