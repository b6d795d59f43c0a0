#include "platform/SecretServiceCredentialStore.h"

#include "ChildRun.h"
#include "LogCapture.h"
#include "PrivateBus.h"
#include "TempDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <memory>

namespace {

const QString password = QStringLiteral("kq7 Été \"pass\"");

} // namespace

// The cases themselves, each run in a child process whose session bus the
// parent chose: libsecret keeps its first connection for the whole process.
class SecretServiceCredentialStoreInChild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Log::setJournalEnabled(false); }

    void writesThenReadsThroughANewInstance() {
        LogCapture log;
        QCOMPARE(SecretServiceCredentialStore().readPassword(), std::nullopt);
        SecretServiceCredentialStore writer;
        QVERIFY(writer.writePassword(QStringLiteral("first")));
        QVERIFY(writer.writePassword(password));
        QCOMPARE(SecretServiceCredentialStore().readPassword(), std::optional<QString>(password));
        QCOMPARE(log.lines(), QStringList());
    }

    void readsWhatAnEarlierProcessStored() {
        QCOMPARE(SecretServiceCredentialStore().readPassword(), std::optional<QString>(password));
    }

    void keepsThePasswordInMemoryOnly() {
        LogCapture log;
        SecretServiceCredentialStore store;
        QCOMPARE(store.readPassword(), std::nullopt);
        QVERIFY(!store.writePassword(QStringLiteral("first")));
        QVERIFY(!store.writePassword(password));
        QCOMPARE(store.readPassword(), std::optional<QString>(password));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().constFirst().startsWith(QStringLiteral("error: ")),
                 qPrintable(log.lines().constFirst()));

        QCOMPARE(SecretServiceCredentialStore().readPassword(), std::nullopt);
    }
};

class SecretServiceCredentialStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // gnome-keyring on a bus of the test's own, with its keyrings in a
    // temporary home, created and unlocked with a password given on standard
    // input so that no prompt ever waits.
    void storesThePasswordInTheKeyring() {
        TempDirectory home("pellicor-keyring");
        const QString homePath = QFile::decodeName(home.path().c_str());
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), homePath);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), homePath + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), homePath + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), homePath + QStringLiteral("/runtime"));
        QVERIFY(QDir().mkpath(homePath + QStringLiteral("/runtime")));
        QVERIFY(QFile::setPermissions(homePath + QStringLiteral("/runtime"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        PrivateBus bus;
        QVERIFY2(!bus.address().isEmpty(), qPrintable(bus.failure()));
        QString failure;
        QVERIFY2(bus.startService(QStringLiteral("org.freedesktop.secrets"),
                                  QStringLiteral("gnome-keyring-daemon"),
                                  {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                   QStringLiteral("--components=secrets")},
                                  environment, QByteArrayLiteral("keyring password"), &failure),
                 qPrintable(failure));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());

        runInChild(QStringLiteral("writesThenReadsThroughANewInstance"), environment);
        runInChild(QStringLiteral("readsWhatAnEarlierProcessStored"), environment);
        QVERIFY(QFileInfo::exists(homePath + QStringLiteral("/data/keyrings/login.keyring")));
    }

    void keepsThePasswordInMemoryWithoutSecretService_data() {
        QTest::addColumn<bool>("busRuns");
        QTest::newRow("bus without the service") << true;
        QTest::newRow("no bus at all") << false;
    }
    void keepsThePasswordInMemoryWithoutSecretService() {
        QFETCH(bool, busRuns);
        TempDirectory home("pellicor-keyring");
        const QString homePath = QFile::decodeName(home.path().c_str());
        std::unique_ptr<PrivateBus> bus;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), homePath);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), homePath + QStringLiteral("/data"));
        if (busRuns) {
            bus = std::make_unique<PrivateBus>();
            QVERIFY2(!bus->address().isEmpty(), qPrintable(bus->failure()));
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        } else {
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=") + homePath + QStringLiteral("/no-bus"));
        }
        runInChild(QStringLiteral("keepsThePasswordInMemoryOnly"), environment);
        // Never a plain file instead.
        QVERIFY(QDir(homePath).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

private:
    static void runInChild(const QString& function, const QProcessEnvironment& environment) {
        QString output;
        bool passed = ChildRun::runFunction(function, environment, &output);
        QVERIFY2(passed, qPrintable(output));
    }
};

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (ChildRun::inChild()) {
        SecretServiceCredentialStoreInChild cases;
        return QTest::qExec(&cases, argc, argv);
    }
    SecretServiceCredentialStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SecretServiceCredentialStoreTest.moc"
