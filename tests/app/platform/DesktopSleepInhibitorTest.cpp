/*
 * Tests how DesktopSleepInhibitor picks between the desktop portal and logind, and how it releases
 * what it took. A mocked portal runs on one private bus passed as the session connection, and
 * logind's dbusmock template runs on another passed as the system one. cleanup() stops both after
 * each case, so every case starts with no service and starts only the ones it needs. The cases
 * check the calls each mock recorded, logind's listed locks, and, through LogCapture, that the
 * "app" category logged nothing, or exactly one error when neither service answers.
 */
#include "app/platform/DesktopSleepInhibitor.h"

#include "LogCapture.h"
#include "MockCalls.h"
#include "PrivateBus.h"

#include <QTest>

#include <memory>

namespace {

const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString logindName = QStringLiteral("org.freedesktop.login1");
const QString reason = QStringLiteral("Receiving photos");

// logind's inhibitor locks as the mock lists them: what, who, why, mode.
QList<QStringList> logindLocks(const QDBusConnection& bus) {
    QList<QStringList> locks;
    QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(logindName, QStringLiteral("/org/freedesktop/login1"),
                                                QStringLiteral("org.freedesktop.login1.Manager"),
                                                QStringLiteral("ListInhibitors")),
                 QDBus::Block, 10000);
    // Any reply other than a normal one, such as when logind is not running, gives an empty list,
    // the same as having no locks.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return locks;
    }
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        // uid and pid are read only to step past them in the structure; the comparison ignores
        // them.
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        locks.append({what, who, why, mode});
    }
    list.endArray();
    return locks;
}

} // namespace

// The portal on one private bus standing for the session bus, logind on
// another standing for the system bus, each present or not as a case needs.
class DesktopSleepInhibitorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        Log::configure({.journal = false});
        session = std::make_unique<PrivateBus>();
        system = std::make_unique<PrivateBus>();
        // An empty address means the private bus did not start; its failure text becomes the
        // message.
        QVERIFY2(!session->address().isEmpty(), qPrintable(session->failure()));
        QVERIFY2(!system->address().isEmpty(), qPrintable(system->failure()));
    }

    // Stops the mocks after each case, so the next case starts with neither service present.
    void cleanup() {
        session->stopServices();
        system->stopServices();
    }

    void cleanupTestCase() {
        session.reset();
        system.reset();
    }

    void portalIsPreferredAndItsRequestClosedOnRelease() {
        QVERIFY(startPortal());
        QVERIFY(startLogind());
        LogCapture log;
        DesktopSleepInhibitor inhibitor(session->connection(), system->connection());

        // With both services up, the token must come from the portal alone.
        std::unique_ptr<SleepInhibitor::Token> token = inhibitor.inhibit(reason);
        QVERIFY(token);
        QList<QVariantList> calls = MockCalls::recordedCalls(session->connection(), portalName, portalPath,
                                                             QStringLiteral("Inhibit"));
        QCOMPARE(calls.size(), 1);
        const QVariantList& arguments = calls.constFirst();
        QCOMPARE(arguments.size(), 3);
        // Checks the arguments as recorded: an empty first string, then 4, then options carrying
        // only the reason.
        QCOMPARE(arguments.at(0).toString(), QString());
        QCOMPARE(arguments.at(1).toUInt(), 4u);
        QCOMPARE(qdbus_cast<QVariantMap>(arguments.at(2)), (QVariantMap{{QStringLiteral("reason"), reason}}));
        // No logind lock is listed, so the portal is used instead of logind, not alongside it.
        QVERIFY(logindLocks(system->connection()).isEmpty());

        // The first Inhibit call makes the mock's call log one entry long, so its request object
        // ends in /1.
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/test/1");
        QVERIFY(MockCalls::recordedCalls(session->connection(), portalName, request, QStringLiteral("Close"))
                    .isEmpty());
        token.reset();
        // The count is polled for up to 5000 ms, so a Close sent asynchronously after reset()
        // still passes.
        QTRY_COMPARE_WITH_TIMEOUT(
            MockCalls::recordedCalls(session->connection(), portalName, request, QStringLiteral("Close"))
                .size(),
            1, 5000);
        QCOMPARE(log.lines(), QStringList());
    }

    void logindLockWithoutPortalReleasedWithTheToken() {
        QVERIFY(startLogind());
        LogCapture log;
        DesktopSleepInhibitor inhibitor(session->connection(), system->connection());

        std::unique_ptr<SleepInhibitor::Token> token = inhibitor.inhibit(reason);
        QVERIFY(token);
        // Checks the single lock logind lists: idle, named for the application, with the caller's
        // reason, in block mode.
        QCOMPARE(logindLocks(system->connection()),
                 (QList<QStringList>{{QStringLiteral("idle"), QStringLiteral("Pellicor FTP Server"), reason,
                                      QStringLiteral("block")}}));

        token.reset();
        // The lock disappears only once the token is released, polled for up to 5000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(logindLocks(system->connection()).isEmpty(), 5000);
        QCOMPARE(log.lines(), QStringList());
    }

    void neitherServiceGivesNoTokenAndOneErrorLine() {
        LogCapture log;
        DesktopSleepInhibitor inhibitor(session->connection(), system->connection());

        // With no service on either bus, inhibit() returns no token and logs exactly one line, at
        // error level.
        QVERIFY(!inhibitor.inhibit(reason));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().constFirst().startsWith(QStringLiteral("error: ")),
                 qPrintable(log.lines().constFirst()));
    }

private:
    // A generic mock of the portal whose Inhibit answers the path of a new
    // request object, /org/freedesktop/portal/desktop/request/test/<n>.
    bool startPortal() {
        QString failure;
        if (!session->startService(portalName, QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral("-m"), QStringLiteral("dbusmock"), portalName, portalPath,
                                    QStringLiteral("org.freedesktop.portal.Inhibit")},
                                   {}, {}, &failure)) {
            qWarning() << failure;
            return false;
        }
        // Adds Inhibit (in sua{sv}, out o); each call registers a new Request object with a Close
        // method, so the test can see the request closed.
        return MockCalls::addMethod(
            session->connection(), portalName, portalPath, QStringLiteral("org.freedesktop.portal.Inhibit"),
            QStringLiteral("Inhibit"), QStringLiteral("sua{sv}"), QStringLiteral("o"),
            QStringLiteral("path = '/org/freedesktop/portal/desktop/request/test/%d' % "
                           "len(self.call_log)\n"
                           "self.AddObject(path, 'org.freedesktop.portal.Request', {}, "
                           "[('Close', '', '', '')])\n"
                           "ret = dbus.ObjectPath(path)\n"));
    }

    bool startLogind() {
        QString failure;
        // Passes --system with the logind template, on the private bus that stands in for the
        // system bus.
        if (!system->startService(logindName, QStringLiteral("/usr/bin/python3"),
                                  {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                   QStringLiteral("--system"), QStringLiteral("-t"),
                                   QStringLiteral("logind")},
                                  {}, {}, &failure)) {
            qWarning() << failure;
            return false;
        }
        return true;
    }

    std::unique_ptr<PrivateBus> session;
    std::unique_ptr<PrivateBus> system;
};

QTEST_GUILESS_MAIN(DesktopSleepInhibitorTest)

#include "DesktopSleepInhibitorTest.moc"
