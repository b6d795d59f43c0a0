// The installed program in a desktop session as a user meets it: a real X
// server (Xvfb) with a window manager that minimises windows (openbox), a
// session bus of the test's own with the accessibility bus on it, and no
// tray, so that the panel is an ordinary window. The program runs in a
// network namespace whose one interface (eth0, 10.1.0.1/24) is what it
// receives on; it has a folder and a password but does not start by itself.
//
// A screen reader's actions are done over AT-SPI (accessible_action.py), as
// Orca does them: each action a control offers must do what a click does.
// The keyboard is the real one (xdotool through the X server): Tab goes
// through each window in the order the screen shows, and Enter works the
// switch; what has the focus is read over AT-SPI (accessible_tree.py), as a
// screen reader follows it. A minimised window must come back when the
// program is started again.

#include "XvfbServer.h"

#include "../platform/PrivateBus.h"

#include "NetworkNamespace.h"
#include "TempDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace {

constexpr int waitLimitMs = 20000; // bound of every wait for something that must happen
// The name a screen reader lists it under (its settings file is named after "ftp-server").
const QString applicationName = QStringLiteral("Pellicor FTP Server");
const QString panelTitle = QStringLiteral("Pellicor FTP Server");
// Actions that move the focus only: no click does that, so none is expected.
const QString setFocus = QStringLiteral("SetFocus");

QString text(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

bool writeText(const QString& path, const QString& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content.toUtf8()) >= 0;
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

} // namespace

class DesktopSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (::geteuid() != 0) {
            QSKIP("Network namespaces need root.");
        }
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        computer = std::make_unique<NetworkNamespace>();
        QVERIFY(computer->addDummy("eth0", "10.1.0.1/24"));

        home = std::make_unique<TempDirectory>("pellicor-desktop");
        const QString root = text(home->path());
        const QString photos = root + QStringLiteral("/Photos");
        const QString runtime = root + QStringLiteral("/runtime");
        QVERIFY(QDir().mkpath(photos) && QDir().mkpath(runtime) && QDir().mkpath(root + "/config/pellicor"));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The session bus has no Secret Service: the old preferences key gives the password.
        QVERIFY(writeText(root + QStringLiteral("/config/pellicor/ftp-server.conf"),
                          QStringLiteral("[General]\ninterface=eth0\nport=2121\nusername=camera\n"
                                         "password=k7mq2xwt9p\nfolderBookmark=%1\n")
                              .arg(photos)));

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

        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session->address());
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + root + QStringLiteral("/no-bus"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb->display()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));

        application.setProcessEnvironment(environment);
        application.setProcessChannelMode(QProcess::MergedChannels);
        endsWithTheTest(application);
        application.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"),
                                                 QString::fromStdString(computer->name()), program()});
        QVERIFY(application.waitForStarted());
        QVERIFY2(eventually([this] { return actions(QStringLiteral("Receive photos")).has_value(); }),
                 application.readAll().constData());
    }

    void cleanupTestCase() {
        stop(application);
        session.reset();
        stop(windowManager);
        xvfb.reset();
    }

    // The Receive switch: each action it offers switches receiving, as a click does.
    void switchActionsSwitchReceiving() {
        const auto offered = actions(QStringLiteral("Receive photos"));
        QVERIFY(offered.has_value());
        QVERIFY2(offered->contains(QStringLiteral("Toggle")), qPrintable(offered->join(',')));
        bool receiving = false;
        for (const QString& action : *offered) {
            if (action == setFocus) {
                continue;
            }
            QVERIFY2(doAction(QStringLiteral("Receive photos"), action), qPrintable(action));
            receiving = !receiving;
            const QString status = receiving ? QStringLiteral("Receiving") : QStringLiteral("Off");
            QVERIFY2(eventually([&] { return actions(status).has_value(); }),
                     qPrintable(action + QStringLiteral(" → ") + status));
        }
        // Back to off, whatever the number of actions was.
        if (receiving) {
            QVERIFY(doAction(QStringLiteral("Receive photos"), QStringLiteral("Toggle")));
            QVERIFY(eventually([this] { return actions(QStringLiteral("Off")).has_value(); }));
        }
    }

    // "More actions": each action it offers opens its menu, as a click does.
    void moreActionsOpenTheMenu() {
        const auto offered = actions(QStringLiteral("More actions"));
        QVERIFY(offered.has_value());
        QVERIFY2(offered->contains(QStringLiteral("ShowMenu")), qPrintable(offered->join(',')));
        for (const QString& action : *offered) {
            if (action == setFocus) {
                continue;
            }
            QVERIFY(!actions(QStringLiteral("Settings…")).has_value());
            QVERIFY2(doAction(QStringLiteral("More actions"), action), qPrintable(action));
            QVERIFY2(eventually([this] { return actions(QStringLiteral("Settings…")).has_value(); }),
                     qPrintable(action));
            x11(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
            QVERIFY(eventually([this] { return !actions(QStringLiteral("Settings…")).has_value(); }));
        }
    }

    // The application is listed under the name its menu entry shows (the
    // lookups above find it by that name), and the switch is read as a
    // two-state control with its state.
    void readAsAScreenReaderDoes() {
        const QList<QJsonObject> elements = tree();
        const QJsonObject receive = element(elements, QStringLiteral("Receive photos"));
        QCOMPARE(receive.value(QStringLiteral("role")).toString(), QStringLiteral("check box"));
        QCOMPARE(receive.value(QStringLiteral("checked")).toBool(), false);
        QCOMPARE(element(elements, QStringLiteral("More actions")).value(QStringLiteral("role")).toString(),
                 QStringLiteral("push button"));
        QCOMPARE(
            element(elements, QStringLiteral("Copy server address")).value(QStringLiteral("role")).toString(),
            QStringLiteral("push button"));
    }

    // Tab goes through the panel as the screen shows it, round to the start;
    // Enter on the switch starts and stops receiving. A drop-down is read as
    // its choice; the session has no keyring, so the panel offers "Try Again".
    void keyboardThroughThePanel() {
        const QStringList order = tabCycle(QStringLiteral("Receive photos"));
        const QStringList expected{QStringLiteral("Receive photos"),
                                   QStringLiteral("Other · eth0 — 10.1.0.1"),
                                   QStringLiteral("Choose folder"),
                                   QStringLiteral("Copy server address"),
                                   QStringLiteral("Copy user name"),
                                   QStringLiteral("Show password"),
                                   QStringLiteral("Copy password"),
                                   QStringLiteral("Read the camera password from the keyring again"),
                                   QStringLiteral("Set Up Camera…"),
                                   QStringLiteral("Show in File Manager"),
                                   QStringLiteral("More actions")};
        QVERIFY2(order == expected, qPrintable(order.join(QStringLiteral(" → "))));
        QVERIFY(tabTo(QStringLiteral("Receive photos")));
        x11(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(eventually([this] { return actions(QStringLiteral("Receiving")).has_value(); }));
        x11(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(eventually([this] { return actions(QStringLiteral("Off")).has_value(); }));
    }

    // The settings window, opened from the menu: Encryption (its drop-down
    // read as its choice, "Off") between the accepted files and the start-up
    // switches, where it shows.
    void keyboardThroughTheSettings() {
        QVERIFY(doAction(QStringLiteral("More actions"), QStringLiteral("ShowMenu")));
        QVERIFY(eventually([this] { return actions(QStringLiteral("Settings…")).has_value(); }));
        const auto offered = actions(QStringLiteral("Settings…"));
        QVERIFY(offered.has_value() && !offered->isEmpty());
        QVERIFY(doAction(QStringLiteral("Settings…"), offered->first()));
        QVERIFY(eventually([this] { return actions(QStringLiteral("Open at login")).has_value(); }));
        const QStringList order = tabCycle(QStringLiteral("User"));
        const QStringList expected{QStringLiteral("User"),
                                   QStringLiteral("Password"),
                                   QStringLiteral("Show password"),
                                   QStringLiteral("New password"),
                                   QStringLiteral("Port"),
                                   QStringLiteral("Accept RAW and HEIF"),
                                   QStringLiteral("Only the first camera that logs in"),
                                   QStringLiteral("Off"),
                                   QStringLiteral("Open at login"),
                                   QStringLiteral("Start receiving when opened")};
        QVERIFY2(order == expected, qPrintable(order.join(QStringLiteral(" → "))));
    }

    // The guide, opened from the menu: the routes read as radio buttons with
    // their state, each a stop of the Tab key, chosen by Enter.
    void keyboardThroughTheGuideRoutes() {
        QVERIFY(doAction(QStringLiteral("More actions"), QStringLiteral("ShowMenu")));
        QVERIFY(eventually([this] { return actions(QStringLiteral("Camera Setup…")).has_value(); }));
        const auto offered = actions(QStringLiteral("Camera Setup…"));
        QVERIFY(offered.has_value() && !offered->isEmpty());
        QVERIFY(doAction(QStringLiteral("Camera Setup…"), offered->first()));
        QVERIFY(eventually([this] { return actions(QStringLiteral("Wi-Fi")).has_value(); }));
        QList<QJsonObject> elements = tree();
        for (const QString& route : {QStringLiteral("Ethernet cable"), QStringLiteral("Wi-Fi")}) {
            QCOMPARE(element(elements, route).value(QStringLiteral("role")).toString(),
                     QStringLiteral("radio button"));
        }
        // The guide opens on the route of the chosen interface: eth0 is neither cable nor Wi-Fi.
        QVERIFY(
            element(elements, QStringLiteral("Ethernet cable")).value(QStringLiteral("checked")).toBool());
        QVERIFY(!element(elements, QStringLiteral("Wi-Fi")).value(QStringLiteral("checked")).toBool());

        QVERIFY(tabTo(QStringLiteral("Ethernet cable")));
        x11(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Tab")});
        QVERIFY(eventually([this] { return focused() == QStringLiteral("Wi-Fi"); }));
        x11(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(eventually([this] {
            return element(tree(), QStringLiteral("Wi-Fi")).value(QStringLiteral("checked")).toBool();
        }));
        elements = tree();
        QVERIFY(
            !element(elements, QStringLiteral("Ethernet cable")).value(QStringLiteral("checked")).toBool());
        // The Wi-Fi route's own step shows.
        QVERIFY(!element(elements, QStringLiteral("Keep it tight")).isEmpty());
    }

    // Minimised, then the program started again: the window is back, in front.
    void laterLaunchRestoresAMinimisedWindow() {
        const QString window =
            x11(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--name"), QStringLiteral("^") + panelTitle + "$"})
                .section(QLatin1Char('\n'), 0, 0)
                .trimmed();
        QVERIFY(!window.isEmpty());
        for (int round = 0; round < 2; ++round) {
            x11(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), window});
            QVERIFY(eventually([&] { return windowState(window) == QStringLiteral("Iconic"); }));

            QProcess again;
            QProcessEnvironment againEnvironment = environment;
            againEnvironment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
            again.setProcessEnvironment(againEnvironment);
            again.setProcessChannelMode(QProcess::MergedChannels);
            again.start(program(), {});
            QVERIFY(again.waitForStarted());
            QTRY_COMPARE_WITH_TIMEOUT(again.state(), QProcess::NotRunning, waitLimitMs);
            QVERIFY2(again.exitStatus() == QProcess::NormalExit && again.exitCode() == 0,
                     again.readAll().constData());

            QVERIFY2(eventually([&] { return windowState(window) == QStringLiteral("Normal"); }),
                     qPrintable(windowState(window)));
            QVERIFY(eventually([&] {
                return x11(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window})
                    .contains(QStringLiteral("IsViewable"));
            }));
            QVERIFY(eventually([&] {
                return QString::number(
                           x11(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).toULong()) ==
                       window;
            }));
        }
        QCOMPARE(application.state(), QProcess::Running);
    }

private:
    // Waits for `condition` at most waitLimitMs of real time, however long
    // each look takes (each one runs a program).
    template <typename Condition> static bool eventually(Condition condition) {
        return QTest::qWaitFor(condition, waitLimitMs);
    }

    // A process of the test that must not outlive it, also when it is killed.
    static void endsWithTheTest(QProcess& process) {
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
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

    // "Normal" or "Iconic", as the window manager set WM_STATE.
    QString windowState(const QString& window) const {
        const QString state =
            x11(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_STATE")});
        return state.section(QStringLiteral("window state: "), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
    }

    // The actions of the control named `name` as AT-SPI offers them;
    // absent while no such control shows.
    std::optional<QStringList> actions(const QString& name, const QString& action = {}) const {
        QProcess reader;
        QProcessEnvironment readerEnvironment = QProcessEnvironment::systemEnvironment();
        readerEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session->address());
        reader.setProcessEnvironment(readerEnvironment);
        QStringList arguments{QStringLiteral(TESTS_DIR "/views/accessible_action.py"), applicationName, name};
        if (!action.isEmpty()) {
            arguments.append(action);
        }
        reader.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!reader.waitForFinished(15000)) {
            stop(reader);
            return std::nullopt;
        }
        if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
            return std::nullopt;
        }
        QStringList names;
        for (const QJsonValue& value : QJsonDocument::fromJson(reader.readAllStandardOutput()).array()) {
            names.append(value.toString());
        }
        return names;
    }

    bool doAction(const QString& name, const QString& action) const {
        return actions(name, action).has_value();
    }

    // Every element the application shows, as accessible_tree.py reads it.
    QList<QJsonObject> tree() const {
        QProcess reader;
        QProcessEnvironment readerEnvironment = QProcessEnvironment::systemEnvironment();
        readerEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session->address());
        reader.setProcessEnvironment(readerEnvironment);
        reader.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(TESTS_DIR "/views/accessible_tree.py"), applicationName});
        if (!reader.waitForFinished(15000)) {
            stop(reader);
            return {};
        }
        QList<QJsonObject> elements;
        for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!object.isEmpty()) {
                elements.append(object);
            }
        }
        return elements;
    }

    static QJsonObject element(const QList<QJsonObject>& elements, const QString& name) {
        for (const QJsonObject& object : elements) {
            if (object.value(QStringLiteral("name")).toString() == name) {
                return object;
            }
        }
        return {};
    }

    // The name of the element that has the keyboard focus; empty when none.
    QString focused() const {
        for (const QJsonObject& object : tree()) {
            if (object.value(QStringLiteral("focused")).toBool()) {
                return object.value(QStringLiteral("name")).toString();
            }
        }
        return {};
    }

    // Presses Tab until the control named `name` has the focus, at most 30 times.
    bool tabTo(const QString& name) const {
        for (int press = 0; press < 30; ++press) {
            if (focused() == name) {
                return true;
            }
            x11(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Tab")});
        }
        return focused() == name;
    }

    // The names the focus goes through with Tab from `first` until it is back
    // at `first` (at most 30 presses).
    QStringList tabCycle(const QString& first) const {
        if (!tabTo(first)) {
            return {QStringLiteral("never reached ") + first};
        }
        QStringList names{first};
        for (int press = 0; press < 30; ++press) {
            const QString before = focused();
            x11(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Tab")});
            QString now;
            // The focus event reaches the bus a moment after the key.
            if (!QTest::qWaitFor([&] { return !(now = focused()).isEmpty() && now != before; }, 3000)) {
                names << QStringLiteral("(Tab left the focus on \"%1\")").arg(before);
                return names;
            }
            if (now == first) {
                return names;
            }
            names << now;
        }
        return names;
    }

    std::unique_ptr<NetworkNamespace> computer;
    std::unique_ptr<TempDirectory> home;
    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<PrivateBus> session;
    QProcess windowManager;
    QProcessEnvironment environment;
    QProcess application;
};

QTEST_GUILESS_MAIN(DesktopSessionTest)
#include "DesktopSessionTest.moc"
