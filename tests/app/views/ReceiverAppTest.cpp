// The application shell on a real X server (Xvfb) and a message bus of the
// test's own: without a tray host the panel is an ordinary window shown at
// launch; once a StatusNotifier host comes up the tray icon is made and
// registers with it; the tray symbol follows receiving; the guide is one
// window made afresh each time it opens; every symbol the views use is found
// in the icon themes or among the bundled pictures.

#include "ViewTestSupport.h"
#include "XvfbServer.h"

#include "../platform/PrivateBus.h"

#include "GuideView.h"
#include "Icons.h"
#include "MenuView.h"
#include "SettingsView.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>

using namespace ViewTestSupport;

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

    void cleanupTestCase() { bus.reset(); }

    void everySymbolIsDrawn() {
        for (int index = 0; index < Icons::glyphCount; ++index) {
            const auto glyph = static_cast<Icons::Glyph>(index);
            const QString symbol = Icons::symbolName(glyph);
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
        FakePlatform platform;
        auto model = platform.launch();
        ReceiverApp app(*model);
        // No host yet: the panel is the application's window.
        QVERIFY(app.trayIcon() == nullptr);
        QVERIFY(app.panel()->isVisible());
        QVERIFY(app.panel()->windowType() != Qt::Popup);
        QCOMPARE(app.panel()->windowTitle(), QStringLiteral("Pellicor FTP Server"));

        TempDirectory logFolder("pellicor-watcher");
        const QString log = QString::fromStdString(logFolder.path().string()) + QStringLiteral("/calls");
        QString failure;
        QVERIFY2(bus->startService(
                     QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("-l"), log,
                      QStringLiteral("-t"), QStringLiteral(TESTS_DIR "/views/status_notifier_watcher.py")},
                     {}, {}, &failure),
                 qPrintable(failure));
        QTRY_VERIFY_WITH_TIMEOUT(app.trayIcon() != nullptr, 10000);
        QSystemTrayIcon* tray = app.trayIcon();
        QVERIFY(tray->isVisible());
        QCOMPARE(symbolOf(tray), QStringLiteral("tray.and.arrow.down"));
        QCOMPARE(tray->toolTip(), QStringLiteral("Pellicor FTP Server"));
        // While files arrive it names the latest; once none does, the application again.
        const auto started = std::chrono::system_clock::now();
        model->handle(ServerEvent{ServerEvent::Receiving{"A.JPG", "10.1.0.2", 0, started}});
        model->handle(ServerEvent{ServerEvent::Receiving{"B.JPG", "10.1.0.3", 0, started}});
        QCOMPARE(tray->toolTip(), QStringLiteral("Receiving B.JPG"));
        model->handle(ServerEvent{ServerEvent::Disconnected{"10.1.0.3"}});
        QCOMPARE(tray->toolTip(), QStringLiteral("Receiving A.JPG"));
        model->handle(ServerEvent{ServerEvent::Rejected{
            "A.JPG", "10.1.0.2", ServerEvent::Rejection::of(ServerEvent::Rejection::Kind::incomplete)}});
        QCOMPARE(tray->toolTip(), QStringLiteral("Pellicor FTP Server"));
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
        QCOMPARE(entries, (QStringList{"Open Pellicor FTP Server", "Camera Setup…", "Settings…", "---",
                                       "Quit Pellicor FTP Server"}));

        // From now on the panel drops down from the tray.
        app.panel()->hide();
        app.showPanel();
        QCOMPARE(app.panel()->windowType(), Qt::Popup);
        QVERIFY(app.panel()->isVisible());
        app.togglePanel();
        QVERIFY(!app.panel()->isVisible());
        bus->stopServices();
    }

    void traySymbolFollowsReceiving() {
        ReadyPlatform ready;
        ready.platform.preferences->stored.insert(QStringLiteral("startOnLaunch"), true);
        auto model = ready.platform.launch();
        ReceiverApp app(*model);
        // Started by itself at launch, before any action.
        QCOMPARE(app.trayGlyph(), Icons::Glyph::trayFill);
        model->stop();
        QCOMPARE(app.trayGlyph(), Icons::Glyph::tray);
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        QCOMPARE(app.trayGlyph(), Icons::Glyph::trayFill);
        model->stop();

        // A failed start leaves the outlined tray.
        const QString folder = ready.folderPath();
        QVERIFY(QDir(folder).removeRecursively());
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::failed);
        QCOMPARE(app.trayGlyph(), Icons::Glyph::tray);
        QVERIFY(QDir().mkpath(folder));
    }

    void guideIsOneWindowMadeAfreshEachTime() {
        FakePlatform platform;
        auto model = platform.launch();
        ReceiverApp app(*model);
        app.openGuide();
        QPointer<GuideView> first = app.guide();
        QVERIFY(first != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QCOMPARE(first->windowTitle(), QStringLiteral("Camera Setup"));
        app.openGuide();
        QCOMPARE(app.guide(), first.data());
        QCOMPARE(QApplication::topLevelWidgets().count(first.data()), 1);

        first->close();
        QTRY_VERIFY(first.isNull());
        QVERIFY(app.guide() == nullptr);
        app.openGuide();
        QVERIFY(app.guide() != nullptr);
        app.guide()->close();
    }

    void settingsEditShowsInThePanelAtOnce() {
        FakePlatform platform;
        auto model = platform.launch();
        ReceiverApp app(*model);
        app.openSettings();
        SettingsView* settings = app.settings();
        QVERIFY(settings != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        auto* user = find<QLineEdit>(settings, "userField");
        user->selectAll();
        QTest::keyClicks(user, QStringLiteral("sony"));
        QCOMPARE(find<QLabel>(app.panel(), "userValue")->text(), QStringLiteral("sony"));
        settings->close();
    }

private:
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
