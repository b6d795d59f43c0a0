// The built program's command line, run as a user runs it from a terminal:
// --help and --version answer and end with status 0, anything it does not
// know is an error with status 1. None of them may ask a running copy to
// show itself, or write settings: a first copy owns the application's name
// on a session bus of the test's own, and the settings live in a temporary
// folder.

#include "app/platform/SingleInstance.h"

#include "../platform/PrivateBus.h"

#include "LogCapture.h"
#include "TempDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr int runLimitMs = 20000;

QString program() {
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../../app"))
        .absoluteFilePath(QStringLiteral("pellicor-ftp-server"));
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Log::configure({.journal = false}); }

    void answersAndEnds_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("withDisplay");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output"); // a line of standard output
        QTest::addColumn<QString>("error");  // a line of standard error
        const QString version = QStringLiteral("pellicor-ftp-server " PELLICOR_TEST_VERSION);
        const QString tryHelp = QStringLiteral("Try 'pellicor-ftp-server --help' for more information.");
        // Usage and version need no display (a terminal over ssh).
        QTest::newRow("--help") << QStringList{"--help"} << false << 0
                                << QStringLiteral("  -v, --version  Displays version information.")
                                << QString();
        QTest::newRow("-h") << QStringList{"-h"} << false << 0
                            << QStringLiteral("Receive photos from a camera over FTP into a folder.")
                            << QString();
        QTest::newRow("--version") << QStringList{"--version"} << false << 0 << version << QString();
        QTest::newRow("-v") << QStringList{"-v"} << false << 0 << version << QString();
        QTest::newRow("unknown option")
            << QStringList{"--frobnicate"} << true << 1 << QString()
            << QStringLiteral("pellicor-ftp-server: Unknown option 'frobnicate'.");
        QTest::newRow("unknown short option") << QStringList{"-x"} << true << 1 << QString() << tryHelp;
        QTest::newRow("--help-all") << QStringList{"--help-all"} << true << 1 << QString() << tryHelp;
        QTest::newRow("an argument") << QStringList{"photos"} << true << 1 << QString()
                                     << QStringLiteral("pellicor-ftp-server: Unexpected argument 'photos'.");
        // Qt's own options are Qt's: with one of them the unknown one is still an error.
        QTest::newRow("Qt's option and an unknown one")
            << QStringList{"-platform", "offscreen", "--frobnicate"} << true << 1 << QString() << tryHelp;
    }
    void answersAndEnds() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, withDisplay);
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(QString, error);
        QVERIFY2(QFile::exists(program()), qPrintable(program()));

        PrivateBus bus;
        QVERIFY2(!bus.address().isEmpty(), qPrintable(bus.failure()));
        SingleInstance first(bus.connection());
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        QSignalSpy activated(&first, &SingleInstance::activated);
        TempDirectory home("pellicor-command-line");
        const QString config = QString::fromStdString(home.path().string()) + QStringLiteral("/config");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (withDisplay) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        }
        QProcess run;
        run.setProcessEnvironment(environment);
        run.start(program(), arguments);
        QVERIFY(run.waitForStarted());
        // The test's own event loop runs meanwhile, so a call of Activate would be answered.
        QTRY_COMPARE_WITH_TIMEOUT(run.state(), QProcess::NotRunning, runLimitMs);
        const QString out = QString::fromLocal8Bit(run.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(run.readAllStandardError());
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.exitCode() == status, qPrintable(out + err));
        if (!output.isEmpty()) {
            QVERIFY2(out.split(QLatin1Char('\n')).contains(output), qPrintable(out));
        }
        if (!error.isEmpty()) {
            QVERIFY2(err.split(QLatin1Char('\n')).contains(error), qPrintable(err));
        } else {
            QVERIFY2(err.isEmpty(), qPrintable(err));
        }
        QTest::qWait(100);
        QCOMPARE(activated.size(), 0);
        QVERIFY(!QFileInfo::exists(config));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
