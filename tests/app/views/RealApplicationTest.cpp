// The installed program as a user runs it: pellicor-ftp-server, started on
// a real X server (Xvfb) inside a network namespace whose interface is the
// computer's end of a direct cable (10.1.0.1/24), with a prepared
// configuration that asks it to start receiving at launch. A real FTP
// client (curl) in the camera's namespace (10.1.0.2/24) uploads a photo; the
// photo must land in the folder and show in the panel's recent files.
//
// How the panel is read: the way a screen reader reads it, over AT-SPI. The
// test runs a session bus of its own with the accessibility bus launcher on
// it; the program is told to expose its widgets there
// (QT_LINUX_ACCESSIBILITY_ALWAYS_ON), and accessible_tree.py (pyatspi) lists
// every element the panel shows with its role and name. That also proves that
// every control the user acts on has a name, and that the application is
// listed under the name its menu entry shows ("Pellicor FTP Server"). A
// screenshot of the screen is kept under <build>/screenshots/ for a person to
// look at.
//
// The same session bus proves one instance per session: launching the
// program again ends at once with status 0 and leaves the first running.
//
// The password: the session bus has no Secret Service (and no tray host: the
// panel opens as a window at launch). The password is therefore given
// through the old "password" preferences key, which the program reads when
// the credential store has none and keeps in memory for the run.

#include "XvfbServer.h"

#include "../platform/PrivateBus.h"

#include "NetworkNamespace.h"
#include "PhotoFixtures.h"
#include "TempDirectory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

#include <algorithm>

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

// One element of the accessible tree, as accessible_tree.py prints it.
struct Element {
    int depth = 0;
    QString role;
    QString name;
    QStringList labelledBy;
    bool interactive = false;
    bool checked = false;
};

// What the running application shows over AT-SPI now; empty while it is not
// on the accessibility bus.
QList<Element> accessibleTree(const QString& busAddress) {
    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    reader.setProcessEnvironment(environment);
    reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TESTS_DIR "/views/accessible_tree.py"),
                                                      QStringLiteral("Pellicor FTP Server")});
    if (!reader.waitForFinished(15000)) {
        reader.kill();
        reader.waitForFinished(3000);
        return {};
    }
    QList<Element> elements;
    for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty()) {
            continue;
        }
        elements.append({object.value(QStringLiteral("depth")).toInt(),
                         object.value(QStringLiteral("role")).toString(),
                         object.value(QStringLiteral("name")).toString(),
                         object.value(QStringLiteral("labelledBy")).toVariant().toStringList(),
                         object.value(QStringLiteral("interactive")).toBool(),
                         object.value(QStringLiteral("checked")).toBool()});
    }
    return elements;
}

QString describe(const QList<Element>& elements) {
    QString text;
    for (const Element& element : elements) {
        text += QString(element.depth * 2, QLatin1Char(' ')) + element.role + QStringLiteral(" \"") +
                element.name + QStringLiteral("\"\n");
    }
    return text;
}

const Element* named(const QList<Element>& elements, const QString& name) {
    for (const Element& element : elements) {
        if (element.name == name) {
            return &element;
        }
    }
    return nullptr;
}

// What a screen reader reads for the row titled `title`: the name of the
// element that label labels.
QString valueAfter(const QList<Element>& elements, const QString& title) {
    for (const Element& element : elements) {
        if (element.labelledBy.contains(title)) {
            return element.name;
        }
    }
    return {};
}

} // namespace

class RealApplicationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void uploadedPhotoShowsInThePanel() {
        if (::geteuid() != 0) {
            QSKIP("Network namespaces need root.");
        }
        const QString program = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../../app"))
                                    .absoluteFilePath(QStringLiteral("pellicor-ftp-server"));
        QVERIFY2(QFile::exists(program), qPrintable(program));

        NetworkNamespace computer;
        NetworkNamespace camera;
        QVERIFY(computer.addVethPair("eth0", "10.1.0.1/24", camera, "cam0", "10.1.0.2/24"));

        TempDirectory home("pellicor-app");
        const QString root = text(home.path());
        const QString photos = root + QStringLiteral("/Photos");
        const QString runtime = root + QStringLiteral("/runtime");
        QVERIFY(QDir().mkpath(photos) && QDir().mkpath(runtime) && QDir().mkpath(root + "/config/pellicor"));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(
            writeText(root + QStringLiteral("/config/pellicor/ftp-server.conf"),
                      QStringLiteral("[General]\ninterface=eth0\nport=2121\nusername=camera\npassword=%1\n"
                                     "startOnLaunch=true\nfolderBookmark=%2\n")
                          .arg(password, photos)));

        XvfbServer xvfb;
        QVERIFY(xvfb.isRunning());
        // The session: a bus of the test's own with the accessibility bus on it.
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
        const auto stopApplication = qScopeGuard([&application] {
            application.terminate();
            if (!application.waitForFinished(5000)) {
                application.kill();
                application.waitForFinished(5000);
            }
        });

        // Receiving starts by itself at launch.
        QList<Element> panel;
        QTRY_VERIFY2_WITH_TIMEOUT(
            named(panel = accessibleTree(session.address()), QStringLiteral("Receiving")),
            qPrintable(describe(panel) + QString::fromUtf8(application.readAll())), waitLimitMs);
        const QString tree = describe(panel);
        QCOMPARE(valueAfter(panel, QStringLiteral("Server")), QStringLiteral("10.1.0.1"));
        QCOMPARE(valueAfter(panel, QStringLiteral("Port")), QStringLiteral("2121"));
        QCOMPARE(valueAfter(panel, QStringLiteral("User")), QStringLiteral("camera"));
        // The password is masked on screen, and so for the screen reader.
        QCOMPARE(valueAfter(panel, QStringLiteral("Password")), QString(password.size(), QChar(0x2022)));
        QVERIFY2(!tree.contains(password), qPrintable(tree));
        QVERIFY2(named(panel, QStringLiteral("Photos")), qPrintable(tree));
        QCOMPARE(valueAfter(panel, QStringLiteral("Passive mode")), QStringLiteral("On"));
        QVERIFY2(named(panel, QStringLiteral("No photos yet")), qPrintable(tree));

        // Every control has a name that says what it acts on, and a role.
        for (const Element& element : panel) {
            QVERIFY2(!element.interactive || !element.name.trimmed().isEmpty(),
                     qPrintable(QStringLiteral("unnamed %1 in\n%2").arg(element.role, tree)));
            QVERIFY2(!element.role.isEmpty() && element.role != QLatin1String("unknown"),
                     qPrintable(QStringLiteral("no role for \"%1\" in\n%2").arg(element.name, tree)));
        }
        for (const QString& control : {QStringLiteral("Receive photos"), QStringLiteral("Choose folder"),
                                       QStringLiteral("Copy server address"),
                                       QStringLiteral("Copy user name"), QStringLiteral("Show password"),
                                       QStringLiteral("Copy password"), QStringLiteral("More actions")}) {
            const Element* found = named(panel, control);
            QVERIFY2(found != nullptr && found->interactive,
                     qPrintable(control + QStringLiteral(" in\n") + tree));
        }
        // The switch is read as a two-state control, with its state.
        QVERIFY(named(panel, QStringLiteral("Receive photos"))->checked);
        QCOMPARE(named(panel, QStringLiteral("Receive photos"))->role, QStringLiteral("check box"));
        // The picker reads as its choice, labelled by its row's title.
        QCOMPARE(valueAfter(panel, QStringLiteral("Network")), QStringLiteral("Other · eth0 — 10.1.0.1"));

        // A later launch shows the first and ends; the first goes on.
        QProcess again;
        QProcessEnvironment againEnvironment = environment;
        againEnvironment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        again.setProcessEnvironment(againEnvironment);
        again.setProcessChannelMode(QProcess::MergedChannels);
        again.start(program, {});
        QVERIFY(again.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(again.state() == QProcess::NotRunning, waitLimitMs);
        QVERIFY2(again.exitStatus() == QProcess::NormalExit && again.exitCode() == 0,
                 again.readAll().constData());
        QCOMPARE(application.state(), QProcess::Running);

        const std::filesystem::path photo = home.path() / "IMG_0001.JPG";
        QVERIFY(PhotoFixtures::makeJpeg(photo, 200'000));
        const CommandResult upload =
            camera.run("curl -sS --max-time 30 --user camera:" + password.toStdString() + " -T " +
                       shellQuote(photo.string()) + " ftp://10.1.0.1:2121/");
        QVERIFY2(upload.status == 0, upload.output.c_str());

        // The photo landed, whole, under its own name.
        const QString received = photos + QStringLiteral("/IMG_0001.JPG");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(received), waitLimitMs);
        QCOMPARE(PhotoFixtures::readFile(received.toStdString()), PhotoFixtures::readFile(photo));

        // And the panel lists it.
        QTRY_VERIFY2_WITH_TIMEOUT(
            named(panel = accessibleTree(session.address()), QStringLiteral("IMG_0001.JPG")),
            qPrintable(describe(panel)), waitLimitMs);
        const QRegularExpression summary(QStringLiteral("^1 photo · \\d+\\.\\d kB$"));
        QVERIFY2(std::any_of(
                     panel.begin(), panel.end(),
                     [&summary](const Element& element) { return summary.match(element.name).hasMatch(); }),
                 qPrintable(describe(panel)));
        // Its row is read as the file's name, size and time, its preview never as "image".
        const QRegularExpression row(QStringLiteral("^IMG_0001\\.JPG, \\d+\\.\\d kB, received at .+$"));
        QVERIFY2(std::any_of(panel.begin(), panel.end(),
                             [&row](const Element& element) { return row.match(element.name).hasMatch(); }),
                 qPrintable(describe(panel)));
        QVERIFY2(std::none_of(panel.begin(), panel.end(),
                              [](const Element& element) {
                                  return element.name.compare(QStringLiteral("image"), Qt::CaseInsensitive) ==
                                         0;
                              }),
                 qPrintable(describe(panel)));

        const QString screenshots =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots");
        QDir().mkpath(screenshots);
        const QString shot = QDir(screenshots).absoluteFilePath(QStringLiteral("application-received.png"));
        const CommandResult grabbed =
            runCommand("import -display " + xvfb.display() + " -window root -crop 360x600+0+0 " +
                       shellQuote(shot.toStdString()));
        QVERIFY2(grabbed.status == 0, grabbed.output.c_str());
        qInfo("%s", qPrintable(shot));
    }
};

QTEST_GUILESS_MAIN(RealApplicationTest)
#include "RealApplicationTest.moc"
