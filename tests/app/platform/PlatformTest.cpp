#include "app/platform/Platform.h"

#include "TempDirectory.h"
#include "core/NetworkInterfaces.h"

#include <QApplication>
#include <QFile>
#include <QTest>

// Runs with its configuration in a temporary folder and with both bus
// addresses pointing at a socket that does not exist, so that nothing of the
// machine's own is touched.
class PlatformTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void systemGivesEveryService() {
        Platform platform = Platform::system();
        QVERIFY(platform.preferences);
        QVERIFY(platform.credentials);
        QVERIFY(platform.folderPicker);
        QVERIFY(platform.loginItem);
        QVERIFY(platform.sleepInhibitor);
        QVERIFY(platform.networkMonitor);
        QVERIFY(platform.workspace);
        QVERIFY(platform.bootTimer);
        QVERIFY(platform.listInterfaces);
        QCOMPARE(platform.listInterfaces(), NetworkInterfaces::list(false));
    }
};

int main(int argc, char** argv) {
    TempDirectory home("pellicor-platform");
    const QByteArray homePath = QFile::encodeName(QString::fromStdString(home.path().string()));
    qputenv("HOME", homePath);
    qputenv("XDG_CONFIG_HOME", homePath + "/config");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + homePath + "/no-bus");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + homePath + "/no-bus");
    QApplication application(argc, argv);
    PlatformTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PlatformTest.moc"
