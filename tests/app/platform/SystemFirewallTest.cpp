/*
 * Drives SystemFirewall against firewalld and polkit mocks started on a private bus, and against
 * ufw files written to a temporary folder, checking what inspect reports and what allow really
 * changes. Each test starts its services through startFirewalld, which launches polkit before
 * firewalld, and cleanup stops them so the next test starts from nothing. The inspect and allow
 * helpers turn the callback API into plain return values by turning the event loop until the
 * callback has run. openPorts, runtimeOpen, permanentOpen and authentications then read the mocks'
 * state back over the bus to confirm the effect.
 */
#include "app/platform/SystemFirewall.h"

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
// Registered so the QTest data columns, QFETCH and QTEST can carry the kind and the optional
// failure as QVariant values.
Q_DECLARE_METATYPE(Firewall::State::Kind)
Q_DECLARE_METATYPE(std::optional<Firewall::Failure>)

namespace {

const QString firewalldName = QStringLiteral("org.fedoraproject.FirewallD1");
const QString mainPath = QStringLiteral("/org/fedoraproject/FirewallD1");
const QString polkitName = QStringLiteral("org.freedesktop.PolicyKit1");
const QString cablePort = QStringLiteral("enx00e04c");
// Three numbers passed to inspect and allow; the expectations read them as port 2121 plus the
// range 50000 to 50100 (firewalld's "50000-50100", ufw's "50000:50100"), never as three separate
// ports.
const Firewall::Ports cameraPorts{2121, 50000, 50100};
// Order matters: permanentOpen takes an index into this list, and index 1 is "home", which the
// refusal test relies on.
const QStringList zones{QStringLiteral("public"), QStringLiteral("home"), QStringLiteral("trusted")};
const QString infoAction = QStringLiteral("org.fedoraproject.FirewallD1.info");
const QString configInfoAction = QStringLiteral("org.fedoraproject.FirewallD1.config.info");
const QString configAction = QStringLiteral("org.fedoraproject.FirewallD1.config");
// Used only in the refusal rows, to show that granting "all" does not stand in for "config".
const QString allAction = QStringLiteral("org.fedoraproject.FirewallD1.all");

// Local polkit rules (as an administrator would put in /etc/polkit-1/rules.d).
QJsonObject rules(std::initializer_list<std::pair<QString, QString>> answers) {
    // Each pair becomes one key, action name to answer; a repeated action keeps its last answer,
    // since QJsonObject::insert replaces an existing key.
    QJsonObject rules;
    for (const auto& [action, answer] : answers) {
        rules.insert(action, answer);
    }
    return rules;
}

// Where the administrator lets users read the firewall and change it.
const QJsonObject readAndChange =
    rules({{configInfoAction, QStringLiteral("yes")}, {configAction, QStringLiteral("yes")}});

} // namespace

// firewalld as a python-dbusmock template of its D-Bus API
// (firewalld_template.py: firewalld's own polkit actions and refusals) and
// polkit deciding by the installed policies (polkitd_template.py), on a
// private bus standing for the system bus; ufw as its files in a temporary
// folder.
class SystemFirewallTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One private bus serves the whole run; an empty address means it did not start, and failure()
    // says why.
    void initTestCase() {
        Log::configure({.journal = false});
        system = std::make_unique<PrivateBus>();
        QVERIFY2(!system->address().isEmpty(), qPrintable(system->failure()));
    }

    // Stopping the mocks after every test keeps one test's zones, open ports and polkit rules from
    // leaking into the next.
    void cleanup() { system->stopServices(); }

    void cleanupTestCase() { system.reset(); }

    // bindings maps interface to zone; open maps zone to a list of [port, protocol] pairs; zone
    // and kind are what inspect must report.
    void asksTheZoneOfTheInterface_data() {
        QTest::addColumn<QJsonObject>("bindings");
        QTest::addColumn<QJsonObject>("open");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<Kind>("kind");

        const QJsonObject home{{cablePort, QStringLiteral("home")}};
        // Both ports as firewalld lists them, each over tcp; the rows below take parts of this to
        // show that anything less than both over tcp still blocks.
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
        // With no binding the interface falls in the default zone, which startFirewalld always
        // sets to public.
        QTest::newRow("unbound: the default zone")
            << QJsonObject{} << QJsonObject{{QStringLiteral("public"), both}} << "public" << Kind::allows;
    }

    void asksTheZoneOfTheInterface() {
        QFETCH(QJsonObject, bindings);
        QFETCH(QJsonObject, open);
        // readAndChange lets the firewall be read, so kind reflects the open ports instead of
        // needsAdministrator.
        QVERIFY(startFirewalld(bindings, open, readAndChange));
        // The ufw paths never exist, so ufw plays no part in these results.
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
            readAndChange));
        SystemFirewall firewall(system->connection(), absentUfw());
        // Only 2121 is open at the start; without the passive range the camera is still blocked.
        QCOMPARE(inspect(firewall).kind, Kind::blocks);

        // An empty optional means allow reported no failure.
        QCOMPARE(allow(firewall), std::optional<Failure>());
        QCOMPARE(inspect(firewall).kind, Kind::allows);
        // Every zone is checked in both configurations: home must hold both ports at runtime and
        // permanently, public and trusted neither.
        for (int index = 0; index < zones.size(); ++index) {
            const bool home = zones.at(index) == QLatin1String("home");
            for (const QString& port : {QStringLiteral("2121"), QStringLiteral("50000-50100")}) {
                QCOMPARE(runtimeOpen(zones.at(index), port), home);
                QCOMPARE(permanentOpen(index, port), home);
            }
        }
        // Exactly two addPort calls, one per port, show that the port already open at runtime was
        // still requested and its ALREADY_ENABLED answer accepted; argument 1 (the port) is not
        // checked here.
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
        QTest::addColumn<QJsonObject>("rules");
        // In both rows reading is allowed, so inspect succeeds and only the change itself is
        // refused.
        QTest::newRow("polkit says no")
            << rules({{configInfoAction, QStringLiteral("yes")}, {configAction, QStringLiteral("no")}});
        // Even its runtime addPort asks about "config".
        QTest::newRow("'all' allowed, 'config' not") << rules({{configInfoAction, QStringLiteral("yes")},
                                                               {allAction, QStringLiteral("yes")},
                                                               {configAction, QStringLiteral("no")}});
    }

    void refusalIsReportedAndNothingChanges() {
        QFETCH(QJsonObject, rules);
        // No ports open at the start, so anything open afterwards would have come from allow.
        QVERIFY(startFirewalld(QJsonObject{{cablePort, QStringLiteral("home")}}, {}, rules));
        SystemFirewall firewall(system->connection(), absentUfw());
        QCOMPARE(allow(firewall), std::optional(Failure::notAuthorised));
        for (const QString& port : {QStringLiteral("2121"), QStringLiteral("50000-50100")}) {
            QCOMPARE(runtimeOpen(QStringLiteral("home"), port), false);
            // Index 1 of zones is "home".
            QCOMPARE(permanentOpen(1, port), false);
        }
        // Still blocks rather than needsAdministrator, since the rules let the firewall be read.
        QCOMPARE(inspect(firewall).kind, Kind::blocks);
    }

    // Debian's policy: reading firewalld's zones and ports (config.info)
    // and changing them (config) are for administrators only (auth_admin_keep).
    void unreadableFirewall_data() {
        // agent is what the authentication agent does when polkit asks ("authenticates",
        // "dismisses" or "none"); asked lists the actions the user was prompted for; after is the
        // kind inspect reports once allow has finished.
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<std::optional<Failure>>("failure");
        QTest::addColumn<Kind>("after");

        // One prompt for config covers the later reads too: asked holds a single action, yet the
        // state afterwards is allows, not needsAdministrator.
        QTest::newRow("the desktop asks once, the user authenticates")
            << "authenticates" << QStringList{configAction} << std::optional<Failure>() << Kind::allows;
        QTest::newRow("the user cancels the password dialog")
            << "dismisses" << QStringList{configAction} << std::optional(Failure::notAuthorised)
            << Kind::needsAdministrator;
        // With no agent polkit has nobody to ask, so no prompt is recorded and allow fails exactly
        // as when the user cancels.
        QTest::newRow("no authentication agent")
            << "none" << QStringList{} << std::optional(Failure::notAuthorised) << Kind::needsAdministrator;
    }

    void unreadableFirewall() {
        QFETCH(QString, agent);
        QFETCH(QStringList, asked);
        QFETCH(std::optional<Failure>, failure);
        // Empty local rules, so the installed policies alone decide, with the row's agent
        // answering any prompt.
        QVERIFY(startFirewalld(QJsonObject{{cablePort, QStringLiteral("home")}}, {}, {}, agent));
        SystemFirewall firewall(system->connection(), absentUfw());

        // Running but unreadable: said so, and nobody was asked anything.
        const Firewall::State state = inspect(firewall);
        QCOMPARE(state.kind, Kind::needsAdministrator);
        // canAsk tells the caller that authenticating could still unlock the firewall.
        QVERIFY(state.canAsk);
        QCOMPARE(authentications(), QStringList());

        QCOMPARE(allow(firewall), failure);
        QCOMPARE(authentications(), asked);
        QTEST(inspect(firewall).kind, "after");
        const QStringList both{QStringLiteral("2121/tcp"), QStringLiteral("50000-50100/tcp")};
        // On failure nothing is open in home at runtime; on success both ports are.
        QCOMPARE(openPorts(QStringLiteral("home"), false), failure ? QStringList() : both);
        // The permanent configuration matches the runtime one in every row, so allow never changes
        // only one of them.
        QCOMPARE(openPorts(QStringLiteral("home"), true), openPorts(QStringLiteral("home"), false));
        // Reading again asked nothing more.
        QCOMPARE(authentications(), asked);
    }

    void withoutFirewalldUfwOrNothing_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("configuration");
        QTest::addColumn<Kind>("kind");

        // Comments and other keys around ENABLED are ignored; only ENABLED=yes counts.
        QTest::newRow("ufw enabled") << true << QByteArray("# comment\nENABLED=yes\nLOGLEVEL=low\n")
                                     << Kind::ufw;
        QTest::newRow("ufw enabled, quoted") << true << QByteArray("ENABLED=\"yes\"\n") << Kind::ufw;
        QTest::newRow("ufw disabled") << true << QByteArray("ENABLED=no\n") << Kind::none;
        // A configuration that says enabled is not enough: without the program file the kind is
        // none.
        QTest::newRow("configuration left by a removed ufw")
            << false << QByteArray("ENABLED=yes\n") << Kind::none;
        // A null QByteArray, unlike an empty one, makes the test write no configuration file at
        // all.
        QTest::newRow("no ufw") << false << QByteArray() << Kind::none;
    }

    void withoutFirewalldUfwOrNothing() {
        QFETCH(bool, installed);
        QFETCH(QByteArray, configuration);
        TempDirectory folder("pellicor-ufw");
        const QString base = QString::fromStdString(folder.path().string());
        SystemFirewall::UfwFiles files{base + QStringLiteral("/ufw"), base + QStringLiteral("/ufw.conf")};
        // The program only has to exist with owner read and execute bits; its script just exits
        // with status 1.
        if (installed) {
            QFile program(files.program);
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.write("#!/bin/sh\nexit 1\n");
            program.close();
            QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        }
        // isNull, not isEmpty, tells the "no ufw" row apart from an empty file.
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
        // The ufw command names the interface and joins the control port and the range (written
        // low:high) with a comma; any other kind carries no command.
        QCOMPARE(state.command, state.kind == Kind::ufw
                                    ? QStringLiteral("sudo ufw allow in on enx00e04c proto tcp "
                                                     "to any port 2121,50000:50100")
                                    : QString());
    }

private:
    // firewalld, and polkit with the installed policies, these local rules
    // and an authentication agent that does `agent` when it asks.
    bool startFirewalld(const QJsonObject& bindings, const QJsonObject& open, const QJsonObject& rules,
                        const QString& agent = QStringLiteral("none")) {
        // Handed to the firewalld template as compact JSON through -p: the zone list, public as
        // the default zone, interface bindings and ports open per zone.
        const QJsonObject parameters{{QStringLiteral("zones"), QJsonArray::fromStringList(zones)},
                                     {QStringLiteral("default"), QStringLiteral("public")},
                                     {QStringLiteral("interfaces"), bindings},
                                     {QStringLiteral("open"), open}};
        // The polkit template's parameters: local rules per action and what the agent does when a
        // prompt is shown.
        const QJsonObject authority{{QStringLiteral("rules"), rules}, {QStringLiteral("agent"), agent}};
        QString failure;
        // polkit is started before firewalld; the || stops at the first service that fails to
        // start, leaving its reason in failure for the warning below.
        if (!system->startService(
                polkitName, QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                 QStringLiteral("-t"), QStringLiteral(TESTS_DIR "/platform/polkitd_template.py"),
                 QStringLiteral("-p"),
                 QString::fromUtf8(QJsonDocument(authority).toJson(QJsonDocument::Compact))},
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
        return true;
    }

    // The actions the user was asked to authenticate for.
    QStringList authentications() const {
        // Asks the polkit mock which actions it has prompted for so far; the list is the reply's
        // first argument, empty if none.
        return MockCalls::mockCall(system->connection(), polkitName,
                                   QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                   QStringLiteral("GetAuthentications"), {})
            .arguments()
            .value(0)
            .toStringList();
    }

    // Returns "port/protocol" strings such as "2121/tcp" for the zone, from the permanent
    // configuration when permanent is true, otherwise from runtime.
    QStringList openPorts(const QString& zone, bool permanent) const {
        return MockCalls::mockCall(system->connection(), firewalldName, mainPath, QStringLiteral("OpenPorts"),
                                   {zone, permanent})
            .arguments()
            .value(0)
            .toStringList();
    }

    // Paths under /nonexistent, so neither the program nor its configuration can be found.
    static SystemFirewall::UfwFiles absentUfw() {
        return {QStringLiteral("/nonexistent/ufw"), QStringLiteral("/nonexistent/ufw.conf")};
    }

    bool runtimeOpen(const QString& zone, const QString& port) const {
        return openPorts(zone, false).contains(port + QStringLiteral("/tcp"));
    }

    bool permanentOpen(int zoneIndex, const QString& port) const {
        return openPorts(zones.at(zoneIndex), true).contains(port + QStringLiteral("/tcp"));
    }

    // Waits up to 10 s in the event loop for the callback; on timeout it returns an unknown state
    // that cannot ask, and an unknown answer has its detail logged so a failing comparison shows
    // why.
    static Firewall::State inspect(SystemFirewall& firewall) {
        std::optional<Firewall::State> state;
        firewall.inspect(cablePort, cameraPorts, [&](Firewall::State answer) { state = answer; });
        if (!QTest::qWaitFor([&] { return state.has_value(); }, 10000)) {
            qWarning("no answer");
            return {Kind::unknown, false, {}, {}, {}};
        }
        if (state->kind == Kind::unknown) {
            qWarning("%s", qPrintable(state->detail));
        }
        return *state;
    }

    // Same wait as inspect; a timeout becomes Failure::noAnswer so a test expecting success or
    // notAuthorised still fails, and any failure's detail is logged.
    static std::optional<Failure> allow(SystemFirewall& firewall) {
        std::optional<Firewall::Outcome> outcome;
        firewall.allow(cablePort, cameraPorts, [&](Firewall::Outcome answer) { outcome = answer; });
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 10000)) {
            qWarning("no answer");
            return Failure::noAnswer;
        }
        if (outcome->failure) {
            qInfo("%s", qPrintable(outcome->detail));
        }
        return outcome->failure;
    }

    // The private bus standing for the system bus, shared by all tests and destroyed in
    // cleanupTestCase.
    std::unique_ptr<PrivateBus> system;
};

QTEST_GUILESS_MAIN(SystemFirewallTest)

#include "SystemFirewallTest.moc"
