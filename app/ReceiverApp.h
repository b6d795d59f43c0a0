#pragma once

#include "app/widgets/Icons.h"

#include "app/platform/Notifications.h"
#include "app/platform/TrayHostWatch.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>

class ComputerSetup;
class ConnectionLogWindow;
class GuideView;
class PanelView;
class QAction;
class QCoreApplication;
class QMenu;
class QShortcut;
class QSystemTrayIcon;
class ReceiverModel;
class SettingsView;

// The application's shell around the one model: the tray icon (tray with an
// arrow, filled while receiving) with its context menu, the panel it opens,
// the single "Camera Setup" window, the settings window and the connection log.
//
// The tray icon is made only once a StatusNotifier host is on the session
// bus: Qt decides once, at the first tray icon, whether a tray exists, and
// would keep a "no" from before the desktop's tray came up. Until then, and
// where no tray ever comes (Wayland without a tray host, plain GNOME), the
// panel is an ordinary window shown at launch, so the application is never
// invisible. Closing that window while receiving hides it and keeps
// receiving, said once per run in a desktop notification that can show the
// window again or stop receiving (or says how, where the desktop shows no
// buttons); closing it while not receiving quits.
//
// Under a tray the panel drops down from the icon: a frameless tool window
// (a screen reader lists it like any other window, which it does not do for
// a popup), placed at the icon where the tray's host says where that is and
// at the cursor otherwise, and hidden again by Escape or when another
// application takes the focus. The first launch ever opens the panel as a
// window and, under a tray, says in a notification where the application
// lives from now on. The tray's tooltip says the state, and its menu starts
// and stops receiving.
//
// The panel stays inside its screen's available area whenever its size
// changes: under a tray it keeps the edge nearest the tray where it is.
class ReceiverApp : public QObject {
    Q_OBJECT

public:
    // `setup` (optional) lets the guide and the panel set up the computer's
    // side; `notifications` and `trayHost` are the desktop's (Platform).
    ReceiverApp(ReceiverModel& model, ComputerSetup* setup, std::unique_ptr<Notifications> notifications,
                std::unique_ptr<TrayHostWatch> trayHost, QObject* parent = nullptr);
    ~ReceiverApp() override;

    // The English texts with their plural forms (and any translation for
    // the user's language); call once after the application object exists.
    static void installTranslations(QCoreApplication& application);

    // Where the panel hangs from the tray: from its top edge when the tray
    // is in the upper half of the screen, from its bottom edge otherwise.
    enum class Anchor { top, bottom };
    // The panel's top-left corner for a panel of `size` anchored at `edgeY`
    // (its top or bottom edge) and centred on `centreX`, moved inside `area`.
    static QPoint panelPosition(QSize size, QRect area, int centreX, int edgeY, Anchor anchor);
    // Where the panel hangs from: the tray icon's edge facing the screen's
    // middle where the host tells the icon's place (`trayGeometry` valid),
    // else the point clicked (`cursor`).
    struct Hook {
        Anchor anchor;
        int x;
        int y;
    };
    static Hook panelHook(QRect trayGeometry, QPoint cursor, QRect area);
    // The tray's tooltip: the application's name over the state of receiving.
    QString trayToolTip() const;

    void showPanel();
    // What a later launch asks for: the panel (or the window) in front,
    // restored where it was minimised. On Wayland `activationToken` (the
    // later launch's, when it had one) lets the compositor give it the focus.
    void activate(const QString& activationToken = {});
    void togglePanel();
    void openGuide();
    void openSettings();
    void openConnectionLog();
    void quit();

Q_SIGNALS:
    // The application is about to end (Quit, or the last window closed).
    void quitting();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createTray();
    // The panel as an ordinary window, where the window manager puts it.
    void showPanelWindow();
    bool isDropDown() const;
    // What the panel's status line says, in one line.
    QString statusText() const;
    // Says once, on the first launch under a tray, where the application is.
    void announceTray();
    // The symbol the tray shows now.
    Icons::Glyph trayGlyph() const;
    void refreshTray();
    void bringForward(QWidget* window);
    void keepPanelOnScreen();
    void goToBackground();
    void leaveBackground();

    ReceiverModel& model;
    ComputerSetup* computerSetup;
    PanelView* panelView;
    QSystemTrayIcon* tray = nullptr;
    QMenu* trayMenu = nullptr;
    QAction* receiveAction = nullptr;
    // Escape closes the drop-down (and only the drop-down).
    QShortcut* escapeShortcut = nullptr;
    QPointer<GuideView> guideView;
    QPointer<SettingsView> settingsView;
    QPointer<ConnectionLogWindow> connectionLogWindow;
    std::unique_ptr<Notifications> notifications;
    std::unique_ptr<TrayHostWatch> trayHost;
    // Without a tray, the panel window is the application: closing it quits
    // (or, while receiving, goes to the background).
    bool quitOnPanelClose = true;
    bool inBackground = false;
    // The notification that receiving goes on has been shown this run.
    bool backgroundAnnounced = false;
    bool trayAnnounced = false;
    // When the drop-down last hid because the focus went elsewhere: a click
    // on the tray icon that took the focus must not open it again at once.
    QElapsedTimer hiddenOnFocusLoss;
    // Where the drop-down panel hangs from, set each time it opens.
    Anchor anchor = Anchor::top;
    int anchorX = 0;
    int anchorY = 0;
    QRect anchorArea;
};
