// One instance per session, on a message bus of the test's own: the first
// owns the name and answers Activate; a later launch (a second process, as
// in real life) asks it and ends; an owner that does not answer, and a
// missing bus, are told apart.

#include "app/platform/SingleInstance.h"

#include "LogCapture.h"
#include "PrivateBus.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <map>

namespace {

const QString name = QString::fromLatin1(SingleInstance::serviceName);
const QString path = QString::fromLatin1(SingleInstance::objectPath);
constexpr char childMarker[] = "PELLICOR_SINGLE_INSTANCE_BUS";
constexpr int waitLimitMs = 20000;

// A later launch: this program again, claiming on the bus at `address`. Its
// exit code is the claim's outcome.
int claimInChild() {
    const QDBusConnection bus =
        QDBusConnection::connectToBus(qEnvironmentVariable(childMarker), QStringLiteral("child"));
    SingleInstance instance(bus);
    return int(instance.claim());
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        Log::configure({.journal = false});
        bus = std::make_unique<PrivateBus>();
        QVERIFY2(!bus->address().isEmpty(), qPrintable(bus->failure()));
    }

    void cleanup() { bus->stopServices(); }
    void cleanupTestCase() { bus.reset(); }

    void laterLaunchActivatesTheFirstAndEnds() {
        {
            SingleInstance first(bus->connection());
            QSignalSpy activated(&first, &SingleInstance::activated);
            QCOMPARE(first.claim(), SingleInstance::Claim::first);
            QVERIFY(bus->hasName(name));

            // The first answers while the later one waits for it: the test's
            // own event loop runs meanwhile.
            QProcess later;
            startChild(later);
            QTRY_COMPARE_WITH_TIMEOUT(later.state(), QProcess::NotRunning, waitLimitMs);
            QCOMPARE(later.exitStatus(), QProcess::NormalExit);
            QCOMPARE(later.exitCode(), int(SingleInstance::Claim::activated));
            QCOMPARE(activated.size(), 1);
            QCOMPARE(activated.at(0), (QVariantList{QString(), QString()}));
            QVERIFY(bus->hasName(name));

            // A launch that carries the desktop's activation token and startup id hands them over.
            startChild(later,
                       {{QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("token 1")},
                        {QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("launcher-42_TIME1234")}});
            QTRY_COMPARE_WITH_TIMEOUT(later.state(), QProcess::NotRunning, waitLimitMs);
            QCOMPARE(later.exitCode(), int(SingleInstance::Claim::activated));
            QCOMPARE(activated.size(), 2);
            QCOMPARE(activated.at(1),
                     (QVariantList{QStringLiteral("token 1"), QStringLiteral("launcher-42_TIME1234")}));
        }
        // The first has gone: the name is free for the next launch.
        QTRY_VERIFY_WITH_TIMEOUT(!bus->hasName(name), waitLimitMs);
        SingleInstance next(bus->connection());
        QCOMPARE(next.claim(), SingleInstance::Claim::first);
    }

    void ownerThatDoesNotAnswerIsAFailure() {
        // Something owns the name but has no Activate.
        QString failure;
        QVERIFY2(bus->startService(name, QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral("-m"), QStringLiteral("dbusmock"), name, path, name}, {},
                                   {}, &failure),
                 qPrintable(failure));
        LogCapture log;
        SingleInstance instance(bus->connection());
        QCOMPARE(instance.claim(), SingleInstance::Claim::failed);
        QVERIFY2(!log.lines().filter(QStringLiteral("did not answer")).isEmpty(),
                 qPrintable(log.lines().join('\n')));
    }

    void withoutABusItRunsAndSaysSo() {
        LogCapture log;
        SingleInstance instance(QDBusConnection(QStringLiteral("no bus")));
        QCOMPARE(instance.claim(), SingleInstance::Claim::noBus);
        QVERIFY(!log.lines().filter(QStringLiteral("No session bus")).isEmpty());
    }

private:
    void startChild(QProcess& child, const std::map<QString, QString>& launch = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        for (const auto& [variable, value] : launch) {
            environment.insert(variable, value);
        }
        environment.insert(QString::fromLatin1(childMarker), bus->address());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
    }

    std::unique_ptr<PrivateBus> bus;
};

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsSet(childMarker)) {
        Log::configure({.journal = false});
        return claimInChild();
    }
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SingleInstanceTest.moc"
