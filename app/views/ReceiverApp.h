#pragma once

#include "Icons.h"

#include <QObject>
#include <QPointer>

class ComputerSetup;
class GuideView;
class MenuView;
class QAction;
class QCoreApplication;
class QMenu;
class QSystemTrayIcon;
class ReceiverModel;
class SettingsView;

// The application's shell around the one model: the tray icon (tray with an
// arrow, filled while receiving) with its context menu, the panel it opens,
// the single "Camera Setup" window and the settings window.
//
// The tray icon is made only once a StatusNotifier host is on the session
// bus: Qt decides once, at the first tray icon, whether a tray exists, and
// would keep a "no" from before the desktop's tray came up. Until then, and
// where no tray ever comes (Wayland without a tray host, plain GNOME), the
// panel is an ordinary window shown at launch, so the application is never
// invisible; closing it then quits.
class ReceiverApp : public QObject {
    Q_OBJECT

public:
    // `setup` (optional) lets the guide and the panel set up the computer's side.
    explicit ReceiverApp(ReceiverModel& model, ComputerSetup* setup = nullptr, QObject* parent = nullptr);
    ~ReceiverApp() override;

    // The English texts with their plural forms (and any translation for
    // the user's language); call once after the application object exists.
    static void installTranslations(QCoreApplication& application);

    MenuView* panel() const { return menuView; }
    // Null until a tray host is there.
    QSystemTrayIcon* trayIcon() const { return tray; }
    // The symbol the tray shows now (also before the tray exists).
    Icons::Glyph trayGlyph() const;
    // Null while the window is closed.
    GuideView* guide() const;
    SettingsView* settings() const;

    void showPanel();
    void togglePanel();
    void openGuide();
    void openSettings();
    void quit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void checkTrayHost();

private:
    void watchForTrayHost();
    void createTray();
    void refreshTray();
    void bringForward(QWidget* window);

    ReceiverModel& model;
    ComputerSetup* computerSetup;
    MenuView* menuView;
    QSystemTrayIcon* tray = nullptr;
    QMenu* trayMenu = nullptr;
    QPointer<GuideView> guideView;
    QPointer<SettingsView> settingsView;
    // Without a tray, the panel window is the application: closing it quits.
    bool quitOnPanelClose = true;
};
