// The installed program as a user runs it: pellicor-ftp-server, started on
// a real X server (Xvfb) inside a network namespace whose interface is the
// computer's end of a direct cable (10.1.0.1/24), with a prepared
// configuration that asks it to start receiving at launch. A real FTP
// client (curl) in the camera's namespace (10.1.0.2/24) uploads a photo; the
// photo must land in the folder and show in the panel's recent files.
//
// How the panel is read: the program writes what its panel shows (each
// visible named widget's text) to the file named by PELLICOR_PANEL_DUMP
// whenever the model changes. A screenshot of the screen is kept under
// <build>/screenshots/ for a person to look at.
//
// The password: the program's session and system buses are pointed at a
// socket that does not exist, so there is no Secret Service (and no tray
// host: the panel opens as a window at launch). The password is therefore
// given through the old "password" preferences key, which the program reads
// when the credential store has none and keeps in memory for the run.

#include "XvfbServer.h"

#include "NetworkNamespace.h"
#include "PhotoFixtures.h"
#include "TempDirectory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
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

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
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
        const QString dump = root + QStringLiteral("/panel.txt");
        QVERIFY(QDir().mkpath(photos) && QDir().mkpath(runtime) && QDir().mkpath(root + "/config/pellicor"));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(
            writeText(root + QStringLiteral("/config/pellicor/ftp-server.conf"),
                      QStringLiteral("[General]\ninterface=eth0\nport=2121\nusername=camera\npassword=%1\n"
                                     "startOnLaunch=true\nfolderBookmark=%2\n")
                          .arg(password, photos)));

        XvfbServer xvfb;
        QVERIFY(xvfb.isRunning());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString noBus = QStringLiteral("unix:path=") + root + QStringLiteral("/no-bus");
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noBus);
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), noBus);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xvfb.display()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("PELLICOR_PANEL_DUMP"), dump);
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
        QTRY_VERIFY2_WITH_TIMEOUT(readText(dump).contains(QStringLiteral("statusText\tReceiving")),
                                  qPrintable(readText(dump) + QString::fromUtf8(application.readAll())),
                                  waitLimitMs);
        QVERIFY(readText(dump).contains(QStringLiteral("serverValue\t10.1.0.1")));
        QVERIFY(readText(dump).contains(QStringLiteral("folderLabel\tPhotos")));
        QVERIFY(readText(dump).contains(QStringLiteral("summary\tNo photos yet")));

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
        QTRY_VERIFY2_WITH_TIMEOUT(readText(dump).contains(QStringLiteral("recentFileName\tIMG_0001.JPG")),
                                  qPrintable(readText(dump)), waitLimitMs);
        const QString panel = readText(dump);
        QVERIFY2(panel.contains(QRegularExpression(QStringLiteral("summary\t1 photo · \\d+\\.\\d kB\n"))),
                 qPrintable(panel));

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
