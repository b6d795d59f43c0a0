#include "platform/SystemFirewall.h"

#include "LogCapture.h"
#include "MockCalls.h"
#include "PrivateBus.h"
#include "TempDirectory.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

using Kind = Firewall::State::Kind;
using Failure = Firewall::Failure;
Q_DECLARE_METATYPE(Firewall::State::Kind)

namespace {

const QString firewalldName = QStringLiteral("org.fedoraproject.FirewallD1");
const QString mainPath = QStringLiteral("/org/fedoraproject/FirewallD1");
const QString polkitName = QStringLiteral("org.freedesktop.PolicyKit1");
const QString cablePort = QStringLiteral("enx00e04c");
const QStringList zones{QStringLiteral("public"), QStringLiteral("home"), QStringLiteral("trusted")};
const QStringList bothActions{QStringLiteral("org.fedoraproject.FirewallD1.all"),
                              QStringLiteral("org.fedoraproject.FirewallD1.config")};

} // namespace

// firewalld as a python-dbusmock template of its D-Bus API
// (firewalld_template.py) and polkit from dbusmock's template, on a private
// bus standing for the system bus; ufw as its files in a temporary folder.
class SystemFirewallTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        Log::setJournalEnabled(false);
        system = std::make_unique<PrivateBus>();
        QVERIFY2(!system->address().isEmpty(), qPrintable(system->failure()));
    }

    void cleanup() { system->stopServices(); }

    void cleanupTestCase() { system.reset(); }

    void asksTheZoneOfTheInterface_data() {
        QTest::addColumn<QJsonObject>("bindings");
        QTest::addColumn<QJsonObject>("open");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<Kind>("kind");

        const QJsonObject home{{cablePort, QStringLiteral("home")}};
        const QJsonArray both{QJsonArray{QStringLiteral("2121"), QStringLiteral("tcp")},
                              QJsonArray{QStringLiteral("50000-50100"), QStringLiteral("tcp")}};
        QTest::newRow("bound to home, nothing open") << home << QJsonObject{} << "home" << Kind::blocks;
        QTest::newRow("bound to home, open there")
            << home << QJsonObject{{QStringLiteral("home"), both}} << "home" << Kind::allows;
        QTest::newRow("open in another zone only")
            << home << QJsonObject{{QStringLiteral("public"), both}} << "home" << Kind::blocks;
        QTest::newRow("control port only")
            << home << QJsonObject{{QStringLiteral("home"), QJsonArray{both.at(0)}}} << "home"
            << Kind::blocks;
        QTest::newRow("passive ports over udp only")
            << home
            << QJsonObject{{QStringLiteral("home"),
                            QJsonArray{both.at(0),
                                       QJsonArray{QStringLiteral("50000-50100"), QStringLiteral("udp")}}}}
            << "home" << Kind::blocks;
        QTest::newRow("trusted zone: everything in") << QJsonObject{{cablePort, QStringLiteral("trusted")}}
                                                     << QJsonObject{} << "trusted" << Kind::allows;
        QTest::newRow("unbound: the default zone")
            << QJsonObject{} << QJsonObject{{QStringLiteral("public"), both}} << "public" << Kind::allows;
    }

    void asksTheZoneOfTheInterface() {
        QFETCH(QJsonObject, bindings);
        QFETCH(QJsonObject, open);
        QVERIFY(startFirewalld(bindings, open, {}));
        SystemFirewall firewall(system->connection(), absentUfw());
        const Firewall::State state = inspect(firewall);
        QTEST(state.zone, "zone");
        QTEST(state.kind, "kind");
    }

    void allowOpensBothPortsInThatZoneOnlyNowAndPermanently() {
        // 2121 is open already at runtime: firewalld's ALREADY_ENABLED is no failure.
        QVERIFY(startFirewalld(
            QJsonObject{{cablePort, QStringLiteral("home")}},
            QJsonObject{{QStringLiteral("home"),
                         QJsonArray{QJsonArray{QStringLiteral("2121"), QStringLiteral("tcp")}}}},
            bothActions));
        SystemFirewall firewall(system->connection(), absentUfw());
        QCOMPARE(inspect(firewall).kind, Kind::blocks);

        QCOMPARE(allow(firewall), std::optional<Failure>());
        QCOMPARE(inspect(firewall).kind, Kind::allows);
        for (int index = 0; index < zones.size(); ++index) {
            const bool home = zones.at(index) == QLatin1String("home");
            for (const QString& port : {QStringLiteral("2121"), QStringLiteral("50000-50100")}) {
                QCOMPARE(runtimeOpen(zones.at(index), port), home);
                QCOMPARE(permanentOpen(index, port), home);
            }
        }
        const auto added = MockCalls::recordedCalls(system->connection(), firewalldName, mainPath,
                                                    QStringLiteral("addPort"));
        QCOMPARE(added.size(), 2);
        for (const QVariantList& call : added) {
            QCOMPARE(call.value(0).toString(), QStringLiteral("home"));
            QCOMPARE(call.value(2).toString(), QStringLiteral("tcp"));
            QCOMPARE(call.value(3).toInt(), 0); // no time limit
        }
    }

    void refusalIsReportedAndNothingChanges_data() {
        QTest::addColumn<QStringList>("allowed");
        QTest::newRow("polkit says no") << QStringList{};
        QTest::newRow("the running firewall only, not its configuration") << QStringList{bothActions.at(0)};
    }

    void refusalIsReportedAndNothingChanges() {
        QFETCH(QStringList, allowed);
        QVERIFY(startFirewalld(QJsonObject{{cablePort, QStringLiteral("home")}}, {}, allowed));
        SystemFirewall firewall(system->connection(), absentUfw());
        QCOMPARE(allow(firewall), std::optional(Failure::notAuthorised));
        for (const QString& port : {QStringLiteral("2121"), QStringLiteral("50000-50100")}) {
            QCOMPARE(runtimeOpen(QStringLiteral("home"), port), false);
            QCOMPARE(permanentOpen(1, port), false);
        }
        QCOMPARE(inspect(firewall).kind, Kind::blocks);
    }

    void withoutFirewalldUfwOrNothing_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("configuration");
        QTest::addColumn<Kind>("kind");

        QTest::newRow("ufw enabled") << true << QByteArray("# comment\nENABLED=yes\nLOGLEVEL=low\n")
                                     << Kind::ufw;
        QTest::newRow("ufw enabled, quoted") << true << QByteArray("ENABLED=\"yes\"\n") << Kind::ufw;
        QTest::newRow("ufw disabled") << true << QByteArray("ENABLED=no\n") << Kind::none;
        QTest::newRow("configuration left by a removed ufw")
            << false << QByteArray("ENABLED=yes\n") << Kind::none;
        QTest::newRow("no ufw") << false << QByteArray() << Kind::none;
    }

    void withoutFirewalldUfwOrNothing() {
        QFETCH(bool, installed);
        QFETCH(QByteArray, configuration);
        TempDirectory folder("pellicor-ufw");
        const QString base = QString::fromStdString(folder.path().string());
        SystemFirewall::UfwFiles files{base + QStringLiteral("/ufw"), base + QStringLiteral("/ufw.conf")};
        if (installed) {
            QFile program(files.program);
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.write("#!/bin/sh\nexit 1\n");
            program.close();
            QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        }
        if (!configuration.isNull()) {
            QFile conf(files.configuration);
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write(configuration);
        }
        // Without firewalld on the bus, and without a system bus at all.
        for (const QDBusConnection& bus : {system->connection(), QDBusConnection(QStringLiteral("no bus"))}) {
            SystemFirewall firewall(bus, files);
            QTEST(inspect(firewall).kind, "kind");
        }
        SystemFirewall firewall(system->connection(), files);
        const Firewall::State state = inspect(firewall);
        QCOMPARE(state.command, state.kind == Kind::ufw
                                    ? QStringLiteral("sudo ufw allow in on enx00e04c proto tcp "
                                                     "to any port 2121,50000:50100")
                                    : QString());
    }

private:
    bool startFirewalld(const QJsonObject& bindings, const QJsonObject& open, const QStringList& allowed) {
        const QJsonObject parameters{{QStringLiteral("zones"), QJsonArray::fromStringList(zones)},
                                     {QStringLiteral("default"), QStringLiteral("public")},
                                     {QStringLiteral("interfaces"), bindings},
                                     {QStringLiteral("open"), open}};
        QString failure;
        if (!system->startService(polkitName, QStringLiteral("/usr/bin/python3"),
                                  {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                   QStringLiteral("--system"), QStringLiteral("-t"),
                                   QStringLiteral("polkitd")},
                                  {}, {}, &failure) ||
            !system->startService(
                firewalldName, QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                 QStringLiteral("-t"), QStringLiteral(TESTS_DIR "/platform/firewalld_template.py"),
                 QStringLiteral("-p"),
                 QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact))},
                {}, {}, &failure)) {
            qWarning() << failure;
            return false;
        }
        return MockCalls::mockCall(system->connection(), polkitName,
                                   QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                   QStringLiteral("SetAllowed"), {allowed})
                   .type() == QDBusMessage::ReplyMessage;
    }

    static SystemFirewall::UfwFiles absentUfw() {
        return {QStringLiteral("/nonexistent/ufw"), QStringLiteral("/nonexistent/ufw.conf")};
    }

    bool runtimeOpen(const QString& zone, const QString& port) const {
        QDBusMessage query = QDBusMessage::createMethodCall(
            firewalldName, mainPath, QStringLiteral("org.fedoraproject.FirewallD1.zone"),
            QStringLiteral("queryPort"));
        query << zone << port << QStringLiteral("tcp");
        return system->connection().call(query, QDBus::Block, 10000).arguments().value(0).toBool();
    }

    bool permanentOpen(int zoneIndex, const QString& port) const {
        QDBusMessage query = QDBusMessage::createMethodCall(
            firewalldName, QStringLiteral("/org/fedoraproject/FirewallD1/config/zone/%1").arg(zoneIndex),
            QStringLiteral("org.fedoraproject.FirewallD1.config.zone"), QStringLiteral("queryPort"));
        query << port << QStringLiteral("tcp");
        return system->connection().call(query, QDBus::Block, 10000).arguments().value(0).toBool();
    }

    static Firewall::State inspect(SystemFirewall& firewall) {
        std::optional<Firewall::State> state;
        firewall.inspect(cablePort, {}, [&](Firewall::State answer) { state = answer; });
        if (!QTest::qWaitFor([&] { return state.has_value(); }, 10000)) {
            qWarning("no answer");
            return {Kind::unknown, {}, {}, {}};
        }
        if (state->kind == Kind::unknown) {
            qWarning("%s", qPrintable(state->detail));
        }
        return *state;
    }

    static std::optional<Failure> allow(SystemFirewall& firewall) {
        std::optional<Firewall::Outcome> outcome;
        firewall.allow(cablePort, {}, [&](Firewall::Outcome answer) { outcome = answer; });
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 10000)) {
            qWarning("no answer");
            return Failure::noAnswer;
        }
        if (outcome->failure) {
            qInfo("%s", qPrintable(outcome->detail));
        }
        return outcome->failure;
    }

    std::unique_ptr<PrivateBus> system;
};

QTEST_GUILESS_MAIN(SystemFirewallTest)

#include "SystemFirewallTest.moc"
