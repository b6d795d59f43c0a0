// The connection log of the installed program, as a user and a screen reader
// meet it: pellicor-ftp-server on a real X server (Xvfb) in a network
// namespace whose eth0 is the computer's end of a direct cable (10.1.0.1/24),
// receiving from launch. Real FTP clients in the camera's namespace (curl,
// lftp, and a client of the test's own that floods NOOPs) talk to it; the
// window is opened from the panel's "More actions" menu over AT-SPI and its
// rows are read the way a screen reader reads them.
//
// Shown in order: the greeting, USER, PASS as ***, EPSV, STOR and its 150 and
// 226; a second camera refused while the first holds the lock; a wrong
// password's 530 and the block; the silent close of a
// connection from outside the network. A flood of 10,000 NOOPs leaves the
// log at its 2,000 lines, says how many were dropped, and the window keeps
// answering: the time a click takes to be handled during the flood is
// measured and printed. A screenshot is kept under <build>/screenshots/.

#include "XvfbServer.h"

#include "../platform/PrivateBus.h"

#include "NetworkNamespace.h"
#include "PhotoFixtures.h"
#include "TempDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace {

constexpr int waitLimitMs = 30000; // bound of every wait for something that must happen
// The name a screen reader lists it under.
const QString applicationName = QStringLiteral("Pellicor FTP Server");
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

// The resident memory of a process, in KiB; 0 when it cannot be read.
long residentKiB(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Floods of 10,000 NOOPs on one logged-in connection, each written by one
// thread while another reads the replies, again and again for at least
// three seconds (so that the clicks fall inside it); prints the number of
// NOOPs and the seconds they took.
const char* floodScript = R"(
import socket, sys, threading, time
count = 10000
s = socket.create_connection(("10.1.0.1", 2121), timeout=60)
f = s.makefile("rb")
assert f.readline().startswith(b"220")
s.sendall(b"USER camera\r\n"); assert f.readline().startswith(b"331")
s.sendall(("PASS " + sys.argv[1] + "\r\n").encode()); assert f.readline().startswith(b"230")
start = time.monotonic()
sent = 0
while sent == 0 or (time.monotonic() - start < 3 and sent < 40 * count):
    writer = threading.Thread(target=lambda: s.sendall(b"NOOP\r\n" * count))
    writer.start()
    for _ in range(count):
        assert f.readline().startswith(b"200")
    writer.join()
    sent += count
print("%d NOOPs in %.3f" % (sent, time.monotonic() - start))
s.sendall(b"QUIT\r\n"); f.readline()
)";

} // namespace

class ConnectionLogApplicationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (::geteuid() != 0) {
            QSKIP("Network namespaces need root.");
        }
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        computer = std::make_unique<NetworkNamespace>();
        camera = std::make_unique<NetworkNamespace>();
        QVERIFY(computer->addVethPair("eth0", "10.1.0.1/24", *camera, "cam0", "10.1.0.2/24"));
        // A second camera on the cable, and an address outside its network.
        QVERIFY(camera->mustRun("ip addr add 10.1.0.3/24 dev cam0"));
        QVERIFY(camera->mustRun("ip addr add 10.9.0.2/32 dev cam0"));
        QVERIFY(computer->mustRun("ip route add 10.9.0.0/24 dev eth0"));

        home = std::make_unique<TempDirectory>("pellicor-log");
        const QString root = text(home->path());
        photos = root + QStringLiteral("/Photos");
        const QString runtime = root + QStringLiteral("/runtime");
        QVERIFY(QDir().mkpath(photos) && QDir().mkpath(runtime) && QDir().mkpath(root + "/config/pellicor"));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(
            writeText(root + QStringLiteral("/config/pellicor/ftp-server.conf"),
                      QStringLiteral("[General]\ninterface=eth0\nport=2121\nusername=camera\npassword=%1\n"
                                     "startOnLaunch=true\nfolderBookmark=%2\n")
                          .arg(password, photos)));

        xvfb = std::make_unique<XvfbServer>();
        QVERIFY(xvfb->isRunning());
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

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session->address());
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + root + QStringLiteral("/no-bus"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb->display()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("HOME"), root);
        environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        application.setProcessEnvironment(environment);
        application.setProcessChannelMode(QProcess::MergedChannels);
        application.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // `ip netns exec` runs the program in place: the process is the application.
        application.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"),
                                                 QString::fromStdString(computer->name()), program()});
        QVERIFY(application.waitForStarted());
        QVERIFY2(eventually([this] { return rowsNamed(QStringLiteral("Receiving")) > 0; }),
                 application.readAll().constData());
    }

    void cleanupTestCase() {
        stop(application);
        session.reset();
        xvfb.reset();
    }

    // Opened from the panel's menu, as a screen reader's user opens it.
    void windowOpensFromTheMoreActionsMenu() {
        QVERIFY(doAction(QStringLiteral("More actions"), QStringLiteral("ShowMenu")));
        QVERIFY(eventually([this] { return actions(QStringLiteral("Connection Log…")).has_value(); }));
        const auto offered = actions(QStringLiteral("Connection Log…"));
        QVERIFY(offered.has_value() && !offered->isEmpty());
        const QString click =
            offered->contains(QStringLiteral("Press")) ? QStringLiteral("Press") : offered->first();
        QVERIFY2(doAction(QStringLiteral("Connection Log…"), click), qPrintable(offered->join(',')));
        QVERIFY(eventually([this] { return actions(QStringLiteral("Copy All")).has_value(); }));
        // Tall enough for a whole upload's lines at once.
        const QString window =
            x11(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Connection Log$")})
                .section(QLatin1Char('\n'), 0, 0)
                .trimmed();
        QVERIFY(!window.isEmpty());
        x11(QStringLiteral("xdotool"),
            {QStringLiteral("windowsize"), window, QStringLiteral("1000"), QStringLiteral("900")});
        x11(QStringLiteral("xdotool"),
            {QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")});
    }

    // curl's upload: every command and reply in order, PASS as ***.
    void uploadShowsEachCommandAndReplyInOrder() {
        const std::filesystem::path photo = home->path() / "IMG_0001.JPG";
        QVERIFY(PhotoFixtures::makeJpeg(photo, 100'000));
        const CommandResult upload =
            camera->run("curl -sS --max-time 30 --user camera:" + password.toStdString() + " -T " +
                        shellQuote(photo.string()) + " ftp://10.1.0.1:2121/");
        QVERIFY2(upload.status == 0, upload.output.c_str());

        const QStringList wanted{
            QStringLiteral("10.1.0.2: server said 220 Ready."),
            QStringLiteral("10.1.0.2 sent USER camera, server answered 331 Password required."),
            QStringLiteral("10.1.0.2 sent PASS ***, server answered 230 Logged in."),
            QStringLiteral("10.1.0.2 sent EPSV, server answered 229 Entering Extended Passive Mode"),
            QStringLiteral("10.1.0.2 sent STOR IMG_0001.JPG, server answered 150 Ready to receive."),
            QStringLiteral("10.1.0.2 sent STOR IMG_0001.JPG, server answered 226 Transfer complete."),
        };
        QStringList rows;
        QVERIFY2(eventually([&] {
                     rows = logRows();
                     return inOrder(rows, wanted);
                 }),
                 qPrintable(rows.join('\n')));
        QVERIFY2(
            std::none_of(rows.begin(), rows.end(), [](const QString& row) { return row.contains(password); }),
            qPrintable(rows.join('\n')));

        // lftp as the second camera: its upload reads the same way.
        const std::filesystem::path second = home->path() / "IMG_0002.JPG";
        QVERIFY(PhotoFixtures::makeJpeg(second, 50'000));
        const CommandResult lftp =
            camera->run("lftp -e 'set net:max-retries 1; set net:timeout 20; set cmd:fail-exit yes; "
                        "set ftp:ssl-allow no; put " +
                        second.string() + "; bye' -u camera," + password.toStdString() + " -p 2121 10.1.0.1");
        QVERIFY2(lftp.status == 0, lftp.output.c_str());
        QVERIFY2(eventually([&] {
                     rows = logRows();
                     return inOrder(rows, {QStringLiteral("10.1.0.2 sent PASS ***, server answered 230"),
                                           QStringLiteral("10.1.0.2 sent STOR IMG_0002.JPG, server answered "
                                                          "226 Transfer complete.")});
                 }),
                 qPrintable(rows.join('\n')));
        QVERIFY(QFile::exists(photos + QStringLiteral("/IMG_0002.JPG")));
    }

    // The flood: the log stays at its bound, says what it dropped, and a
    // click is handled meanwhile. The times are printed for the report.
    void floodKeepsTheBoundAndTheWindowAnswering() {
        const long before = residentKiB(application.processId());
        QProcess flood;
        flood.setProcessChannelMode(QProcess::SeparateChannels);
        flood.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"),
                                           QString::fromStdString(camera->name()), QStringLiteral("python3"),
                                           QStringLiteral("-c"), QString::fromLatin1(floodScript), password});
        QVERIFY(flood.waitForStarted());
        // Clicks on "Copy All" while the flood runs, each timed until handled.
        const QJsonObject timed = probe({QStringLiteral("Copy All"), QStringLiteral("time"),
                                         QStringLiteral("Press"), QStringLiteral("15")});
        QVERIFY(flood.waitForFinished(120000));
        QVERIFY2(flood.exitCode() == 0, flood.readAllStandardError().constData());
        const QString floodSeconds = QString::fromUtf8(flood.readAllStandardOutput()).trimmed();
        QList<double> seconds;
        for (const QJsonValue& value : timed.value(QStringLiteral("seconds")).toArray()) {
            seconds << value.toDouble();
        }
        QVERIFY2(seconds.size() == 15, qPrintable(QJsonDocument(timed).toJson()));
        std::sort(seconds.begin(), seconds.end());
        qInfo("flood: %s s; click handled in: median %.1f ms, slowest %.1f ms", qPrintable(floodSeconds),
              seconds[7] * 1000, seconds.last() * 1000);
        QVERIFY2(seconds.last() < 5.0, "a click waited more than 5 s during the flood");

        // At the bound, with the drops said.
        QVERIFY(eventually([this] {
            return probe({QStringLiteral("Connection log"), QStringLiteral("count")})
                       .value(QStringLiteral("children"))
                       .toInt() == 2000;
        }));
        QVERIFY(eventually([this] {
            return std::any_of(tree().begin(), tree().end(), [](const QString& name) {
                return name.endsWith(QStringLiteral(" earlier lines dropped"));
            });
        }));
        const long after = residentKiB(application.processId());
        qInfo("application resident memory: %ld KiB before the flood, %ld KiB after", before, after);
        QVERIFY2(after - before < 64 * 1024, "the flood grew the application by more than 64 MiB");
    }

    // Receiving is locked to the first camera (the setting's default): a
    // second one is turned away at the door, and the log says by whom.
    void secondCameraIsToldAnotherHoldsTheLock() {
        const CommandResult second = camera->run(
            "curl -sS --max-time 20 --interface 10.1.0.3 --user camera:" + password.toStdString() +
            " ftp://10.1.0.1:2121/");
        QVERIFY(second.status != 0);
        QStringList rows;
        QVERIFY2(eventually([&] {
                     rows = logRows();
                     return inOrder(rows,
                                    {QStringLiteral("10.1.0.3: server said 421 Not available."),
                                     QStringLiteral("10.1.0.3: Refused: another camera (10.1.0.2) holds "
                                                    "the lock.")});
                 }),
                 qPrintable(rows.join('\n')));
    }

    // Five wrong passwords: each 530, then the block, and the blocked camera
    // turned away at the door.
    void wrongPasswordShowsTheRefusalAndTheBlock() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const CommandResult login =
                camera->run("curl -sS --max-time 20 --user camera:wrong ftp://10.1.0.1:2121/");
            QVERIFY(login.status != 0);
        }
        camera->run("curl -sS --max-time 20 --user camera:wrong ftp://10.1.0.1:2121/");
        QStringList rows;
        QVERIFY2(eventually([&] {
                     rows = logRows();
                     return inOrder(
                         rows,
                         {QStringLiteral("10.1.0.2 sent PASS ***, server answered 530 Login incorrect."),
                          QStringLiteral("10.1.0.2: Wrong user name or password"),
                          QStringLiteral("10.1.0.2 sent PASS ***, server answered 421 Too many attempts"),
                          QStringLiteral("10.1.0.2: Blocked for 60 s after too many wrong passwords."),
                          QStringLiteral("10.1.0.2: server said 421 Not available."),
                          QStringLiteral("10.1.0.2: Refused: blocked for another")});
                 }),
                 qPrintable(rows.join('\n')));
        QVERIFY2(std::none_of(rows.begin(), rows.end(),
                              [](const QString& row) { return row.contains("PASS wrong"); }),
                 qPrintable(rows.join('\n')));
    }

    // From outside the cable's network: closed without a word, said in the log.
    void connectionFromOutsideTheNetworkShowsItsSilentClose() {
        const CommandResult outsider =
            camera->run("curl -sS --max-time 10 --interface 10.9.0.2 ftp://10.1.0.1:2121/");
        QVERIFY(outsider.status != 0);
        QStringList rows;
        QVERIFY2(eventually([&] {
                     rows = logRows();
                     return inOrder(rows, {QStringLiteral("10.9.0.2: Closed without a reply: the camera is "
                                                          "outside the network of 10.1.0.1.")});
                 }),
                 qPrintable(rows.join('\n')));

        const QString screenshots =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots");
        QDir().mkpath(screenshots);
        const QString shot =
            QDir(screenshots).absoluteFilePath(QStringLiteral("application-connection-log.png"));
        const CommandResult grabbed =
            runCommand("import -display " + xvfb->display() + " -window root -crop 1000x900+0+0 " +
                       shellQuote(shot.toStdString()));
        QVERIFY2(grabbed.status == 0, grabbed.output.c_str());
        qInfo("%s", qPrintable(shot));
    }

private:
    template <typename Condition> static bool eventually(Condition condition) {
        return QTest::qWaitFor(condition, waitLimitMs);
    }

    static QString program() {
        return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../../app"))
            .absoluteFilePath(QStringLiteral("pellicor-ftp-server"));
    }

    QProcessEnvironment busEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session->address());
        return environment;
    }

    // Runs a helper script; its standard output, or nothing when it failed.
    std::optional<QByteArray> script(const QString& name, const QStringList& arguments) const {
        QProcess reader;
        reader.setProcessEnvironment(busEnvironment());
        reader.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{QStringLiteral(TESTS_DIR "/views/") + name, applicationName} + arguments);
        if (!reader.waitForFinished(60000)) {
            stop(reader);
            return std::nullopt;
        }
        if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
            return std::nullopt;
        }
        return reader.readAllStandardOutput();
    }

    // The names of everything the application shows, in tree order.
    QStringList tree() const {
        QStringList names;
        const auto output = script(QStringLiteral("accessible_tree.py"), {});
        for (const QByteArray& line : output.value_or(QByteArray()).split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!object.isEmpty()) {
                names << object.value(QStringLiteral("name")).toString();
            }
        }
        return names;
    }

    int rowsNamed(const QString& name) const { return static_cast<int>(tree().count(name)); }

    // The log's rows shown now, as a screen reader reads them.
    QStringList logRows() const {
        QStringList rows;
        const auto output = script(QStringLiteral("accessible_tree.py"), {});
        for (const QByteArray& line : output.value_or(QByteArray()).split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value(QStringLiteral("role")).toString() == QLatin1String("list item")) {
                rows << object.value(QStringLiteral("name")).toString();
            }
        }
        return rows;
    }

    // Each wanted text is in a row after the row of the one before it.
    static bool inOrder(const QStringList& rows, const QStringList& wanted) {
        int from = 0;
        for (const QString& text : wanted) {
            const auto found = std::find_if(rows.begin() + from, rows.end(),
                                            [&](const QString& row) { return row.contains(text); });
            if (found == rows.end()) {
                return false;
            }
            from = static_cast<int>(found - rows.begin()) + 1;
        }
        return true;
    }

    std::optional<QStringList> actions(const QString& name, const QString& action = {}) const {
        QStringList arguments{name};
        if (!action.isEmpty()) {
            arguments.append(action);
        }
        const auto output = script(QStringLiteral("accessible_action.py"), arguments);
        if (!output) {
            return std::nullopt;
        }
        QStringList names;
        for (const QJsonValue& value : QJsonDocument::fromJson(*output).array()) {
            names.append(value.toString());
        }
        return names;
    }

    bool doAction(const QString& name, const QString& action) const {
        return actions(name, action).has_value();
    }

    QJsonObject probe(const QStringList& arguments) const {
        return QJsonDocument::fromJson(
                   script(QStringLiteral("accessible_probe.py"), arguments).value_or(QByteArray()))
            .object();
    }

    QString x11(const QString& tool, const QStringList& arguments) const {
        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb->display()));
        client.setProcessEnvironment(environment);
        client.start(tool, arguments);
        if (!client.waitForFinished(10000)) {
            stop(client);
            return {};
        }
        return QString::fromUtf8(client.readAllStandardOutput());
    }

    std::unique_ptr<NetworkNamespace> computer;
    std::unique_ptr<NetworkNamespace> camera;
    std::unique_ptr<TempDirectory> home;
    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<PrivateBus> session;
    QString photos;
    QProcess application;
};

QTEST_GUILESS_MAIN(ConnectionLogApplicationTest)
#include "ConnectionLogApplicationTest.moc"
