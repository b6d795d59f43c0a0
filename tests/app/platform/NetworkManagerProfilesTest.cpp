/*
 * Checks NetworkManagerProfiles against python-dbusmock's networkmanager and polkitd templates on
 * a private bus that stands for the system bus. startServices launches both and sets the allowed
 * polkit actions. It also replaces AddConnection and ActivateConnection with Python that asks
 * polkit as the daemon does and refuses while a hidden profile holds the device. Methods on
 * org.pellicor.Test let a case change an active connection's state and hide profiles.
 * NetworkManagerProfiles answers through callbacks, so the static helpers setUp, inspect and
 * wifiNetwork spin the event loop up to 10 s for the answer; the cases then read profiles and
 * recorded calls back over D-Bus to check exact settings.
 */
#include "app/platform/NetworkManagerProfiles.h"

#include "LogCapture.h"
#include "MockCalls.h"
#include "PrivateBus.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTest>

#include <memory>

using Settings = QMap<QString, QVariantMap>;
using Failure = NetworkProfiles::Failure;
// Lets std::optional<Failure> be a QTest data column and a QTEST value.
Q_DECLARE_METATYPE(std::optional<NetworkProfiles::Failure>)

namespace {

const QString nmName = QStringLiteral("org.freedesktop.NetworkManager");
const QString nmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString settingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString settingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString connectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString polkitName = QStringLiteral("org.freedesktop.PolicyKit1");
const QString polkitPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
// The interface name of the Ethernet device most cases add, and the port handed to setUp and
// inspect.
const QString cablePort = QStringLiteral("enx00e04c");
// The user the profiles are made for, giving the expected permission "user:photographer:".
const QString user = QStringLiteral("photographer");
// The polkit action ActivateConnection's replacement asks for; without it activation is refused.
const QString networkControl = QStringLiteral("org.freedesktop.NetworkManager.network-control");

// NetworkManager's device states.
constexpr int unavailable = 20;
// Device states passed to AddEthernetDevice.
constexpr int disconnected = 30;
constexpr int activated = 100;

// NetworkManager's answers to a user who is not root, as the installed
// NetworkManager 1.42 gives them (error names from libnm's nm-errors.h,
// texts from the daemon): the template keeps no polkit rules of its own, so
// as NetworkManager does, adding a profile asks polkit for "modify.own"
// when the profile belongs to users and "modify.system" otherwise.
const QString addConnectionAsksPolkit = QStringLiteral(
    "perms = args[0]['connection'].get('permissions', [])\n"
    "action = 'org.freedesktop.NetworkManager.settings.modify.' + ('own' if perms else 'system')\n"
    "if not objects['/org/freedesktop/NetworkManager'].authorized(action):\n"
    "    raise dbus.exceptions.DBusException('Insufficient privileges',\n"
    "        name='org.freedesktop.NetworkManager.Settings.PermissionDenied')\n"
    "ret = self.SettingsAddConnection(args[0])\n");
// Activating asks polkit for "network-control", is refused while another
// user's private profile is active on the device, and on a device without
// carrier is accepted and waits (state activating) until the cable comes.
const QString activationAsNetworkManager = QStringLiteral(
    "if not self.authorized('org.freedesktop.NetworkManager.network-control'):\n"
    "    raise dbus.exceptions.DBusException('Not authorized to control networking.',\n"
    "        name='org.freedesktop.NetworkManager.PermissionDenied')\n"
    "device = objects[args[1]]\n"
    "held = device.Get('org.freedesktop.NetworkManager.Device', 'ActiveConnection')\n"
    "if held != '/' and objects[held].Get('org.freedesktop.NetworkManager.Connection.Active', 'Connection') "
    "in self.hidden:\n"
    "    raise dbus.exceptions.DBusException('Private connection already active on the device: uid 1000 has "
    "no permission to perform this operation', name='org.freedesktop.NetworkManager.PermissionDenied')\n"
    "ret = self.activate_connection(self, args[0], args[1], args[2])\n"
    "if not device.Get('org.freedesktop.NetworkManager.Device.Wired', 'Carrier'):\n"
    "    objects[ret].props['org.freedesktop.NetworkManager.Connection.Active']['State'] = dbus.UInt32(1)\n");
// Run once through Prepare on the NetworkManager object. It defines self.authorized, which asks
// the polkit mock about an action, and self.hidden, the set of other users' profile paths. The
// AddConnection replacement lives on the Settings object and reaches it through
// objects['/org/freedesktop/NetworkManager']. The activation replacement and Hide use it through
// self.
const QString authorizedHelper = QStringLiteral(
    "def authorized(action):\n"
    "    pk = dbus.SystemBus().get_object('org.freedesktop.PolicyKit1', "
    "'/org/freedesktop/PolicyKit1/Authority')\n"
    "    answer = pk.CheckAuthorization(('system-bus-name', {'name': dbus.String(':1.0', "
    "variant_level=1)}),\n"
    "        action, dbus.Dictionary({}, signature='ss'), dbus.UInt32(1), '',\n"
    "        dbus_interface='org.freedesktop.PolicyKit1.Authority', signature='(sa{sv})sa{ss}us')\n"
    "    return bool(answer[0])\n"
    "self.authorized = authorized\n"
    "self.hidden = set()\n");
// The test's own levers on the double.
const QString testInterface = QStringLiteral("org.pellicor.Test");
// The active connection on a device changes state, with a reason, as NetworkManager signals it.
const QString changeActiveState = QStringLiteral(
    "active = objects[args[0]].Get('org.freedesktop.NetworkManager.Device', 'ActiveConnection')\n"
    "objects[active].props['org.freedesktop.NetworkManager.Connection.Active']['State'] = "
    "dbus.UInt32(args[1])\n"
    "objects[active].EmitSignal('org.freedesktop.NetworkManager.Connection.Active', 'StateChanged', 'uu',\n"
    "    [dbus.UInt32(args[1]), dbus.UInt32(args[2])])\n");
// Another user's profile: listed, its settings hidden.
const QString hideProfile = QStringLiteral("self.hidden.add(args[0])\n");
// Installed as GetSettings of another user's profile: it stays in ListConnections, but reading its
// settings raises PermissionDenied.
const QString hiddenSettings = QStringLiteral(
    "raise dbus.exceptions.DBusException('uid 1000 has no permission to perform this operation',\n"
    "    name='org.freedesktop.NetworkManager.Settings.PermissionDenied')\n");

// NMActiveConnectionState and NMActiveConnectionStateReason.
constexpr uint activeActivated = 2;
// Used as ChangeActiveState values in withoutTheCableItWaits, as the names say.
constexpr uint activeDeactivated = 4;
constexpr uint reasonIpConfigInvalid = 5;

} // namespace

// NetworkManager and polkit from python-dbusmock's templates on a private
// bus standing for the system bus.
class NetworkManagerProfilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Logging without the journal, matching the other platform tests.
    void initTestCase() {
        Log::configure({.journal = false});
        // Registering these lets Settings be sent in AddConnection and lets qdbus_cast read
        // GetSettings and address-data.
        qDBusRegisterMetaType<Settings>();
        qDBusRegisterMetaType<QList<QVariantMap>>();
        // An empty address means the bus did not start; failure() explains why.
        system = std::make_unique<PrivateBus>();
        QVERIFY2(!system->address().isEmpty(), qPrintable(system->failure()));
    }

    // Each case starts on an empty NetworkManager with no devices or profiles, and sets up its
    // own.
    void cleanup() { system->stopServices(); }

    void cleanupTestCase() { system.reset(); }

    void createsTheProfileWithExactlyTheSettingsAndActivatesIt() {
        // Only adding one's own profile and activating are allowed.
        QVERIFY(startServices(
            {QStringLiteral("org.freedesktop.NetworkManager.settings.modify.own"), networkControl}));
        const QString device = addEthernet(QStringLiteral("cable"), cablePort, disconnected);
        NetworkManagerProfiles profiles(system->connection(), user);

        // An empty optional means success, after any answers marked as waiting.
        QCOMPARE(setUp(profiles, cablePort), std::optional<Failure>());
        const QStringList connections = listConnections();
        QCOMPARE(connections.size(), 1);
        const Settings settings = settingsOf(connections.constFirst());

        // Every field is read back from the mock, so these are exactly the settings
        // NetworkManagerProfiles sent.
        const QVariantMap connection = settings.value(QStringLiteral("connection"));
        QCOMPARE(connection.value(QStringLiteral("id")).toString(),
                 QStringLiteral("Camera (Pellicor FTP Server)"));
        QCOMPARE(connection.value(QStringLiteral("type")).toString(), QStringLiteral("802-3-ethernet"));
        QCOMPARE(connection.value(QStringLiteral("interface-name")).toString(), cablePort);
        // The permission that ties the profile to the user, and the reason addConnectionAsksPolkit
        // asks for modify.own.
        QCOMPARE(qdbus_cast<QStringList>(connection.value(QStringLiteral("permissions"))),
                 QStringList{QStringLiteral("user:photographer:")});
        // The uuid is generated, so only its presence is checked.
        QVERIFY(!connection.value(QStringLiteral("uuid")).toString().isEmpty());

        const QVariantMap ipv4 = settings.value(QStringLiteral("ipv4"));
        QCOMPARE(ipv4.value(QStringLiteral("method")).toString(), QStringLiteral("manual"));
        const auto addresses = qdbus_cast<QList<QVariantMap>>(ipv4.value(QStringLiteral("address-data")));
        QCOMPARE(addresses.size(), 1);
        QCOMPARE(addresses.constFirst().value(QStringLiteral("address")).toString(),
                 QStringLiteral("10.1.0.1"));
        QCOMPARE(addresses.constFirst().value(QStringLiteral("prefix")).toUInt(), 24u);
        QCOMPARE(ipv4.value(QStringLiteral("never-default")).toBool(), true);
        QCOMPARE(ipv4.value(QStringLiteral("ignore-auto-dns")).toBool(), true);
        // Neither a gateway nor DNS, which together with never-default keeps the camera link from
        // becoming a default route.
        QVERIFY(!ipv4.contains(QStringLiteral("gateway")));
        QVERIFY(!ipv4.contains(QStringLiteral("dns")));
        QCOMPARE(settings.value(QStringLiteral("ipv6")).value(QStringLiteral("method")).toString(),
                 QStringLiteral("link-local"));

        // Activated on that port's device, with no specific object.
        const auto activations = MockCalls::recordedCalls(system->connection(), nmName, nmPath,
                                                          QStringLiteral("ActivateConnection"));
        QCOMPARE(activations.size(), 1);
        QCOMPARE(activations.constFirst().value(0).value<QDBusObjectPath>().path(), connections.constFirst());
        QCOMPARE(activations.constFirst().value(1).value<QDBusObjectPath>().path(), device);
        QCOMPARE(activations.constFirst().value(2).value<QDBusObjectPath>().path(), QStringLiteral("/"));
    }

    void updatedNotDuplicatedThenRemovedLeavingOthers() {
        // modify.system is allowed as well, because the test's own profile below carries no
        // permissions and so is added as a system profile.
        QVERIFY(startServices({QStringLiteral("org.freedesktop.NetworkManager.settings.modify.own"),
                               QStringLiteral("org.freedesktop.NetworkManager.settings.modify.system"),
                               networkControl}));
        addEthernet(QStringLiteral("cable"), cablePort, disconnected);
        const QString dock = addEthernet(QStringLiteral("dock"), QStringLiteral("enp5s0"), disconnected);
        // The user's own profile, which must stay as it is.
        Settings wired;
        wired.insert(QStringLiteral("connection"),
                     {{QStringLiteral("id"), QStringLiteral("Wired connection 1")},
                      {QStringLiteral("type"), QStringLiteral("802-3-ethernet")},
                      {QStringLiteral("uuid"), QStringLiteral("1111")}});
        wired.insert(QStringLiteral("ipv4"), {{QStringLiteral("method"), QStringLiteral("auto")}});
        // Added directly over D-Bus, bypassing NetworkManagerProfiles, as a profile it must leave
        // alone.
        QDBusMessage add = QDBusMessage::createMethodCall(nmName, settingsPath, settingsInterface,
                                                          QStringLiteral("AddConnection"));
        add << QVariant::fromValue(wired);
        QCOMPARE(system->connection().call(add, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
        // The only profile so far, so the first in the list.
        const QString userProfile = listConnections().constFirst();

        NetworkManagerProfiles profiles(system->connection(), user);
        QCOMPARE(setUp(profiles, cablePort), std::optional<Failure>());
        QCOMPARE(listConnections().size(), 2);
        // Ours is listed after the user's profile.
        const QString ours = listConnections().constLast();
        const QString uuid =
            settingsOf(ours).value(QStringLiteral("connection")).value(QStringLiteral("uuid")).toString();

        // Again, on another port: the same profile follows it.
        QCOMPARE(setUp(profiles, QStringLiteral("enp5s0")), std::optional<Failure>());
        QCOMPARE(listConnections(), (QStringList{userProfile, ours}));
        const QVariantMap connection = settingsOf(ours).value(QStringLiteral("connection"));
        QCOMPARE(connection.value(QStringLiteral("interface-name")).toString(), QStringLiteral("enp5s0"));
        QCOMPARE(connection.value(QStringLiteral("uuid")).toString(), uuid);
        QCOMPARE(
            MockCalls::recordedCalls(system->connection(), nmName, ours, QStringLiteral("Update")).size(), 1);
        const auto activations = MockCalls::recordedCalls(system->connection(), nmName, nmPath,
                                                          QStringLiteral("ActivateConnection"));
        // Two activations in all, the second on the dock device.
        QCOMPARE(activations.size(), 2);
        QCOMPARE(activations.constLast().value(1).value<QDBusObjectPath>().path(), dock);

        NetworkProfiles::Port port = inspect(profiles, cablePort);
        QVERIFY(port.manageable);
        QVERIFY(port.profileExists);

        std::optional<NetworkProfiles::Outcome> removed;
        // remove reports how many profiles it deleted: only ours, while the user's profile keeps
        // exactly its settings.
        profiles.remove([&](NetworkProfiles::Outcome outcome) { removed = outcome; });
        QTRY_VERIFY_WITH_TIMEOUT(removed.has_value(), 10000);
        QCOMPARE(removed->failure, std::optional<Failure>());
        QCOMPARE(removed->removed, 1);
        QCOMPARE(listConnections(), QStringList{userProfile});
        QCOMPARE(settingsOf(userProfile), wired);
        QVERIFY(!inspect(profiles, cablePort).profileExists);
    }

    // Rows: nothing allowed; only modify.system allowed, which is refused because the profile
    // carries permissions and so modify.own is asked; modify.own without network-control, where
    // adding succeeds, activation is refused, and the profiles column of 0 shows the added profile
    // was deleted again.
    void refusalsInPlainTerms_data() {
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<int>("deviceState");
        QTest::addColumn<std::optional<Failure>>("failure");
        QTest::addColumn<int>("profiles");

        QTest::newRow("polkit says no")
            << QStringList{} << disconnected << std::optional(Failure::notAuthorised) << 0;
        QTest::newRow("an administrator's profile is not what is asked for")
            << QStringList{QStringLiteral("org.freedesktop.NetworkManager.settings.modify.system")}
            << disconnected << std::optional(Failure::notAuthorised) << 0;
        // Adding is the user's to do, activating is not: nothing of it stays.
        QTest::newRow("activation refused: the profile added for it is deleted again")
            << QStringList{QStringLiteral("org.freedesktop.NetworkManager.settings.modify.own")}
            << disconnected << std::optional(Failure::notAuthorised) << 0;
    }

    void refusalsInPlainTerms() {
        QFETCH(QStringList, allowed);
        QFETCH(int, deviceState);
        QVERIFY(startServices(allowed));
        addEthernet(QStringLiteral("cable"), cablePort, deviceState);
        NetworkManagerProfiles profiles(system->connection(), user);
        // QTEST compares against the row's column of the same name.
        QTEST(setUp(profiles, cablePort), "failure");
        QTEST(static_cast<int>(listConnections().size()), "profiles");
    }

    // As a user who is not root while another user's profile is active on the port.
    void anotherUsersProfileHoldsThePort() {
        QVERIFY(startServices(
            {QStringLiteral("org.freedesktop.NetworkManager.settings.modify.own"), networkControl}));
        const QString device = addEthernet(QStringLiteral("cable"), cablePort, disconnected);
        // Added, activated and then hidden, so it holds the device while its settings stay
        // unreadable.
        const QString others = addOthersProfile(device);
        QVERIFY(!others.isEmpty());
        NetworkManagerProfiles profiles(system->connection(), user);

        const NetworkProfiles::Port port = inspect(profiles, cablePort);
        QVERIFY(port.manageable);
        QVERIFY(!port.profileExists);
        // inspect names the holding profile by its id, and reports that no profile of ours exists.
        QCOMPARE(port.othersProfile, std::optional(QStringLiteral("Camera (Pellicor FTP Server)")));

        // Asked all the same: refused before anything is added, in words that name the holder.
        std::optional<NetworkProfiles::Outcome> outcome;
        // Refused with othersProfile before anything is added: the list still holds only the other
        // profile.
        profiles.setUp(cablePort, [&](NetworkProfiles::Outcome answer) { outcome = answer; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
        QCOMPARE(outcome->failure, std::optional(Failure::othersProfile));
        QCOMPARE(outcome->detail, QStringLiteral("Camera (Pellicor FTP Server)"));
        QCOMPARE(listConnections(), QStringList{others});

        // Nothing of ours to remove, and the other one stays.
        std::optional<NetworkProfiles::Outcome> removed;
        profiles.remove([&](NetworkProfiles::Outcome answer) { removed = answer; });
        QTRY_VERIFY_WITH_TIMEOUT(removed.has_value(), 10000);
        QCOMPARE(removed->failure, std::optional<Failure>());
        // Nothing of ours existed, so zero removed and no failure.
        QCOMPARE(removed->removed, 0);
        QCOMPARE(listConnections(), QStringList{others});
    }

    // NetworkManager takes the profile on a port without its cable and
    // activates it once the cable comes.
    void withoutTheCableItWaits_data() {
        QTest::addColumn<uint>("state");
        QTest::addColumn<uint>("reason");
        QTest::addColumn<std::optional<Failure>>("failure");
        QTest::addColumn<QString>("detail");
        QTest::newRow("the cable comes") << activeActivated << 1u << std::optional<Failure>() << QString();
        QTest::newRow("then it fails")
            << activeDeactivated << reasonIpConfigInvalid << std::optional(Failure::activationFailed)
            << "the address could not be set on the port";
    }

    void withoutTheCableItWaits() {
        QFETCH(uint, state);
        QFETCH(uint, reason);
        QVERIFY(startServices(
            {QStringLiteral("org.freedesktop.NetworkManager.settings.modify.own"), networkControl}));
        // With no carrier, the activation replacement leaves the new active connection in the
        // activating state.
        const QString device = addEthernet(QStringLiteral("cable"), cablePort, unavailable, false);
        NetworkManagerProfiles profiles(system->connection(), user);

        QList<NetworkProfiles::Outcome> answers;
        // Every answer is kept, to count them: the first says waiting with no failure, and no
        // second one comes within 200 ms.
        profiles.setUp(cablePort, [&](NetworkProfiles::Outcome answer) { answers.append(answer); });
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 10000);
        QVERIFY(answers.constFirst().waiting);
        QCOMPARE(answers.constFirst().failure, std::optional<Failure>());
        QCOMPARE(listConnections().size(), 1);
        QCOMPARE(inspect(profiles, cablePort).ours, NetworkProfiles::Activation::waiting);
        QTest::qWait(200);
        QCOMPARE(answers.size(), 1);

        // Sets the state of the device's active connection and emits StateChanged with the reason.
        QVERIFY(test(nmPath, QStringLiteral("ChangeActiveState"),
                     {QVariant::fromValue(QDBusObjectPath(device)), state, reason}));
        // An activated state while the carrier is off must not end the wait; only setting the
        // carrier afterwards brings the final answer.
        if (state == activeActivated) {
            // Activated without a cable (NetworkManager keeps a connection up
            // for a few seconds after its cable was pulled): still waiting.
            QTest::qWait(300);
            QCOMPARE(answers.size(), 1);
            QCOMPARE(inspect(profiles, cablePort).ours, NetworkProfiles::Activation::waiting);
            setCarrier(device, true);
        }
        // Exactly two answers in all, the last one final.
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
        QVERIFY(!answers.constLast().waiting);
        QTEST(answers.constLast().failure, "failure");
        QTEST(answers.constLast().detail, "detail");
        if (state == activeActivated) {
            QCOMPARE(inspect(profiles, cablePort).ours, NetworkProfiles::Activation::active);
        }
    }

    void inspectsOnlyManagedEthernet() {
        // No service has started yet, so inspect finds no NetworkManager.
        NetworkManagerProfiles profiles(system->connection(), user);
        // No NetworkManager, or no system bus: nothing to offer, and nothing started.
        QVERIFY(!inspect(profiles, cablePort).manageable);
        // A connection that was never opened: setUp fails with notRunning rather than hanging.
        NetworkManagerProfiles noBus(QDBusConnection(QStringLiteral("no bus")), user);
        QCOMPARE(setUp(noBus, cablePort), std::optional(Failure::notRunning));
        QVERIFY(!inspect(noBus, cablePort).manageable);

        QVERIFY(startServices({}));
        addEthernet(QStringLiteral("cable"), cablePort, activated);
        // Adds wlp2s0 with an active connection; neither it nor the absent usb0 is manageable.
        const QString wifi = addWifi();
        QVERIFY(inspect(profiles, cablePort).manageable);
        QVERIFY(!inspect(profiles, cablePort).profileExists);
        QVERIFY(!inspect(profiles, QStringLiteral("wlp2s0")).manageable);
        QVERIFY(!inspect(profiles, QStringLiteral("usb0")).manageable);
        QVERIFY(!wifi.isEmpty());
    }

    void namesTheWifiNetwork() {
        QVERIFY(startServices({}));
        addEthernet(QStringLiteral("cable"), cablePort, disconnected);
        NetworkManagerProfiles profiles(system->connection(), user);
        // nullopt before the Wi-Fi device exists, then the SSID of its access point; the Ethernet
        // port has none.
        QCOMPARE(wifiNetwork(profiles, QStringLiteral("wlp2s0")), std::optional<QString>());
        addWifi();
        QCOMPARE(wifiNetwork(profiles, QStringLiteral("wlp2s0")), std::optional(QStringLiteral("Studio 5G")));
        QCOMPARE(wifiNetwork(profiles, cablePort), std::optional<QString>());
    }

private:
    // Starts polkit first, because NetworkManager's replacements call it, and then NetworkManager.
    // The chain of && stops at the first failing step, and the order matters: Prepare must be
    // added and called before the replacements that use self.authorized and self.hidden.
    bool startServices(const QStringList& allowed) {
        QString failure;
        if (!system->startService(polkitName, QStringLiteral("/usr/bin/python3"),
                                  {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                   QStringLiteral("--system"), QStringLiteral("-t"),
                                   QStringLiteral("polkitd")},
                                  {}, {}, &failure) ||
            !system->startService(nmName, QStringLiteral("/usr/bin/python3"),
                                  {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                   QStringLiteral("--system"), QStringLiteral("-t"),
                                   QStringLiteral("networkmanager")},
                                  {}, {}, &failure)) {
            // The failure text from whichever service did not start.
            qWarning() << failure;
            return false;
        }
        const QDBusConnection bus = system->connection();
        return MockCalls::mockCall(bus, polkitName, polkitPath, QStringLiteral("SetAllowed"), {allowed})
                       .type() == QDBusMessage::ReplyMessage &&
               MockCalls::addMethod(bus, nmName, nmPath, testInterface, QStringLiteral("Prepare"), {}, {},
                                    authorizedHelper) &&
               test(nmPath, QStringLiteral("Prepare"), {}) &&
               MockCalls::addMethod(bus, nmName, settingsPath, settingsInterface,
                                    QStringLiteral("AddConnection"), QStringLiteral("a{sa{sv}}"),
                                    QStringLiteral("o"), addConnectionAsksPolkit) &&
               MockCalls::addMethod(bus, nmName, nmPath, nmName, QStringLiteral("ActivateConnection"),
                                    QStringLiteral("ooo"), QStringLiteral("o"), activationAsNetworkManager) &&
               MockCalls::addMethod(bus, nmName, nmPath, testInterface, QStringLiteral("ChangeActiveState"),
                                    QStringLiteral("ouu"), {}, changeActiveState) &&
               MockCalls::addMethod(bus, nmName, nmPath, testInterface, QStringLiteral("Hide"),
                                    QStringLiteral("o"), {}, hideProfile);
    }

    // Calls a method of the org.pellicor.Test interface on the NetworkManager service and logs the
    // error text on failure.
    bool test(const QString& path, const QString& method, const QVariantList& arguments) const {
        QDBusMessage call = QDBusMessage::createMethodCall(nmName, path, testInterface, method);
        call.setArguments(arguments);
        const QDBusMessage reply = system->connection().call(call, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qWarning() << reply.errorMessage();
        }
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    // An Ethernet device, with its cable in (carrier) or not.
    QString addEthernet(const QString& name, const QString& interface, int state, bool carrier = true) {
        // AddEthernetDevice answers with the device path as a string; empty if the call failed.
        const QString device =
            MockCalls::mockCall(system->connection(), nmName, nmPath, QStringLiteral("AddEthernetDevice"),
                                {name, interface, state})
                .arguments()
                .value(0)
                .toString();
        // Carrier is set every time, since withoutTheCableItWaits relies on it being false.
        setCarrier(device, carrier);
        return device;
    }

    void setCarrier(const QString& device, bool carrier) {
        // A Properties.Set on the Wired interface's Carrier; a failed comparison is recorded
        // against the running case.
        QDBusMessage set = QDBusMessage::createMethodCall(
            nmName, device, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set << QStringLiteral("org.freedesktop.NetworkManager.Device.Wired") << QStringLiteral("Carrier")
            << QVariant::fromValue(QDBusVariant(carrier));
        QCOMPARE(system->connection().call(set, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
    }

    // A profile of another user's, active on `device`.
    QString addOthersProfile(const QString& device) {
        // Carries a permission for a different user, so adding it asks for modify.own.
        Settings others;
        others.insert(QStringLiteral("connection"),
                      {{QStringLiteral("id"), QStringLiteral("Camera (Pellicor FTP Server)")},
                       {QStringLiteral("type"), QStringLiteral("802-3-ethernet")},
                       {QStringLiteral("uuid"), QStringLiteral("2222")},
                       {QStringLiteral("permissions"), QStringList{QStringLiteral("user:anna:")}}});
        QDBusMessage add = QDBusMessage::createMethodCall(nmName, settingsPath, settingsInterface,
                                                          QStringLiteral("AddConnection"));
        add << QVariant::fromValue(others);
        const QString path = system->connection()
                                 .call(add, QDBus::Block, 10000)
                                 .arguments()
                                 .value(0)
                                 .value<QDBusObjectPath>()
                                 .path();
        // Activated before Hide, so the activation replacement's check of self.hidden does not
        // refuse it.
        QDBusMessage activate =
            QDBusMessage::createMethodCall(nmName, nmPath, nmName, QStringLiteral("ActivateConnection"));
        activate << QVariant::fromValue(QDBusObjectPath(path)) << QVariant::fromValue(QDBusObjectPath(device))
                 << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
        const QDBusMessage activated = system->connection().call(activate, QDBus::Block, 10000);
        // Any failing step returns an empty path, which the case checks.
        if (activated.type() != QDBusMessage::ReplyMessage ||
            !test(nmPath, QStringLiteral("Hide"), {QVariant::fromValue(QDBusObjectPath(path))}) ||
            !MockCalls::addMethod(system->connection(), nmName, path, connectionInterface,
                                  QStringLiteral("GetSettings"), {}, QStringLiteral("a{sa{sv}}"),
                                  hiddenSettings)) {
            qWarning() << "other user's profile not made:" << activated.errorMessage();
            return {};
        }
        return path;
    }

    // wlp2s0 on the access point "Studio 5G".
    QString addWifi() {
        // Builds the device, an access point with SSID "Studio 5G", a connection, and an active
        // connection tying them together; returns the device path.
        const QDBusConnection bus = system->connection();
        const QString device =
            MockCalls::mockCall(bus, nmName, nmPath, QStringLiteral("AddWiFiDevice"),
                                {QStringLiteral("wifi"), QStringLiteral("wlp2s0"), activated})
                .arguments()
                .value(0)
                .toString();
        const QString point = MockCalls::mockCall(bus, nmName, nmPath, QStringLiteral("AddAccessPoint"),
                                                  {device, QStringLiteral("ap1"), QStringLiteral("Studio 5G"),
                                                   QStringLiteral("00:11:22:33:44:55"), 2u, 5180u, 54000u,
                                                   QVariant::fromValue(uchar(80)), 0u})
                                  .arguments()
                                  .value(0)
                                  .toString();
        const QString connection =
            MockCalls::mockCall(bus, nmName, nmPath, QStringLiteral("AddWiFiConnection"),
                                {device, QStringLiteral("studio"), QStringLiteral("Studio 5G"), QString()})
                .arguments()
                .value(0)
                .toString();
        MockCalls::mockCall(bus, nmName, nmPath, QStringLiteral("AddActiveConnection"),
                            {QStringList{device}, connection, point, QStringLiteral("wifi0"), 2u});
        return device;
    }

    // Object paths in NetworkManager's order; an empty list when the call fails.
    QStringList listConnections() const {
        QDBusMessage reply =
            system->connection().call(QDBusMessage::createMethodCall(nmName, settingsPath, settingsInterface,
                                                                     QStringLiteral("ListConnections")),
                                      QDBus::Block, 10000);
        QStringList paths;
        for (const QDBusObjectPath& path : qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(0))) {
            paths.append(path.path());
        }
        return paths;
    }

    // An empty map when the call fails, as hiddenSettings makes it for the other user's profile.
    Settings settingsOf(const QString& path) const {
        QDBusMessage reply = system->connection().call(
            QDBusMessage::createMethodCall(nmName, path, connectionInterface, QStringLiteral("GetSettings")),
            QDBus::Block, 10000);
        return qdbus_cast<Settings>(reply.arguments().value(0));
    }

    // The last answer: done, or a failure (a port waiting for its cable answers more than once).
    static std::optional<Failure> setUp(NetworkManagerProfiles& profiles, const QString& interface) {
        std::optional<NetworkProfiles::Outcome> outcome;
        profiles.setUp(interface, [&](NetworkProfiles::Outcome answer) {
            if (!answer.waiting) {
                outcome = answer;
            }
        });
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 10000)) {
            qWarning("no answer");
            // No final answer within 10 s is reported as noAnswer.
            return Failure::noAnswer;
        }
        if (outcome->failure) {
            // A failure's detail is logged to help read a failing case.
            qInfo("%s", qPrintable(outcome->detail));
        }
        return outcome->failure;
    }

    static NetworkProfiles::Port inspect(NetworkManagerProfiles& profiles, const QString& interface) {
        std::optional<NetworkProfiles::Port> port;
        profiles.inspect(interface, [&](NetworkProfiles::Port answer) { port = answer; });
        if (!QTest::qWaitFor([&] { return port.has_value(); }, 10000)) {
            qWarning("no answer");
        }
        // A default-constructed Port when no answer came.
        return port.value_or(NetworkProfiles::Port{});
    }

    static std::optional<QString> wifiNetwork(NetworkManagerProfiles& profiles, const QString& interface) {
        // A separate flag, because nullopt is itself a valid answer.
        bool answered = false;
        std::optional<QString> network;
        profiles.wifiNetwork(interface, [&](std::optional<QString> answer) {
            answered = true;
            network = answer;
        });
        if (!QTest::qWaitFor([&] { return answered; }, 10000)) {
            qWarning("no answer");
        }
        return network;
    }

    // Stands in for the system bus; created in initTestCase and reset in cleanupTestCase.
    std::unique_ptr<PrivateBus> system;
};

// A main without a GUI application; the cases need only an event loop for D-Bus answers.
QTEST_GUILESS_MAIN(NetworkManagerProfilesTest)

#include "NetworkManagerProfilesTest.moc"
