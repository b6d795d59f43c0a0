// The computer's half of the set-up against the real daemons of this
// system (polkitd, firewalld, NetworkManager), as a user who is not root:
// each case runs system-daemons.sh, which starts them in namespaces and on a
// system bus of its own and runs one function of this program again as
// "nobody"; that function makes the application's calls and checks their
// answers, and the script then prints root's view of what changed.

#include "app/platform/NetworkManagerProfiles.h"
#include "app/platform/SystemFirewall.h"

#include "ChildRun.h"
#include "core/Log.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QXmlStreamReader>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <optional>
#include <unistd.h>

using Kind = Firewall::State::Kind;
using Failure = NetworkProfiles::Failure;

namespace {

const QString script = QStringLiteral(TESTS_DIR "/platform/system-daemons.sh");
const QString port = QStringLiteral("cam0");
const QString profileName = QString::fromLatin1(NetworkProfiles::profileName);
// Each daemon comes up in seconds; the whole case ends in this time.
constexpr int caseLimitMs = 120000;

// polkit rules that give "nobody" what NetworkManager's own policy gives a
// user in an active desktop session (allow_active "yes"), read from the
// installed policy: the user here has no session, so the defaults alone
// would refuse every change.
QByteArray desktopUserRules() {
    QFile policy(QStringLiteral("/usr/share/polkit-1/actions/org.freedesktop.NetworkManager.policy"));
    QStringList granted;
    if (policy.open(QIODevice::ReadOnly)) {
        QXmlStreamReader xml(&policy);
        QString action;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("action")) {
                action = xml.attributes().value(QLatin1String("id")).toString();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("allow_active") &&
                       xml.readElementText().trimmed() == QLatin1String("yes")) {
                granted.append(QStringLiteral("\"%1\"").arg(action));
            }
        }
    }
    return QStringLiteral("polkit.addRule(function(action, subject) {\n"
                          "  if (subject.user == \"nobody\" && [%1].indexOf(action.id) >= 0) {\n"
                          "    return polkit.Result.YES;\n"
                          "  }\n"
                          "});\n")
        .arg(granted.join(QStringLiteral(", ")))
        .toUtf8();
}

// An administrator's rule that lets "nobody" read and change the firewall.
const QByteArray firewallRules = "polkit.addRule(function(action, subject) {\n"
                                 "  if (subject.user == \"nobody\" &&\n"
                                 "      (action.id == \"org.fedoraproject.FirewallD1.config\" ||\n"
                                 "       action.id == \"org.fedoraproject.FirewallD1.config.info\")) {\n"
                                 "    return polkit.Result.YES;\n"
                                 "  }\n"
                                 "});\n";

Firewall::State inspect(SystemFirewall& firewall) {
    std::optional<Firewall::State> state;
    firewall.inspect(port, Firewall::Ports{2121, 50000, 50100},
                     [&](Firewall::State answer) { state = answer; });
    if (!QTest::qWaitFor([&] { return state.has_value(); }, 30000)) {
        qWarning("no answer");
        return {Kind::unknown, false, {}, {}, {}};
    }
    return *state;
}

std::optional<Firewall::Failure> allow(SystemFirewall& firewall) {
    std::optional<Firewall::Outcome> outcome;
    firewall.allow(port, Firewall::Ports{2121, 50000, 50100},
                   [&](Firewall::Outcome answer) { outcome = answer; });
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 30000)) {
        qWarning("no answer");
        return Firewall::Failure::noAnswer;
    }
    if (outcome->failure) {
        qInfo("%s", qPrintable(outcome->detail));
    }
    return outcome->failure;
}

NetworkProfiles::Port inspect(NetworkManagerProfiles& profiles) {
    std::optional<NetworkProfiles::Port> found;
    profiles.inspect(port, [&](NetworkProfiles::Port answer) { found = answer; });
    if (!QTest::qWaitFor([&] { return found.has_value(); }, 30000)) {
        qWarning("no answer");
    }
    return found.value_or(NetworkProfiles::Port{});
}

bool portHas(const char* address) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return false;
    }
    bool found = false;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            port == QLatin1String(entry->ifa_name)) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                        sizeof text);
            found = found || QLatin1String(text) == QLatin1String(address);
        }
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace

class RealSystemDaemonsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        Log::configure({.journal = false});
        if (ChildRun::inChild()) {
            QVERIFY(::geteuid() != 0);
            return;
        }
        if (::geteuid() != 0) {
            QSKIP("needs root to make namespaces");
        }
        for (const char* program : {"/usr/sbin/firewalld", "/usr/sbin/NetworkManager",
                                    "/usr/lib/polkit-1/polkitd", "/usr/bin/unshare", "/usr/bin/setpriv"}) {
            QVERIFY2(QFile::exists(QString::fromLatin1(program)), program);
        }
    }

    // Debian's policy: firewalld's zones and ports are for administrators.
    // Nothing asks the user while reading; with no agent to ask, the click
    // is refused and nothing changes.
    void firewallForAdministratorsOnly() {
        if (ChildRun::inChild()) {
            SystemFirewall firewall(QDBusConnection::systemBus());
            const Firewall::State state = inspect(firewall);
            QCOMPARE(state.kind, Kind::needsAdministrator);
            QVERIFY(state.canAsk);
            QCOMPARE(allow(firewall), std::optional(Firewall::Failure::notAuthorised));
            QCOMPARE(inspect(firewall).kind, Kind::needsAdministrator);
            return;
        }
        const QStringList root = run({QStringLiteral("--polkit"), QStringLiteral("--firewalld")});
        QCOMPARE(root, (QStringList{
                           "runtime home: ", "permanent home: ", "runtime public: ", "permanent public: "}));
    }

    // Where an administrator lets the user change the firewall, the click
    // opens both ports in the port's zone only, now and permanently.
    void firewallOpenedByTheUser() {
        if (ChildRun::inChild()) {
            SystemFirewall firewall(QDBusConnection::systemBus());
            QCOMPARE(inspect(firewall).kind, Kind::blocks);
            QCOMPARE(allow(firewall), std::optional<Firewall::Failure>());
            const Firewall::State state = inspect(firewall);
            QCOMPARE(state.kind, Kind::allows);
            QCOMPARE(state.zone, QStringLiteral("home"));
            return;
        }
        const QStringList root =
            run({QStringLiteral("--polkit"), QStringLiteral("--firewalld"), QStringLiteral("--rules")},
                firewallRules);
        QCOMPARE(root, (QStringList{"runtime home: 2121/tcp 50000-50100/tcp",
                                    "permanent home: 2121/tcp 50000-50100/tcp",
                                    "runtime public: ", "permanent public: "}));
    }

    // Without polkit firewalld answers root only: no button that would fail.
    void firewallWithoutPolkit() {
        if (ChildRun::inChild()) {
            SystemFirewall firewall(QDBusConnection::systemBus());
            const Firewall::State state = inspect(firewall);
            QCOMPARE(state.kind, Kind::needsAdministrator);
            QVERIFY(!state.canAsk);
            return;
        }
        run({QStringLiteral("--firewalld")});
    }

    // root's own private camera profile is active on the port: this user
    // sees it as another user's, is offered nothing, and adds no duplicate.
    void anotherUsersProfileHoldsThePort() {
        if (ChildRun::inChild()) {
            NetworkManagerProfiles profiles(QDBusConnection::systemBus());
            const NetworkProfiles::Port found = inspect(profiles);
            QVERIFY(found.manageable);
            QVERIFY(!found.profileExists);
            QCOMPARE(found.othersProfile, std::optional(profileName));

            std::optional<NetworkProfiles::Outcome> outcome;
            profiles.setUp(port, [&](NetworkProfiles::Outcome answer) { outcome = answer; });
            QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
            QCOMPARE(outcome->failure, std::optional(Failure::othersProfile));
            QCOMPARE(outcome->detail, profileName);

            std::optional<NetworkProfiles::Outcome> removed;
            profiles.remove([&](NetworkProfiles::Outcome answer) { removed = answer; });
            QTRY_VERIFY_WITH_TIMEOUT(removed.has_value(), 30000);
            QCOMPARE(removed->failure, std::optional<Failure>());
            QCOMPARE(removed->removed, 0);
            return;
        }
        const QStringList root = run(
            {QStringLiteral("--polkit"), QStringLiteral("--networkmanager"), QStringLiteral("--before"),
             QStringLiteral("nmcli connection add type ethernet ifname cam0 con-name '%1' ipv4.method manual "
                            "ipv4.addresses 10.1.0.1/24 connection.permissions user:root && "
                            "nmcli --wait 20 connection up '%1'")
                 .arg(profileName),
             QStringLiteral("--rules")},
            desktopUserRules());
        QCOMPARE(root, (QStringList{"profile: " + profileName, "address: 10.1.0.1/24"}));
    }

    // No cable: the profile is taken and the port waits; "Done" comes once
    // the cable is in and the port has its address.
    void withoutTheCableThePortWaits() {
        if (ChildRun::inChild()) {
            NetworkManagerProfiles profiles(QDBusConnection::systemBus());
            QVERIFY(inspect(profiles).manageable);
            QList<NetworkProfiles::Outcome> answers;
            profiles.setUp(port, [&](NetworkProfiles::Outcome answer) { answers.append(answer); });
            QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 30000);
            QVERIFY2(answers.constFirst().waiting, qPrintable(answers.constFirst().detail));
            QCOMPARE(inspect(profiles).ours, NetworkProfiles::Activation::waiting);
            QTest::qWait(500);
            QCOMPARE(answers.size(), 1);

            QFile plug(QStringLiteral("/run/pellicor-test/plug-in"));
            QVERIFY(plug.open(QIODevice::WriteOnly));
            plug.close();
            QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 30000);
            QCOMPARE(answers.constLast().failure, std::optional<Failure>());
            QVERIFY(!answers.constLast().waiting);
            QVERIFY(portHas(NetworkProfiles::portAddress));
            QCOMPARE(inspect(profiles).ours, NetworkProfiles::Activation::active);
            return;
        }
        const QStringList root = run({QStringLiteral("--polkit"), QStringLiteral("--networkmanager"),
                                      QStringLiteral("--cable-out"), QStringLiteral("--rules")},
                                     desktopUserRules());
        QCOMPARE(root, (QStringList{"profile: " + profileName, "address: 10.1.0.1/24"}));
    }

private:
    // Runs this function again as "nobody" inside system-daemons.sh with
    // `options` (a trailing "--rules" takes `rules` as the file); returns
    // root's view printed after it, without the "root: " prefix.
    QStringList run(QStringList options, const QByteArray& rules = {}) {
        QTemporaryFile rulesFile;
        if (!options.isEmpty() && options.constLast() == QLatin1String("--rules")) {
            if (!rulesFile.open()) {
                QTest::qFail("no rules file", __FILE__, __LINE__);
                return {};
            }
            rulesFile.write(rules);
            rulesFile.flush();
            options.append(rulesFile.fileName());
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(script,
                    options + QStringList{QStringLiteral("nobody"), QStringLiteral("/usr/bin/env"),
                                          QString::fromLatin1(ChildRun::marker) + QStringLiteral("=1"),
                                          QCoreApplication::applicationFilePath(),
                                          QString::fromLatin1(QTest::currentTestFunction())});
        const bool finished = child.waitForFinished(caseLimitMs);
        if (!finished) {
            child.kill();
            child.waitForFinished(3000);
        }
        const QString output = QString::fromUtf8(child.readAll());
        if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            QTest::qFail(qPrintable(QStringLiteral("as nobody, with the daemons:\n") + output), __FILE__,
                         __LINE__);
            return {};
        }
        QStringList root;
        for (const QString& line : output.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("root: "))) {
                root.append(line.mid(6));
            }
        }
        return root;
    }

    // This program, where "nobody" may run it (the build folder may be in a
    // home folder nobody else may enter).
    QString copyForNobody() {
        if (!copyFolder) {
            copyFolder.emplace();
        }
        if (!copyFolder->isValid()) {
            return {};
        }
        const QString copy = copyFolder->path() + QStringLiteral("/RealSystemDaemonsTest");
        const auto readAndRun = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        if (!QFile::exists(copy) && (!QFile::copy(QCoreApplication::applicationFilePath(), copy) ||
                                     !QFile::setPermissions(copy, readAndRun) ||
                                     !QFile::setPermissions(copyFolder->path(), readAndRun))) {
            return {};
        }
        return copy;
    }

    std::optional<QTemporaryDir> copyFolder;
};

QTEST_GUILESS_MAIN(RealSystemDaemonsTest)

#include "RealSystemDaemonsTest.moc"
