// Desktop notifications against python-dbusmock's notification daemon on a
// message bus of the test's own: what is sent, that actions are offered only
// where the server says it shows them (and the other text otherwise), that a
// new notification replaces the one on screen, that actions come back only
// for our own notification, and what happens without a notification server.

#include "app/platform/DesktopNotifications.h"

#include "LogCapture.h"
#include "MockCalls.h"
#include "PrivateBus.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString name = QString::fromLatin1(DesktopNotifications::serviceName);
const QString path = QString::fromLatin1(DesktopNotifications::objectPath);
constexpr int waitLimitMs = 10000;

const QList<DesktopNotifications::Action> actions{{QStringLiteral("show"), QStringLiteral("Show")},
                                                  {QStringLiteral("stop"), QStringLiteral("Stop Receiving")}};

} // namespace

class DesktopNotificationsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        Log::configure({.journal = false});
        bus = std::make_unique<PrivateBus>();
        QVERIFY2(!bus->address().isEmpty(), qPrintable(bus->failure()));
    }

    void cleanup() { bus->stopServices(); }
    void cleanupTestCase() { bus.reset(); }

    void notificationCarriesItsTextAndActions_data() {
        QTest::addColumn<QString>("capabilities");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("with actions")
            << QStringLiteral("actions body") << QStringLiteral("In the background.")
            << QStringList{"show", "Show", "stop", "Stop Receiving"};
        // Where actions are not shown, the text says what to do instead.
        QTest::newRow("without actions")
            << QStringLiteral("body") << QStringLiteral("Start it again to stop.") << QStringList();
    }

    void notificationCarriesItsTextAndActions() {
        QFETCH(QString, capabilities);
        QFETCH(QString, body);
        QFETCH(QStringList, actions);
        QVERIFY(startServer(capabilities));
        DesktopNotifications notifications(bus->connection());
        notifications.notify(QStringLiteral("Still receiving photos"), QStringLiteral("In the background."),
                             ::actions, QStringLiteral("Start it again to stop."));
        QTRY_COMPARE_WITH_TIMEOUT(notifyCalls().size(), 1, waitLimitMs);
        const QVariantList sent = notifyCalls().constFirst();
        QCOMPARE(sent.size(), 8);
        QCOMPARE(sent.at(1).toUInt(), 0u); // replaces nothing
        QCOMPARE(sent.at(2).toString(), QStringLiteral("org.pellicor.FTPServer"));
        QCOMPARE(sent.at(3).toString(), QStringLiteral("Still receiving photos"));
        QCOMPARE(sent.at(4).toString(), body);
        QCOMPARE(sent.at(5).toStringList(), actions);
    }

    // Taken off the screen before the server has answered: it does not stay.
    void withdrawnBeforeTheAnswerDoesNotStay() {
        QVERIFY(startServer());
        DesktopNotifications notifications(bus->connection());
        notifications.notify(QStringLiteral("Still receiving photos"), QString(), actions);
        notifications.withdraw();
        QTest::qWait(500);
        QCOMPARE(closeCalls().size(), notifyCalls().size());
    }

    void actionsComeBackForOurNotificationOnly() {
        QVERIFY(startServer());
        DesktopNotifications notifications(bus->connection());
        QSignalSpy invoked(&notifications, &DesktopNotifications::actionInvoked);
        notifications.notify(QStringLiteral("First"), QString(), actions);
        QTRY_COMPARE_WITH_TIMEOUT(notifyCalls().size(), 1, waitLimitMs);
        // The mock numbers its notifications from 1; give the answer time to arrive.
        QTest::qWait(200);

        // Another application's notification.
        QVERIFY(
            emitSignal(QStringLiteral("ActionInvoked"), QStringLiteral("us"), {7u, QStringLiteral("stop")}));
        QVERIFY(
            emitSignal(QStringLiteral("ActionInvoked"), QStringLiteral("us"), {1u, QStringLiteral("show")}));
        QTRY_COMPARE_WITH_TIMEOUT(invoked.size(), 1, waitLimitMs);
        QCOMPARE(invoked.constFirst().constFirst().toString(), QStringLiteral("show"));

        // A second one replaces the first on screen.
        notifications.notify(QStringLiteral("Second"), QString(), actions);
        QTRY_COMPARE_WITH_TIMEOUT(notifyCalls().size(), 2, waitLimitMs);
        QCOMPARE(notifyCalls().at(1).at(1).toUInt(), 1u);

        // Taken off the screen: closed by its id, and no action of it counts.
        notifications.withdraw();
        QTRY_COMPARE_WITH_TIMEOUT(closeCalls().size(), 1, waitLimitMs);
        QVERIFY(
            emitSignal(QStringLiteral("ActionInvoked"), QStringLiteral("us"), {1u, QStringLiteral("stop")}));
        QTest::qWait(200);
        QCOMPARE(invoked.size(), 1);
    }

    void withoutAServerTheFailureIsLogged() {
        LogCapture log;
        DesktopNotifications notifications(bus->connection());
        notifications.notify(QStringLiteral("Still receiving photos"), QString(), actions);
        QTRY_VERIFY_WITH_TIMEOUT(!log.lines().filter(QStringLiteral("Notification not shown")).isEmpty(),
                                 waitLimitMs);
    }

private:
    // A notification server that names `capabilities` (space-separated) in GetCapabilities.
    bool startServer(const QString& capabilities = QStringLiteral("actions body")) {
        QString failure;
        const QString parameters = QStringLiteral("{\"capabilities\": \"%1\"}").arg(capabilities);
        const bool started =
            bus->startService(name, QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("-t"),
                               QStringLiteral("notification_daemon"), QStringLiteral("-p"), parameters},
                              {}, {}, &failure);
        if (!started) {
            qWarning("%s", qPrintable(failure));
        }
        return started;
    }

    QList<QVariantList> notifyCalls() const {
        return MockCalls::recordedCalls(bus->connection(), name, path, QStringLiteral("Notify"));
    }

    QList<QVariantList> closeCalls() const {
        return MockCalls::recordedCalls(bus->connection(), name, path, QStringLiteral("CloseNotification"));
    }

    bool emitSignal(const QString& signal, const QString& signature, const QVariantList& arguments) {
        QVariantList typed = arguments;
        return MockCalls::mockCall(bus->connection(), name, path, QStringLiteral("EmitSignal"),
                                   {name, signal, signature, QVariant::fromValue(typed)})
                   .type() == QDBusMessage::ReplyMessage;
    }

    std::unique_ptr<PrivateBus> bus;
};

QTEST_GUILESS_MAIN(DesktopNotificationsTest)
#include "DesktopNotificationsTest.moc"
