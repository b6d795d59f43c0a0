// The application shell on a real X server (Xvfb) and a message bus of the
// test's own: without a tray host the panel is an ordinary window shown at
// launch; once a StatusNotifier host comes up the tray icon is made and
// registers with it; the tray symbol follows receiving; the guide is one
// window made afresh each time it opens; every symbol the views use is found
// in the icon themes or among the bundled pictures. Without a tray, closing
// the window while receiving goes on in the background behind a desktop
// notification (python-dbusmock's notification daemon); under a tray the
// panel stays on its screen as it grows. The first launch ever opens the
// panel and, under a tray, says where the application lives; the tray's
// menu switches receiving and its tooltip says the state; the drop-down is
// a window that assistive technology lists, hung from the tray icon where
// the host says where that is.

#include "views/ViewTestSupport.h"
#include "views/XvfbServer.h"

#include "platform/MockCalls.h"
#include "platform/PrivateBus.h"

#include "app/views/ConnectionLogWindow.h"
#include "app/views/GuideView.h"
#include "app/views/PanelView.h"
#include "app/views/SettingsView.h"
#include "app/widgets/Icons.h"

#include <QAccessible>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <algorithm>
#include <memory>
#include <optional>

using namespace ViewTestSupport;

namespace {

// The shell around a model on fake services, with the desktop's services of
// the test's bus (notifications, the tray's host).
struct Shell {
    enum class Launch {
        unconfigured, // the first launch ever: nothing stored, nothing chosen
        returning,    // settings stored before, but nothing chosen: receiving cannot start
        ready,        // interface, folder, port and password chosen
        receiving,    // ready, and "start receiving when opened"
    };

    explicit Shell(Launch launch) {
        if (launch == Launch::receiving) {
            ready.platform.preferences->stored.insert(QStringLiteral("startOnLaunch"), true);
        }
        if (launch == Launch::returning) {
            unconfigured.preferences->stored.insert(QStringLiteral("acceptRAW"), false);
        }
        const bool chosen = launch == Launch::ready || launch == Launch::receiving;
        model = (chosen ? ready.platform : unconfigured).launch();
        app.emplace(*model, nullptr, Platform::notifications(), Platform::trayHostWatch());
    }

    // The application's window of a kind, as the desktop lists them; null while there is none.
    template <class Window> static Window* window() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<Window*>(widget)) {
                return found;
            }
        }
        return nullptr;
    }
    PanelView* panel() const { return window<PanelView>(); }
    GuideView* guide() const { return window<GuideView>(); }
    SettingsView* settings() const { return window<SettingsView>(); }
    // Null until a tray host is there.
    QSystemTrayIcon* tray() const { return app->findChild<QSystemTrayIcon*>(); }
    // The window closed, receiving going on, nothing quitting.
    bool inBackground(const QSignalSpy& quitting) const {
        return !panel()->isVisible() && model->status().kind == ReceiverModel::Status::Kind::running &&
               quitting.isEmpty();
    }

    FakePlatform unconfigured;
    ReadyPlatform ready;
    std::unique_ptr<ReceiverModel> model;
    std::optional<ReceiverApp> app;
};

// The tray shows `glyph`: the same picture, as the tray's host gets it.
bool shows(const QSystemTrayIcon* tray, Icons::Glyph glyph) {
    const QImage shown = tray->icon().pixmap(22).toImage();
    return !shown.isNull() && shown == Icons::icon(glyph).pixmap(22).toImage();
}

} // namespace

class ReceiverAppTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        bus = std::make_unique<PrivateBus>();
        QVERIFY(!bus->address().isEmpty());
        // The application's session bus, before anything asks for one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        ReceiverApp::installTranslations(*QCoreApplication::instance());
        Icons::setUpThemeSearch();
    }

    // What a test started on the bus ends with it, also when it failed.
    void cleanup() { bus->stopServices(); }

    void cleanupTestCase() { bus.reset(); }

    void everySymbolIsDrawn() {
        // The application's own icon is the last glyph.
        for (int index = 0; index <= static_cast<int>(Icons::Glyph::application); ++index) {
            const auto glyph = static_cast<Icons::Glyph>(index);
            const QString symbol = QStringLiteral("glyph %1").arg(index);
            const QStringList names = Icons::themeNames(glyph);
            if (names.isEmpty()) {
                QVERIFY2(QFile::exists(Icons::bundledFile(glyph)), qPrintable(symbol));
            } else {
                QVERIFY2(std::any_of(names.begin(), names.end(),
                                     [](const QString& name) { return QIcon::hasThemeIcon(name); }),
                         qPrintable(symbol + QStringLiteral(": ") + names.join(QLatin1Char(','))));
            }
            QVERIFY2(!Icons::icon(glyph).pixmap(16).isNull(), qPrintable(symbol));
            QVERIFY2(!Icons::tinted(glyph, Qt::red).pixmap(16).isNull(), qPrintable(symbol));
        }
    }

    void trayComesWithItsHost() {
        Shell shell(Shell::Launch::unconfigured);
        ReceiverApp& app = *shell.app;
        auto& model = shell.model;
        // No host yet: the panel is the application's window.
        QVERIFY(shell.tray() == nullptr);
        QVERIFY(shell.panel()->isVisible());
        QVERIFY(shell.panel()->windowType() != Qt::Popup);
        QCOMPARE(shell.panel()->windowTitle(), QStringLiteral("Pellicor FTP Server"));

        TempDirectory logFolder("pellicor-watcher");
        const QString log = QString::fromStdString(logFolder.path().string()) + QStringLiteral("/calls");
        QString failure;
        QVERIFY2(bus->startService(
                     QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("-l"), log,
                      QStringLiteral("-t"), QStringLiteral(TESTS_DIR "/views/status_notifier_watcher.py")},
                     {}, {}, &failure),
                 qPrintable(failure));
        QTRY_VERIFY_WITH_TIMEOUT(shell.tray() != nullptr, 10000);
        QSystemTrayIcon* tray = shell.tray();
        QVERIFY(tray->isVisible());
        QVERIFY(shows(tray, Icons::Glyph::tray));
        // The application's name over the state, as the panel's status line says it.
        QCOMPARE(tray->toolTip(), QStringLiteral("Pellicor FTP Server\nOff · No network"));
        // While files arrive it names the latest; once none does, the state again.
        const auto started = std::chrono::system_clock::now();
        model->handle(ServerEvent{ServerEvent::Receiving{"A.JPG", "10.1.0.2", 0, started}});
        model->handle(ServerEvent{ServerEvent::Receiving{"B.JPG", "10.1.0.3", 0, started}});
        QCOMPARE(tray->toolTip(), QStringLiteral("Pellicor FTP Server\nReceiving B.JPG"));
        model->handle(ServerEvent{ServerEvent::Disconnected{"10.1.0.3"}});
        QCOMPARE(tray->toolTip(), QStringLiteral("Pellicor FTP Server\nReceiving A.JPG"));
        model->handle(ServerEvent{ServerEvent::Rejected{
            "A.JPG", "10.1.0.2", ServerEvent::Rejection::of(ServerEvent::Rejection::Kind::incomplete)}});
        QCOMPARE(tray->toolTip(), QStringLiteral("Pellicor FTP Server\nOff · No network"));
        // Qt took the desktop's tray, not the old X11 embedding.
        const auto logged = [&log] {
            QFile calls(log);
            return calls.open(QIODevice::ReadOnly) ? calls.readAll() : QByteArray();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(logged().contains("RegisterStatusNotifierItem"), logged().constData(),
                                  10000);
        QStringList entries;
        for (QAction* action : tray->contextMenu()->actions()) {
            entries << (action->isSeparator() ? QStringLiteral("---") : action->text());
        }
        QCOMPARE(entries, (QStringList{"Open Pellicor FTP Server", "Start Receiving", "Camera Setup…",
                                       "Settings…", "Connection Log…", "---", "Quit Pellicor FTP Server"}));
        // Its entry opens the one connection log window.
        tray->contextMenu()->actions()[4]->trigger();
        QVERIFY(shell.window<ConnectionLogWindow>() != nullptr &&
                shell.window<ConnectionLogWindow>()->isVisible());
        app.openConnectionLog();
        const QWidgetList windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(
                     windows.begin(), windows.end(),
                     [](QWidget* widget) { return qobject_cast<ConnectionLogWindow*>(widget) != nullptr; }),
                 1);
        shell.window<ConnectionLogWindow>()->close();

        // From now on the panel drops down from the tray: a window without a
        // frame that the application's accessible window list names.
        shell.panel()->hide();
        app.showPanel();
        QCOMPARE(shell.panel()->windowType(), Qt::Tool);
        QVERIFY(shell.panel()->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(shell.panel()->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(shell.panel()));
        QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
        QAccessibleInterface* listed = nullptr;
        for (int child = 0; child < application->childCount(); ++child) {
            if (application->child(child)->object() == shell.panel()) {
                listed = application->child(child);
            }
        }
        QVERIFY(listed != nullptr);
        QCOMPARE(listed->role(), QAccessible::Window);
        QCOMPARE(listed->text(QAccessible::Name), QStringLiteral("Pellicor FTP Server"));
        // Escape closes the drop-down, as it closes a menu.
        QTest::keyClick(shell.panel(), Qt::Key_Escape);
        QVERIFY(!shell.panel()->isVisible());
        app.togglePanel();
        QVERIFY(shell.panel()->isVisible());
        app.togglePanel();
        QVERIFY(!shell.panel()->isVisible());
        bus->stopServices();
    }

    // The first launch ever opens the panel as a window, also under a tray,
    // and under a tray says where the application is; a later launch under
    // a tray stays in the tray, silent.
    void firstRunShowsTheWay_data() {
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<bool>("trayAtLaunch");
        QTest::addColumn<bool>("panelShown");
        QTest::addColumn<int>("notifications");
        QTest::newRow("first run, tray") << true << true << true << 1;
        QTest::newRow("first run, tray comes later") << true << false << true << 1;
        QTest::newRow("later run, tray") << false << true << false << 0;
        QTest::newRow("later run, no tray") << false << false << true << 0;
    }

    void firstRunShowsTheWay() {
        QFETCH(bool, firstRun);
        QFETCH(bool, trayAtLaunch);
        QFETCH(bool, panelShown);
        QFETCH(int, notifications);
        QVERIFY(startNotificationServer());
        if (trayAtLaunch) {
            QVERIFY(startTrayHost());
        }
        Shell shell(firstRun ? Shell::Launch::unconfigured : Shell::Launch::returning);
        QCOMPARE(shell.model->isFirstRun(), firstRun);
        if (trayAtLaunch) {
            QVERIFY(shell.tray() != nullptr);
        } else {
            QVERIFY(shell.tray() == nullptr);
            QVERIFY(startTrayHost());
            QTRY_VERIFY_WITH_TIMEOUT(shell.tray() != nullptr, waitLimitMs);
        }
        QCOMPARE(shell.panel()->isVisible(), panelShown);
        if (panelShown) {
            // A window with its title and frame, where the window manager puts it.
            QVERIFY(!shell.panel()->windowFlags().testFlag(Qt::FramelessWindowHint));
        }
        if (notifications > 0) {
            QTRY_COMPARE_WITH_TIMEOUT(notifyCalls().size(), notifications, waitLimitMs);
            const QVariantList sent = notifyCalls().constFirst();
            QCOMPARE(sent.at(3).toString(), QStringLiteral("Pellicor FTP Server is in the system tray"));
            QVERIFY2(sent.at(4).toString().contains(QStringLiteral("icon in the system tray")),
                     qPrintable(sent.at(4).toString()));
        }
        QTest::qWait(300);
        QCOMPARE(notifyCalls().size(), notifications);
        // Closing the window under the tray hides it; nothing quits.
        QSignalSpy quitting(&*shell.app, &ReceiverApp::quitting);
        if (panelShown) {
            QVERIFY(shell.panel()->close());
            QVERIFY(!shell.panel()->isVisible());
        }
        QCOMPARE(quitting.size(), 0);
        bus->stopServices();
    }

    // The tray's menu starts and stops receiving where the panel's switch
    // could, and its tooltip follows.
    void trayMenuSwitchesReceiving_data() {
        QTest::addColumn<bool>("ready");
        QTest::newRow("ready") << true;
        QTest::newRow("nothing chosen") << false;
    }

    void trayMenuSwitchesReceiving() {
        QFETCH(bool, ready);
        QVERIFY(startTrayHost());
        Shell shell(ready ? Shell::Launch::ready : Shell::Launch::returning);
        QTRY_VERIFY_WITH_TIMEOUT(shell.tray() != nullptr, waitLimitMs);
        QSystemTrayIcon* tray = shell.tray();
        QAction* receive = tray->contextMenu()->findChild<QAction*>(QStringLiteral("receiveAction"));
        QVERIFY(receive != nullptr);
        QCOMPARE(receive->text(), QStringLiteral("Start Receiving"));
        QCOMPARE(receive->isEnabled(), ready);
        QCOMPARE(tray->toolTip(), ready ? QStringLiteral("Pellicor FTP Server\nOff")
                                        : QStringLiteral("Pellicor FTP Server\nOff · No network"));
        if (!ready) {
            bus->stopServices();
            return;
        }
        receive->trigger();
        QCOMPARE(shell.model->status().kind, ReceiverModel::Status::Kind::running);
        QCOMPARE(receive->text(), QStringLiteral("Stop Receiving"));
        QVERIFY(receive->isEnabled());
        QCOMPARE(tray->toolTip(), QStringLiteral("Pellicor FTP Server\nReceiving"));
        receive->trigger();
        QCOMPARE(shell.model->status().kind, ReceiverModel::Status::Kind::stopped);
        QCOMPARE(receive->text(), QStringLiteral("Start Receiving"));
        QCOMPARE(tray->toolTip(), QStringLiteral("Pellicor FTP Server\nOff"));

        // A failed start says why.
        const QString folder = shell.ready.folderPath();
        QVERIFY(QDir(folder).removeRecursively());
        receive->trigger();
        QCOMPARE(shell.model->status().kind, ReceiverModel::Status::Kind::failed);
        QCOMPARE(tray->toolTip(), QStringLiteral("Pellicor FTP Server\n") + shell.model->status().message);
        QCOMPARE(receive->text(), QStringLiteral("Start Receiving"));
        QVERIFY(QDir().mkpath(folder));
        bus->stopServices();
    }

    // Where the host tells the tray icon's place, the panel hangs from its
    // edge facing the screen's middle; else from the point clicked.
    void panelHook_data() {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<bool>("fromBottom");
        QTest::addColumn<QPoint>("hook");
        QTest::newRow("icon in a bottom panel")
            << QRect(1200, 1000, 24, 24) << QPoint(5, 5) << true << QPoint(1211, 1000);
        QTest::newRow("icon in a top panel")
            << QRect(1200, 0, 24, 24) << QPoint(5, 900) << false << QPoint(1211, 24);
        QTest::newRow("no place told, bottom click")
            << QRect() << QPoint(600, 1010) << true << QPoint(600, 1010);
        QTest::newRow("no place told, top click") << QRect() << QPoint(600, 10) << false << QPoint(600, 10);
    }

    void panelHook() {
        QFETCH(QRect, icon);
        QFETCH(QPoint, cursor);
        QFETCH(bool, fromBottom);
        QFETCH(QPoint, hook);
        const ReceiverApp::Hook found = ReceiverApp::panelHook(icon, cursor, QRect(0, 0, 1280, 1024));
        QCOMPARE(found.anchor, fromBottom ? ReceiverApp::Anchor::bottom : ReceiverApp::Anchor::top);
        QCOMPARE(QPoint(found.x, found.y), hook);
    }

    void traySymbolFollowsReceiving() {
        Shell shell(Shell::Launch::receiving);
        auto& model = shell.model;
        // Started by itself at launch, before any action and before the tray's host came.
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        QVERIFY(startTrayHost());
        QTRY_VERIFY_WITH_TIMEOUT(shell.tray() != nullptr, waitLimitMs);
        QSystemTrayIcon* tray = shell.tray();
        QVERIFY(shows(tray, Icons::Glyph::trayFill));
        model->stop();
        QVERIFY(shows(tray, Icons::Glyph::tray));
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        QVERIFY(shows(tray, Icons::Glyph::trayFill));
        model->stop();

        // A failed start leaves the outlined tray.
        const QString folder = shell.ready.folderPath();
        QVERIFY(QDir(folder).removeRecursively());
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::failed);
        QVERIFY(shows(tray, Icons::Glyph::tray));
        QVERIFY(QDir().mkpath(folder));
        bus->stopServices();
    }

    void closingWhileReceivingGoesOnInTheBackground() {
        QVERIFY(startNotificationServer());
        Shell shell(Shell::Launch::receiving);
        ReceiverApp& app = *shell.app;
        auto& model = shell.model;
        QSignalSpy quitting(&app, &ReceiverApp::quitting);
        QVERIFY(shell.tray() == nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(shell.panel()));
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);

        QVERIFY(shell.panel()->close());
        QVERIFY(!shell.panel()->isVisible());
        QVERIFY(shell.inBackground(quitting));
        QCOMPARE(quitting.size(), 0);
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        // Said once, with a way back and a way to stop.
        QTRY_COMPARE_WITH_TIMEOUT(notifyCalls().size(), 1, waitLimitMs);
        const QVariantList sent = notifyCalls().constFirst();
        QCOMPARE(sent.at(3).toString(), QStringLiteral("Still receiving photos"));
        const QStringList actions = sent.at(5).toStringList();
        QVERIFY2(actions.join(',').contains(QStringLiteral("show,Show")) &&
                     actions.join(',').contains(QStringLiteral("stop,Stop Receiving")),
                 qPrintable(actions.join(',')));
        QTest::qWait(200); // the notification's id comes back

        QVERIFY(invokeAction(1, QStringLiteral("show")));
        QTRY_VERIFY_WITH_TIMEOUT(shell.panel()->isVisible(), waitLimitMs);
        QVERIFY(!shell.inBackground(quitting));
        // The notification has done its job and leaves the screen.
        QTRY_COMPARE_WITH_TIMEOUT(closeCalls().size(), 1, waitLimitMs);
        QCOMPARE(closeCalls().constFirst().constFirst().toUInt(), 1u);

        // Closed again: once per run is enough.
        QVERIFY(shell.panel()->close());
        QVERIFY(shell.inBackground(quitting));
        QTest::qWait(500);
        QCOMPARE(notifyCalls().size(), 1);
        QCOMPARE(quitting.size(), 0);
        bus->stopServices();
    }

    void stopReceivingInTheNotificationQuits() {
        QVERIFY(startNotificationServer());
        Shell shell(Shell::Launch::receiving);
        ReceiverApp& app = *shell.app;
        auto& model = shell.model;
        QSignalSpy quitting(&app, &ReceiverApp::quitting);
        QVERIFY(shell.panel()->close());
        QTRY_COMPARE_WITH_TIMEOUT(notifyCalls().size(), 1, waitLimitMs);
        QTest::qWait(200); // the notification's id comes back
        QVERIFY(invokeAction(1, QStringLiteral("stop")));
        QTRY_COMPARE_WITH_TIMEOUT(quitting.size(), 1, waitLimitMs);
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::stopped);
        bus->stopServices();
    }

    // A notification server that shows no buttons: none are offered, and
    // the text says how to get back and stop.
    void withoutActionsTheNotificationSaysHowToStop() {
        QVERIFY(startNotificationServer(QStringLiteral("body")));
        Shell shell(Shell::Launch::receiving);
        QVERIFY(shell.panel()->close());
        QTRY_COMPARE_WITH_TIMEOUT(notifyCalls().size(), 1, waitLimitMs);
        const QVariantList sent = notifyCalls().constFirst();
        QCOMPARE(sent.at(3).toString(), QStringLiteral("Still receiving photos"));
        QCOMPARE(
            sent.at(4).toString(),
            QStringLiteral("Pellicor FTP Server goes on receiving in the background. To see what arrives or "
                           "to stop receiving, open it again from the applications menu."));
        QCOMPARE(sent.at(5).toStringList(), QStringList());
        bus->stopServices();
    }

    void closingWhileNotReceivingQuits() {
        QVERIFY(startNotificationServer());
        Shell shell(Shell::Launch::unconfigured);
        ReceiverApp& app = *shell.app;
        QSignalSpy quitting(&app, &ReceiverApp::quitting);
        QVERIFY(shell.panel()->close());
        QCOMPARE(quitting.size(), 1);
        QVERIFY(!shell.inBackground(quitting));
        QTest::qWait(200);
        QVERIFY(notifyCalls().isEmpty());
        bus->stopServices();
    }

    void backgroundEndsWhenLaunchedAgainOrReceivingStops() {
        QVERIFY(startNotificationServer());
        Shell shell(Shell::Launch::receiving);
        ReceiverApp& app = *shell.app;
        auto& model = shell.model;
        QSignalSpy quitting(&app, &ReceiverApp::quitting);
        QVERIFY(shell.panel()->close());
        QTRY_COMPARE_WITH_TIMEOUT(notifyCalls().size(), 1, waitLimitMs);
        QTest::qWait(200);

        // A later launch asks for the window: shown, and the notification goes.
        app.activate();
        QVERIFY(shell.panel()->isVisible());
        QVERIFY(!shell.inBackground(quitting));
        QTRY_COMPARE_WITH_TIMEOUT(closeCalls().size(), 1, waitLimitMs);

        // Receiving that ends by itself brings the window back to say why.
        QVERIFY(shell.panel()->close());
        QVERIFY(shell.inBackground(quitting));
        model->stop();
        QVERIFY(shell.panel()->isVisible());
        QVERIFY(!shell.inBackground(quitting));
        bus->stopServices();
    }

    void panelPosition_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("anchor"); // where the tray was clicked
        QTest::addColumn<bool>("fromBottom");
        QTest::addColumn<QPoint>("expected");
        const QRect area(0, 0, 1280, 1000);
        QTest::newRow("under a top tray") << QSize(360, 400) << QPoint(600, 10) << false << QPoint(420, 10);
        QTest::newRow("over a bottom tray")
            << QSize(360, 400) << QPoint(600, 990) << true << QPoint(420, 590);
        QTest::newRow("right corner") << QSize(360, 400) << QPoint(1275, 990) << true << QPoint(920, 590);
        QTest::newRow("left corner") << QSize(360, 400) << QPoint(3, 10) << false << QPoint(0, 10);
        QTest::newRow("grown past the bottom")
            << QSize(360, 700) << QPoint(600, 400) << false << QPoint(420, 300);
        QTest::newRow("taller than the screen keeps its top")
            << QSize(360, 1200) << QPoint(600, 990) << true << QPoint(420, 0);
    }

    void panelPosition() {
        QFETCH(QSize, size);
        QFETCH(QPoint, anchor);
        QFETCH(bool, fromBottom);
        QFETCH(QPoint, expected);
        QCOMPARE(
            ReceiverApp::panelPosition(size, QRect(0, 0, 1280, 1000), anchor.x(), anchor.y(),
                                       fromBottom ? ReceiverApp::Anchor::bottom : ReceiverApp::Anchor::top),
            expected);
    }

    void panelStaysOnItsScreenAsItGrows_data() {
        QTest::addColumn<bool>("trayAtTheBottom");
        QTest::newRow("tray at the bottom") << true;
        QTest::newRow("tray at the top") << false;
    }

    void panelStaysOnItsScreenAsItGrows() {
        QFETCH(bool, trayAtTheBottom);
        QVERIFY(startTrayHost());
        Shell shell(Shell::Launch::ready);
        ReceiverApp& app = *shell.app;
        auto& model = shell.model;
        QTRY_VERIFY_WITH_TIMEOUT(shell.tray() != nullptr, waitLimitMs);
        shell.panel()->hide();

        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint click(area.center().x(), trayAtTheBottom ? area.bottom() - 2 : area.top() + 2);
        QCursor::setPos(click);
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), click, waitLimitMs);
        app.showPanel();
        QVERIFY(QTest::qWaitForWindowExposed(shell.panel()));
        const QRect before = shell.panel()->geometry();
        QVERIFY2(area.contains(before), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                       .arg(before.x())
                                                       .arg(before.y())
                                                       .arg(before.width())
                                                       .arg(before.height())));

        // Receiving starts and notices arrive: the activity section appears.
        model->start();
        for (int notice = 1; notice <= ReceiverActivity::noticesLimit; ++notice) {
            model->activity().addNotice(
                QStringLiteral("Notice %1: the folder could not be written, the disk is full.").arg(notice));
        }
        QTRY_VERIFY_WITH_TIMEOUT(shell.panel()->height() > before.height() + 100, waitLimitMs);
        settle();
        const QRect after = shell.panel()->geometry();
        QVERIFY(area.contains(after));
        if (trayAtTheBottom) {
            QCOMPARE(after.bottom(), before.bottom());
        } else {
            QCOMPARE(after.top(), before.top());
        }
        model->stop();
        shell.panel()->hide();
        bus->stopServices();
    }

    void guideIsOneWindowMadeAfreshEachTime() {
        Shell shell(Shell::Launch::unconfigured);
        ReceiverApp& app = *shell.app;
        app.openGuide();
        QPointer<GuideView> first = shell.guide();
        QVERIFY(first != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QCOMPARE(first->windowTitle(), QStringLiteral("Camera Setup"));
        app.openGuide();
        QCOMPARE(shell.guide(), first.data());
        const QWidgetList windows = QApplication::topLevelWidgets();
        QCOMPARE(
            int(std::count_if(windows.begin(), windows.end(),
                              [](const QWidget* window) { return qobject_cast<const GuideView*>(window); })),
            1);

        first->close();
        QTRY_VERIFY(first.isNull());
        QVERIFY(shell.guide() == nullptr);
        app.openGuide();
        QVERIFY(shell.guide() != nullptr);
        shell.guide()->close();
    }

    void settingsEditShowsInThePanelAtOnce() {
        Shell shell(Shell::Launch::unconfigured);
        ReceiverApp& app = *shell.app;
        app.openSettings();
        SettingsView* settings = shell.settings();
        QVERIFY(settings != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        auto* user = find<QLineEdit>(settings, "userField");
        user->selectAll();
        QTest::keyClicks(user, QStringLiteral("sony"));
        QCOMPARE(find<QLabel>(shell.panel(), "userValue")->text(), QStringLiteral("sony"));
        settings->close();
    }

private:
    static constexpr int waitLimitMs = 10000;
    const QString notificationsName = QStringLiteral("org.freedesktop.Notifications");
    const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

    // A notification server that names `capabilities` (space-separated) in GetCapabilities.
    bool startNotificationServer(const QString& capabilities = QStringLiteral("actions body")) {
        QString failure;
        const QString parameters = QStringLiteral("{\"capabilities\": \"%1\"}").arg(capabilities);
        const bool started =
            bus->startService(notificationsName, QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("-t"),
                               QStringLiteral("notification_daemon"), QStringLiteral("-p"), parameters},
                              {}, {}, &failure);
        if (!started) {
            qWarning("%s", qPrintable(failure));
        }
        return started;
    }

    bool startTrayHost() {
        QString failure;
        const bool started = bus->startService(
            QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("-t"),
             QStringLiteral(TESTS_DIR "/views/status_notifier_watcher.py")},
            {}, {}, &failure);
        if (!started) {
            qWarning("%s", qPrintable(failure));
        }
        return started;
    }

    QList<QVariantList> notifyCalls() const {
        return MockCalls::recordedCalls(bus->connection(), notificationsName, notificationsPath,
                                        QStringLiteral("Notify"));
    }

    QList<QVariantList> closeCalls() const {
        return MockCalls::recordedCalls(bus->connection(), notificationsName, notificationsPath,
                                        QStringLiteral("CloseNotification"));
    }

    // What the notification server sends when the user clicks an action.
    bool invokeAction(uint id, const QString& key) {
        return MockCalls::mockCall(bus->connection(), notificationsName, notificationsPath,
                                   QStringLiteral("EmitSignal"),
                                   {notificationsName, QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                                    QVariant::fromValue(QVariantList{id, key})})
                   .type() == QDBusMessage::ReplyMessage;
    }

    std::unique_ptr<PrivateBus> bus;
};

// Qt's D-Bus tray icon keeps a few allocations of its own after the icon is
// deleted (all inside libQt6DBus, none reachable from this code); the leak
// checker of sanitizer builds is told so. A plain function elsewhere.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6DBus.so\n";
}

int main(int argc, char* argv[]) {
    XvfbServer xvfb;
    if (!xvfb.becomeDisplay()) {
        return 1;
    }
    // A desktop-neutral platform theme: the one that asks the bus for a tray.
    qunsetenv("XDG_CURRENT_DESKTOP");
    QApplication application(argc, argv);
    ReceiverAppTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ReceiverAppTest.moc"
