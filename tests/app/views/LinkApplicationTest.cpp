// The installed program on a direct cable whose link the test changes, as a
// user meets it: a real X server (Xvfb) with a window manager (openbox), a
// session bus of the test's own with the accessibility bus on it, no tray
// (the panel is a window), and the program in a network namespace whose
// interface eth0 is the computer's end of a veth pair; the camera's end,
// cam0 (10.1.0.2/24), is in a namespace of its own. The computer's end
// starts without an address, and "start receiving when opened" is on.
//
// The test plugs, pulls and addresses the link as a cable and a network
// service would (the camera's end down: no carrier; `ip addr`), reads the
// panel the way a screen reader does (accessible_tree.py over AT-SPI) and
// checks that it says what is true at each step: the port without an
// address is listed and why receiving cannot start; receiving starts by
// itself once the address comes; a pulled cable and a lost address are
// named, with the switch still on; and once the link is back a camera's
// upload arrives. Screenshots of the screen go under <build>/screenshots/.

#include "XvfbServer.h"

#include "../platform/PrivateBus.h"

#include "NetworkNamespace.h"
#include "PhotoFixtures.h"
#include "TempDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <unistd.h>

namespace {

constexpr int waitLimitMs = 20000; // bound of every wait for something that must happen
const QString password = QStringLiteral("k7mq2xwt9p");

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

// One element of the accessible tree, as accessible_tree.py prints it.
struct Element {
    QString name;
    QStringList labelledBy;
    bool enabled = false;
    bool checked = false;
};

// What the running application shows over AT-SPI now; empty while it is not
// on the accessibility bus.
QList<Element> accessibleTree(const QString& busAddress) {
    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    reader.setProcessEnvironment(environment);
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TESTS_DIR "/views/accessible_tree.py"), QStringLiteral("Pellicor FTP Server")});
    if (!reader.waitForFinished(15000)) {
        reader.kill();
        reader.waitForFinished(3000);
        return {};
    }
    QList<Element> elements;
    for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!object.isEmpty()) {
            elements.append({object.value(QStringLiteral("name")).toString(),
                             object.value(QStringLiteral("labelledBy")).toVariant().toStringList(),
                             object.value(QStringLiteral("enabled")).toBool(),
                             object.value(QStringLiteral("checked")).toBool()});
        }
    }
    return elements;
}

QString describe(const QList<Element>& elements) {
    QStringList names;
    for (const Element& element : elements) {
        names << QLatin1Char('"') + element.name + QLatin1Char('"');
    }
    return names.join(QLatin1Char('\n'));
}

const Element* named(const QList<Element>& elements, const QString& name) {
    for (const Element& element : elements) {
        if (element.name == name) {
            return &element;
        }
    }
    return nullptr;
}

// What a screen reader reads for the row titled `title`.
QString valueAfter(const QList<Element>& elements, const QString& title) {
    for (const Element& element : elements) {
        if (element.labelledBy.contains(title)) {
            return element.name;
        }
    }
    return {};
}

} // namespace

class LinkApplicationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void panelFollowsTheCableAndTheAddress() {
        if (::geteuid() != 0) {
            QSKIP("Network namespaces need root.");
        }
        const QString program = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../../app"))
                                    .absoluteFilePath(QStringLiteral("pellicor-ftp-server"));
        QVERIFY2(QFile::exists(program), qPrintable(program));

        NetworkNamespace computer;
        NetworkNamespace camera;
        QVERIFY(computer.addVethPair("eth0", "", camera, "cam0", "10.1.0.2/24"));

        TempDirectory home("pellicor-link");
        const QString root = text(home.path());
        const QString photos = root + QStringLiteral("/Photos");
        const QString runtime = root + QStringLiteral("/runtime");
        QVERIFY(QDir().mkpath(photos) && QDir().mkpath(runtime) && QDir().mkpath(root + "/config/pellicor"));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The session bus has no Secret Service: the old preferences key gives the password.
        QVERIFY(
            writeText(root + QStringLiteral("/config/pellicor/ftp-server.conf"),
                      QStringLiteral("[General]\ninterface=eth0\nport=2121\nusername=camera\npassword=%1\n"
                                     "startOnLaunch=true\nfolderBookmark=%2\n")
                          .arg(password, photos)));

        XvfbServer xvfb;
        QVERIFY(xvfb.isRunning());
        QProcessEnvironment display = QProcessEnvironment::systemEnvironment();
        display.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb.display()));
        display.insert(QStringLiteral("HOME"), root);
        QProcess windowManager;
        windowManager.setProcessEnvironment(display);
        windowManager.setStandardOutputFile(QProcess::nullDevice());
        windowManager.setStandardErrorFile(QProcess::nullDevice());
        windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(windowManager.waitForStarted());
        const auto stopWindowManager = qScopeGuard([&windowManager] { stop(windowManager); });

        PrivateBus session;
        QVERIFY2(!session.address().isEmpty(), qPrintable(session.failure()));
        QProcessEnvironment desktop;
        desktop.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        desktop.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb.display()));
        QString failure;
        QVERIFY2(session.startService(QStringLiteral("org.a11y.Bus"),
                                      QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                                      {QStringLiteral("--launch-immediately")}, desktop, {}, &failure),
                 qPrintable(failure));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address());
        // No system bus: no logind, no NetworkManager.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + root + QStringLiteral("/no-bus"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb.display()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));

        QProcess application;
        application.setProcessEnvironment(environment);
        application.setProcessChannelMode(QProcess::MergedChannels);
        // `ip netns exec` runs the program in place: the process is the application.
        application.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"),
                                                 QString::fromStdString(computer.name()), program});
        QVERIFY(application.waitForStarted());
        const auto stopApplication = qScopeGuard([&application] { stop(application); });

        const QString screenshots =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots");
        QDir().mkpath(screenshots);
        // The panel's window, wherever the window manager placed it.
        const auto screenshot = [&](const char* name) {
            const QString shot = QDir(screenshots).absoluteFilePath(QString::fromLatin1(name));
            const std::string onDisplay = "DISPLAY=" + xvfb.display() + " ";
            const CommandResult window = runCommand(
                onDisplay + "xdotool search --onlyvisible --name '^Pellicor FTP Server$' | head -n 1");
            QVERIFY2(window.status == 0 && !window.output.empty(), window.output.c_str());
            const std::string id = QString::fromStdString(window.output).trimmed().toStdString();
            const CommandResult grabbed = runCommand(onDisplay + "import -window " + shellQuote(id) + " " +
                                                     shellQuote(shot.toStdString()));
            QVERIFY2(grabbed.status == 0, grabbed.output.c_str());
            qInfo("%s", qPrintable(shot));
        };

        QList<Element> panel;
        // Waits until the panel shows the element named `shown`; fails with what it shows.
        const auto waitFor = [&](const QString& shown) {
            QTRY_VERIFY2_WITH_TIMEOUT(named(panel = accessibleTree(session.address()), shown),
                                      qPrintable(shown + QStringLiteral(" not in\n") + describe(panel) +
                                                 QString::fromUtf8(application.readAll())),
                                      waitLimitMs);
        };
        const QString receive = QStringLiteral("Receive photos");

        // The cable is in, the port has no address: listed, and receiving
        // cannot start, for a reason the panel gives.
        waitFor(QStringLiteral("Off · No address yet"));
        QCOMPARE(valueAfter(panel, QStringLiteral("Network")),
                 QStringLiteral("Other · eth0 — no address yet"));
        QVERIFY2(
            named(panel, QStringLiteral("This port has no address yet. Camera Setup, step 2, gives it one.")),
            qPrintable(describe(panel)));
        QVERIFY(named(panel, receive) != nullptr);
        QVERIFY(!named(panel, receive)->enabled);
        QVERIFY(!named(panel, receive)->checked);
        QVERIFY(!named(panel, QStringLiteral("Connect the camera by Ethernet, or join a Wi-Fi network.")));
        screenshot("application-no-address.png");

        // The address comes: receiving starts by itself, as asked.
        QVERIFY(computer.mustRun("ip addr add 10.1.0.1/24 dev eth0"));
        waitFor(QStringLiteral("Receiving"));
        QCOMPARE(valueAfter(panel, QStringLiteral("Network")), QStringLiteral("Other · eth0 — 10.1.0.1"));
        QVERIFY(named(panel, receive)->checked);

        // The cable is pulled (the camera's end goes down): the address stays.
        QVERIFY(camera.mustRun("ip link set cam0 down"));
        waitFor(QStringLiteral("Paused · Cable out"));
        const QString cableOut =
            QStringLiteral("The cable is out. Receiving resumes by itself when it is back in.");
        QVERIFY2(named(panel, cableOut), qPrintable(describe(panel)));
        QVERIFY(!named(panel, QStringLiteral("Receiving")));
        QVERIFY(named(panel, receive)->checked);
        QVERIFY(named(panel, receive)->enabled);
        screenshot("application-cable-out.png");

        // A network service takes the address away too: still the cable.
        QVERIFY(computer.mustRun("ip addr del 10.1.0.1/24 dev eth0"));
        QTRY_COMPARE_WITH_TIMEOUT(
            valueAfter(panel = accessibleTree(session.address()), QStringLiteral("Network")),
            QStringLiteral("eth0 – not connected"), waitLimitMs);
        QVERIFY2(named(panel, QStringLiteral("Paused · Cable out")), qPrintable(describe(panel)));
        QVERIFY2(named(panel, cableOut), qPrintable(describe(panel)));
        QCOMPARE(valueAfter(panel, QStringLiteral("Server")), QStringLiteral("–"));

        // The cable is back, the address not yet.
        QVERIFY(camera.mustRun("ip link set cam0 up"));
        waitFor(QStringLiteral("Paused · No address"));
        QVERIFY2(
            named(panel, QStringLiteral("This port lost its address. Receiving resumes by itself once it has "
                                        "one again.")),
            qPrintable(describe(panel)));
        QCOMPARE(valueAfter(panel, QStringLiteral("Network")),
                 QStringLiteral("Other · eth0 — no address yet"));
        QVERIFY(named(panel, receive)->checked);

        // The address is back: receiving again, and a camera's photo arrives.
        QVERIFY(computer.mustRun("ip addr add 10.1.0.1/24 dev eth0"));
        waitFor(QStringLiteral("Receiving"));
        QVERIFY(!named(panel, cableOut));
        const std::filesystem::path photo = home.path() / "IMG_0001.JPG";
        QVERIFY(PhotoFixtures::makeJpeg(photo, 100'000));
        const CommandResult upload =
            camera.run("curl -sS --max-time 30 --user camera:" + password.toStdString() + " -T " +
                       shellQuote(photo.string()) + " ftp://10.1.0.1:2121/");
        QVERIFY2(upload.status == 0, upload.output.c_str());
        const QString received = photos + QStringLiteral("/IMG_0001.JPG");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(received), waitLimitMs);
        QCOMPARE(PhotoFixtures::readFile(received.toStdString()), PhotoFixtures::readFile(photo));
    }
};

QTEST_GUILESS_MAIN(LinkApplicationTest)
#include "LinkApplicationTest.moc"
