// The installed program's first launch in a desktop session with a tray, as
// a new user meets it: a real X server (Xvfb) with a window manager
// (openbox), a session bus of the test's own with the accessibility bus, a
// StatusNotifier watcher with a host (status_notifier_watcher.py, as KDE
// Plasma or GNOME's AppIndicator extension run it) and a notification
// server (python-dbusmock's), and an empty home: no settings yet. The
// program runs in a network namespace of the test's own (eth0, 10.1.0.1/24).
//
// What a user and a screen reader must meet: the panel opens by itself,
// with the way to the guide in sight ("Set Up Camera…"), and a notification
// says where the application lives. A click on the tray icon (the item's
// Activate, as the tray's host calls it) closes and opens the panel; the
// open drop-down is a window that the screen reader lists under the
// application's name, with the focus; Escape closes it.

#include "XvfbServer.h"

#include "../platform/MockCalls.h"
#include "../platform/PrivateBus.h"

#include "NetworkNamespace.h"
#include "TempDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr int waitLimitMs = 20000; // bound of every wait for something that must happen
// The name a screen reader lists it under.
const QString applicationName = QStringLiteral("Pellicor FTP Server");
const QString panelTitle = QStringLiteral("Pellicor FTP Server");
const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString notificationsName = QStringLiteral("org.freedesktop.Notifications");

QString text(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// A process of the test that must not outlive it, also when it is killed.
void endsWithTheTest(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// One showing element of the accessible tree, as accessible_tree.py prints it.
struct Element {
    int depth = 0;
    QString role;
    QString name;
};

} // namespace

class TraySessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (::geteuid() != 0) {
            QSKIP("Network namespaces need root.");
        }
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        computer = std::make_unique<NetworkNamespace>();
        QVERIFY(computer->addDummy("eth0", "10.1.0.1/24"));

        home = std::make_unique<TempDirectory>("pellicor-tray");
        const QString root = text(home->path());
        const QString runtime = root + QStringLiteral("/runtime");
        // An empty configuration folder: the first launch ever.
        QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(root + QStringLiteral("/config")));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        xvfb = std::make_unique<XvfbServer>();
        QVERIFY(xvfb->isRunning());
        QProcessEnvironment display = QProcessEnvironment::systemEnvironment();
        display.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb->display()));
        display.insert(QStringLiteral("HOME"), root);
        windowManager.setProcessEnvironment(display);
        windowManager.setStandardOutputFile(QProcess::nullDevice());
        windowManager.setStandardErrorFile(QProcess::nullDevice());
        endsWithTheTest(windowManager);
        windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(windowManager.waitForStarted());
        QVERIFY(eventually([this] {
            return x11(QStringLiteral("xprop"),
                       {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QStringLiteral("window id"));
        }));

        session = std::make_unique<PrivateBus>();
        QVERIFY2(!session->address().isEmpty(), qPrintable(session->failure()));
        QProcessEnvironment desktop;
        desktop.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        desktop.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb->display()));
        QString failure;
        QVERIFY2(session->startService(QStringLiteral("org.a11y.Bus"),
                                       QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                                       {QStringLiteral("--launch-immediately")}, desktop, {}, &failure),
                 qPrintable(failure));
        QVERIFY2(
            session->startService(watcherName, QStringLiteral("/usr/bin/python3"),
                                  {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("-t"),
                                   QStringLiteral(TESTS_DIR "/views/status_notifier_watcher.py")},
                                  {}, {}, &failure),
            qPrintable(failure));
        QVERIFY2(
            session->startService(notificationsName, QStringLiteral("/usr/bin/python3"),
                                  {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("-t"),
                                   QStringLiteral("notification_daemon"), QStringLiteral("-p"),
                                   QStringLiteral("{\"capabilities\": \"actions body\"}")},
                                  {}, {}, &failure),
            qPrintable(failure));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session->address());
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + root + QStringLiteral("/no-bus"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("HOME"), root);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb->display()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // A desktop-neutral platform theme: the one that asks the bus for a tray.
        environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));

        application.setProcessEnvironment(environment);
        application.setProcessChannelMode(QProcess::MergedChannels);
        endsWithTheTest(application);
        application.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"),
                                                 QString::fromStdString(computer->name()), program()});
        QVERIFY(application.waitForStarted());
    }

    void cleanupTestCase() {
        stop(application);
        session.reset();
        stop(windowManager);
        xvfb.reset();
    }

    // The first launch: the panel is there, with the way to the guide, and a
    // notification says where the application lives from now on.
    void firstLaunchShowsThePanelAndSaysWhereItLives() {
        QList<Element> tree;
        QVERIFY2(eventually([&] { return shows(tree = accessibleTree(), QStringLiteral("Set Up Camera…")); }),
                 qPrintable(describe(tree) + QString::fromUtf8(application.readAll())));
        QVERIFY2(isPanelWindow(tree), qPrintable(describe(tree)));
        QVERIFY(eventually([this] { return !notifications().isEmpty(); }));
        const QVariantList sent = notifications().constFirst();
        QCOMPARE(sent.at(3).toString(), QStringLiteral("Pellicor FTP Server is in the system tray"));
        QVERIFY2(sent.at(4).toString().contains(QStringLiteral("icon in the system tray")),
                 qPrintable(sent.at(4).toString()));
    }

    // A click on the tray icon closes the open panel, the next opens it as a
    // drop-down that a screen reader finds, focused; Escape closes it.
    void trayIconOpensThePanelForTheScreenReader() {
        QString item;
        QVERIFY(eventually([&] { return !(item = trayItem()).isEmpty(); }));
        QVERIFY(eventually([this] { return shows(accessibleTree(), QStringLiteral("Set Up Camera…")); }));

        QVERIFY(activate(item));
        QList<Element> tree;
        QVERIFY2(
            eventually([&] { return !shows(tree = accessibleTree(), QStringLiteral("Set Up Camera…")); }),
            qPrintable(describe(tree)));

        for (int round = 0; round < 2; ++round) {
            QVERIFY(activate(item));
            QVERIFY2(eventually([&] {
                         tree = accessibleTree();
                         return isPanelWindow(tree) && shows(tree, QStringLiteral("Set Up Camera…"));
                     }),
                     qPrintable(describe(tree)));
            // The drop-down has the focus: the keyboard works in it at once.
            QVERIFY(eventually([this] {
                const QString panel = x11(QStringLiteral("xdotool"),
                                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QStringLiteral("^") + panelTitle + "$"})
                                          .section(QLatin1Char('\n'), 0, 0)
                                          .trimmed();
                return !panel.isEmpty() &&
                       QString::number(
                           x11(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).toULong()) ==
                           panel;
            }));
            x11(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
            QVERIFY2(
                eventually([&] { return !shows(tree = accessibleTree(), QStringLiteral("Set Up Camera…")); }),
                qPrintable(describe(tree)));
        }
        QCOMPARE(application.state(), QProcess::Running);
    }

private:
    // Waits for `condition` at most waitLimitMs of real time, however long
    // each look takes (each one runs a program).
    template <typename Condition> static bool eventually(Condition condition) {
        return QTest::qWaitFor(condition, waitLimitMs);
    }

    static QString program() {
        return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../../app"))
            .absoluteFilePath(QStringLiteral("pellicor-ftp-server"));
    }

    // The standard output of an X client on the test's display.
    QString x11(const QString& tool, const QStringList& arguments) const {
        QProcess client;
        QProcessEnvironment clientEnvironment = QProcessEnvironment::systemEnvironment();
        clientEnvironment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb->display()));
        client.setProcessEnvironment(clientEnvironment);
        client.start(tool, arguments);
        if (!client.waitForFinished(10000)) {
            stop(client);
            return {};
        }
        return QString::fromUtf8(client.readAllStandardOutput());
    }

    // What the application shows over AT-SPI now; empty while it is not on
    // the accessibility bus.
    QList<Element> accessibleTree() const {
        QProcess reader;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session->address());
        reader.setProcessEnvironment(environment);
        reader.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(TESTS_DIR "/views/accessible_tree.py"), applicationName});
        if (!reader.waitForFinished(15000)) {
            stop(reader);
            return {};
        }
        QList<Element> elements;
        for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!object.isEmpty()) {
                elements.append({object.value(QStringLiteral("depth")).toInt(),
                                 object.value(QStringLiteral("role")).toString(),
                                 object.value(QStringLiteral("name")).toString()});
            }
        }
        return elements;
    }

    static QString describe(const QList<Element>& elements) {
        QString described;
        for (const Element& element : elements) {
            described += QString(element.depth * 2, QLatin1Char(' ')) + element.role + QStringLiteral(" \"") +
                         element.name + QStringLiteral("\"\n");
        }
        return described;
    }

    static bool shows(const QList<Element>& elements, const QString& name) {
        return std::any_of(elements.begin(), elements.end(),
                           [&](const Element& element) { return element.name == name; });
    }

    // The panel is one of the application's windows, named as the application.
    static bool isPanelWindow(const QList<Element>& elements) {
        return std::any_of(elements.begin(), elements.end(), [](const Element& element) {
            return element.depth == 0 && element.name == panelTitle &&
                   (element.role == QLatin1String("window") || element.role == QLatin1String("dialog") ||
                    element.role == QLatin1String("frame"));
        });
    }

    // The bus name the application's tray item registered with the watcher.
    QString trayItem() const {
        const QList<QVariantList> calls = MockCalls::recordedCalls(
            session->connection(), watcherName, QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("RegisterStatusNotifierItem"));
        return calls.isEmpty() || calls.constLast().isEmpty() ? QString()
                                                              : calls.constLast().constFirst().toString();
    }

    // What the tray's host calls when the user clicks the icon.
    bool activate(const QString& item) const {
        QDBusMessage call = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QStringLiteral("Activate"));
        call.setArguments({0, 0});
        return session->connection().call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }

    QList<QVariantList> notifications() const {
        return MockCalls::recordedCalls(session->connection(), notificationsName,
                                        QStringLiteral("/org/freedesktop/Notifications"),
                                        QStringLiteral("Notify"));
    }

    std::unique_ptr<NetworkNamespace> computer;
    std::unique_ptr<TempDirectory> home;
    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<PrivateBus> session;
    QProcess windowManager;
    QProcess application;
};

QTEST_GUILESS_MAIN(TraySessionTest)
#include "TraySessionTest.moc"
