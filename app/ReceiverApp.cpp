#include "app/ReceiverApp.h"

#include "app/ReceiverModel.h"
#include "app/views/ConnectionLogWindow.h"
#include "app/views/GuideView.h"
#include "app/views/PanelView.h"
#include "app/views/SettingsView.h"
#include "app/views/StatusLine.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTranslator>

#include <algorithm>

namespace {

bool isX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The drop-down under the tray icon: a window without a frame that the
// window list (and so a screen reader) sees, unlike a popup.
constexpr Qt::WindowFlags dropDownFlags = Qt::Tool | Qt::FramelessWindowHint;
// The panel is a window to assistive technology, named by its title, not
// an anonymous pane: as a drop-down and as an ordinary window alike.
QAccessibleInterface* panelAccessible(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (className != QLatin1String("PanelView") || widget == nullptr || !widget->isWindow()) {
        return nullptr;
    }
    return new QAccessibleWidget(widget, QAccessible::Window);
}

// A click on the tray icon that took the focus from the drop-down comes this
// soon after it hid: the click closed it and must not open it again.
constexpr qint64 reopenGuardMs = 400;

// `at` moved so that a window of `size` there lies inside `area`; a window
// larger than the area keeps its top and left edges visible.
QPoint insideArea(QPoint at, QSize size, QRect area) {
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    return at;
}

} // namespace

ReceiverApp::ReceiverApp(ReceiverModel& model, ComputerSetup* setup,
                         std::unique_ptr<Notifications> notifications,
                         std::unique_ptr<TrayHostWatch> trayHost, QObject* parent)
    : QObject(parent)
    , model(model)
    , computerSetup(setup)
    , panelView(new PanelView(model, setup))
    , notifications(std::move(notifications))
    , trayHost(std::move(trayHost)) {
    QGuiApplication::setWindowIcon(Icons::icon(Icons::Glyph::application));
    QAccessible::installFactory(panelAccessible);
    connect(panelView, &PanelView::guideRequested, this, &ReceiverApp::openGuide);
    connect(panelView, &PanelView::settingsRequested, this, &ReceiverApp::openSettings);
    connect(panelView, &PanelView::connectionLogRequested, this, &ReceiverApp::openConnectionLog);
    connect(panelView, &PanelView::quitRequested, this, &ReceiverApp::quit);
    connect(&model, &ReceiverModel::statusChanged, this, &ReceiverApp::refreshTray);
    connect(&model, &ReceiverModel::statusChanged, this, [this] {
        // Receiving ended by itself (the interface went, the disk failed):
        // the window comes back, so that the user sees why.
        if (inBackground && this->model.status().kind != ReceiverModel::Status::Kind::running) {
            leaveBackground();
            showPanel();
        }
    });
    connect(this->notifications.get(), &Notifications::actionInvoked, this, [this](const QString& key) {
        if (key == QLatin1String("stop")) {
            inBackground = false;
            this->model.stop();
            quit();
        } else if (key == QLatin1String("show") || key == QLatin1String("default")) {
            activate();
        }
    });
    connect(&model.activity(), &ReceiverActivity::arrivalsChanged, this, &ReceiverApp::refreshTray);
    // What the tray says and offers follows whether receiving can start.
    for (auto signal : {&ReceiverModel::folderChanged, &ReceiverModel::interfacesChanged,
                        &ReceiverModel::interfaceNameChanged, &ReceiverModel::usernameChanged,
                        &ReceiverModel::passwordChanged}) {
        connect(&model, signal, this, &ReceiverApp::refreshTray);
    }

    panelView->installEventFilter(this);
    escapeShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), panelView);
    escapeShortcut->setEnabled(false);
    connect(escapeShortcut, &QShortcut::activated, panelView, &QWidget::hide);
    connect(this->trayHost.get(), &TrayHostWatch::available, this, &ReceiverApp::createTray);
    this->trayHost->start();
    if (tray == nullptr) {
        showPanel();
    } else if (model.isFirstRun()) {
        // The first launch ever: the user waits for something to appear.
        showPanelWindow();
    }
}

ReceiverApp::~ReceiverApp() {
    delete guideView;
    delete settingsView;
    delete connectionLogWindow;
    delete tray;
    delete trayMenu;
    delete panelView;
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

Icons::Glyph ReceiverApp::trayGlyph() const {
    return model.status().kind == ReceiverModel::Status::Kind::running ? Icons::Glyph::trayFill
                                                                       : Icons::Glyph::tray;
}

void ReceiverApp::createTray() {
    if (tray != nullptr) {
        return;
    }
    trayMenu = new QMenu;
    trayMenu->setObjectName(QStringLiteral("trayMenu"));
    QAction* open = trayMenu->addAction(tr("Open Pellicor FTP Server"));
    open->setObjectName(QStringLiteral("openPanelAction"));
    receiveAction = trayMenu->addAction(QString());
    receiveAction->setObjectName(QStringLiteral("receiveAction"));
    QAction* guide = trayMenu->addAction(tr("Camera Setup…"));
    QAction* settings = trayMenu->addAction(tr("Settings…"));
    QAction* connectionLog = trayMenu->addAction(tr("Connection Log…"));
    trayMenu->addSeparator();
    QAction* quitAction = trayMenu->addAction(tr("Quit Pellicor FTP Server"));
    connect(open, &QAction::triggered, this, &ReceiverApp::showPanel);
    connect(receiveAction, &QAction::triggered, this, [this] {
        if (this->model.status().kind == ReceiverModel::Status::Kind::running) {
            this->model.stop();
        } else {
            this->model.start();
        }
    });
    connect(guide, &QAction::triggered, this, &ReceiverApp::openGuide);
    connect(settings, &QAction::triggered, this, &ReceiverApp::openSettings);
    connect(connectionLog, &QAction::triggered, this, &ReceiverApp::openConnectionLog);
    connect(quitAction, &QAction::triggered, this, &ReceiverApp::quit);

    tray = new QSystemTrayIcon(this);
    tray->setContextMenu(trayMenu);
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger) {
            return;
        }
        if (!panelView->isVisible() && hiddenOnFocusLoss.isValid() &&
            hiddenOnFocusLoss.elapsed() < reopenGuardMs) {
            return;
        }
        togglePanel();
    });
    refreshTray();
    tray->show();
    // From now on the panel hangs off the tray; closing it hides it.
    quitOnPanelClose = false;
    if (model.isFirstRun()) {
        announceTray();
    }
}

void ReceiverApp::announceTray() {
    if (trayAnnounced) {
        return;
    }
    trayAnnounced = true;
    notifications->notify(tr("Pellicor FTP Server is in the system tray"),
                          tr("Click its icon in the system tray to open the panel again; its menu starts and "
                             "stops receiving."),
                          {{QStringLiteral("default"), tr("Show")}, {QStringLiteral("show"), tr("Show")}},
                          tr("Click its icon in the system tray to open the panel again; its menu starts and "
                             "stops receiving."));
}

bool ReceiverApp::isDropDown() const {
    return panelView->windowFlags().testFlag(Qt::FramelessWindowHint);
}

bool ReceiverApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panelView && event->type() == QEvent::Close && quitOnPanelClose) {
        if (model.status().kind == ReceiverModel::Status::Kind::running) {
            goToBackground();
        } else {
            quit();
        }
    }
    if (watched == panelView && event->type() == QEvent::Resize) {
        keepPanelOnScreen();
    }
    if (watched == panelView && event->type() == QEvent::WindowDeactivate && isDropDown()) {
        // Closed by a click elsewhere, as a drop-down is; not by a menu or a
        // dialog of its own, which take the focus for a moment.
        QTimer::singleShot(0, this, [this] {
            if (panelView->isVisible() && isDropDown() && QApplication::activeWindow() == nullptr &&
                QApplication::activePopupWidget() == nullptr &&
                QApplication::activeModalWidget() == nullptr) {
                panelView->hide();
                hiddenOnFocusLoss.start();
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

void ReceiverApp::goToBackground() {
    inBackground = true;
    // Said once per run: whoever closed the window before knows by now.
    if (backgroundAnnounced) {
        return;
    }
    backgroundAnnounced = true;
    notifications->notify(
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
    notifications->withdraw();
}

QPoint ReceiverApp::panelPosition(QSize size, QRect area, int centreX, int edgeY, Anchor anchor) {
    QPoint at(centreX - size.width() / 2, anchor == Anchor::top ? edgeY : edgeY - size.height());
    // Inside the area; a panel taller than the area keeps its top visible.
    return area.isValid() ? insideArea(at, size, area) : at;
}

void ReceiverApp::keepPanelOnScreen() {
    if (!panelView->isVisible() || !isX11()) {
        return;
    }
    if (isDropDown()) {
        panelView->move(panelPosition(panelView->size(), anchorArea, anchorX, anchorY, anchor));
        return;
    }
    // A window: it keeps its place unless it would leave the screen.
    QScreen* screen = panelView->screen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QRect frame = panelView->frameGeometry();
    const QPoint at = insideArea(frame.topLeft(), frame.size(), area);
    if (at != frame.topLeft()) {
        panelView->move(at);
    }
}

ReceiverApp::Hook ReceiverApp::panelHook(QRect trayGeometry, QPoint cursor, QRect area) {
    if (!trayGeometry.isValid()) {
        // The tray sits at the screen edge nearest the cursor.
        const bool below = area.isValid() && cursor.y() > area.center().y();
        return {below ? Anchor::bottom : Anchor::top, cursor.x(), cursor.y()};
    }
    const QPoint icon = trayGeometry.center();
    if (area.isValid() && icon.y() > area.center().y()) {
        return {Anchor::bottom, icon.x(), trayGeometry.top()};
    }
    return {Anchor::top, icon.x(), trayGeometry.bottom() + 1};
}

QString ReceiverApp::statusText() const {
    // A photo on its way says the most.
    if (const auto& arriving = model.activity().arrivals(); !arriving.empty()) {
        return tr("Receiving %1").arg(arriving.back().name);
    }
    return StatusLine::of(model).text;
}

QString ReceiverApp::trayToolTip() const {
    return tr("Pellicor FTP Server") + QLatin1Char('\n') + statusText();
}

void ReceiverApp::refreshTray() {
    if (tray == nullptr) {
        return;
    }
    tray->setIcon(Icons::icon(trayGlyph()));
    tray->setToolTip(trayToolTip());
    const bool running = model.status().kind == ReceiverModel::Status::Kind::running;
    receiveAction->setText(running ? tr("Stop Receiving") : tr("Start Receiving"));
    // It can always stop; it starts only what can start.
    receiveAction->setEnabled(running || model.canStart());
}

void ReceiverApp::showPanel() {
    if (tray != nullptr && isX11()) {
        // A drop-down under the tray icon: frameless, at the icon (or the
        // cursor), closed by a click elsewhere.
        if (!panelView->isVisible() && !isDropDown()) {
            panelView->setWindowFlags(dropDownFlags);
        }
        escapeShortcut->setEnabled(isDropDown());
        panelView->adjustSize();
        const QRect trayGeometry = tray->geometry();
        const QPoint cursor = QCursor::pos();
        QScreen* screen = QGuiApplication::screenAt(trayGeometry.isValid() ? trayGeometry.center() : cursor);
        anchorArea = screen != nullptr ? screen->availableGeometry() : QRect();
        const Hook hook = panelHook(trayGeometry, cursor, anchorArea);
        anchor = hook.anchor;
        anchorX = hook.x;
        anchorY = hook.y;
        panelView->move(panelPosition(panelView->size(), anchorArea, anchorX, anchorY, anchor));
    }
    panelView->show();
    bringForward(panelView);
}

void ReceiverApp::showPanelWindow() {
    if (!panelView->isVisible() && isDropDown()) {
        panelView->setWindowFlags(Qt::Window);
    }
    escapeShortcut->setEnabled(false);
    panelView->show();
    bringForward(panelView);
}

void ReceiverApp::activate(const QString& activationToken) {
    leaveBackground();
    if (!activationToken.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland")) {
        // Qt's xdg-activation takes the token from here at the next activation.
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    }
    showPanel();
}

void ReceiverApp::togglePanel() {
    if (panelView->isVisible()) {
        panelView->hide();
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
    if (isDropDown()) {
        panelView->hide();
    }
    guideView->show();
    bringForward(guideView);
}

void ReceiverApp::openSettings() {
    if (settingsView == nullptr) {
        settingsView = new SettingsView(model);
        settingsView->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (isDropDown()) {
        panelView->hide();
    }
    settingsView->show();
    bringForward(settingsView);
}

void ReceiverApp::openConnectionLog() {
    if (connectionLogWindow == nullptr) {
        // The lines live in the model; the window only shows them.
        connectionLogWindow = new ConnectionLogWindow(model.connectionLog());
        connectionLogWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (isDropDown()) {
        panelView->hide();
    }
    connectionLogWindow->show();
    bringForward(connectionLogWindow);
}

void ReceiverApp::quit() {
    Q_EMIT quitting();
    QCoreApplication::quit();
}

void ReceiverApp::bringForward(QWidget* window) {
    // A minimised window is mapped again first: activation alone waits for a map that never comes.
    if (window->isMinimized()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }
    window->raise();
    window->activateWindow();
}
