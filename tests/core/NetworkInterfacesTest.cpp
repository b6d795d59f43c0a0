/*
 * Checks how network interfaces are chosen and described for the user. assemble() merges three
 * inputs: a map of IPv4 addresses per name, a map of kind and display name per name, and
 * optionally a map of link flags; a switch decides whether loopback is included.
 * systemInterfaceInfo() builds the second map from a sysfs-like folder tree, which FakeSysfs lays
 * out under a temporary directory. list(), find() and isOnInterfaceNetwork() run against real
 * links made in network namespaces the tests create, with each query made from a thread that
 * ThreadInside has moved into the computer's namespace. isSelfAssigned() and addressText() are
 * checked on fixed values.
 */
#include "core/NetworkInterfaces.h"
#include "Command.h"
#include "NetworkNamespace.h"
#include "TempDirectory.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Kind = NetworkInterface::Kind;

namespace {

// Parses dotted IPv4 text into an in_addr in network byte order. inet_pton returns 1 only for
// valid text, so a mistyped case fails the test and names the text.
in_addr ipv4(const char* text) {
    in_addr address{};
    EXPECT_EQ(::inet_pton(AF_INET, text, &address), 1) << text;
    return address;
}

// Creates any missing parent folders first, because ofstream does not. The temporary stream
// truncates the file, writes, and is flushed and closed at the end of the statement.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

// A sysfs tree in a temporary folder, laid out as the real one:
// <root>/class/net/NAME with relative links into <root>/devices/...
class FakeSysfs {
public:
    // One interface as the tree describes it; an empty string or nullopt leaves the matching file
    // or link out.
    struct Interface {
        std::string name;
        std::optional<std::string> type; // the `type` file, absent when nullopt
        std::string uevent;              // lines after INTERFACE=
        std::string device;              // target of the `device` link under <root>, none when empty
        std::string modalias;            // the device's modalias, none when empty
        // Adds a `phy80211` link to <root>/class/ieee80211/phy0; every interface that sets this
        // shares that one phy0 folder.
        bool phy80211 = false;
        // Adds an empty `wireless` folder inside the interface's own folder.
        bool wirelessFolder = false;
    };

    // The folder handed to systemInterfaceInfo() in place of the real class/net folder.
    fs::path netRoot() const { return temp.path() / "class" / "net"; }

    // Builds one interface folder. Its uevent always begins with INTERFACE=name. Each optional
    // part is created only when the Interface asks for it, so cases can leave out the type, the
    // device, the modalias or the wireless markers one at a time.
    void add(const Interface& interface) {
        fs::path dir = netRoot() / interface.name;
        fs::create_directories(dir);
        writeFile(dir / "uevent", "INTERFACE=" + interface.name + "\n" + interface.uevent);
        if (interface.type) {
            writeFile(dir / "type", *interface.type + "\n");
        }
        if (!interface.device.empty()) {
            // The device folder is made under the root before the link, so the link resolves and
            // the modalias file has a place to go.
            fs::create_directories(temp.path() / interface.device);
            // Three levels up from <root>/class/net/NAME is <root>, so the relative target
            // resolves inside the temporary tree wherever it lives, as the real relative links do.
            fs::create_directory_symlink(fs::path("../../..") / interface.device, dir / "device");
            if (!interface.modalias.empty()) {
                writeFile(temp.path() / interface.device / "modalias", interface.modalias + "\n");
            }
        }
        if (interface.phy80211) {
            // create_directories succeeds when the folder already exists, so a second wireless
            // interface can reuse phy0.
            fs::create_directories(temp.path() / "class/ieee80211/phy0");
            // Resolved from <root>/class/net/NAME, ../../ieee80211/phy0 reaches
            // <root>/class/ieee80211/phy0.
            fs::create_directory_symlink("../../ieee80211/phy0", dir / "phy80211");
        }
        if (interface.wirelessFolder) {
            fs::create_directories(dir / "wireless");
        }
    }

private:
    // Root of the fake tree; every path above is built under temp.path().
    TempDirectory temp{"pellicor-sysfs"};
};

// The machine's name for the model of a device, read from the udev hardware
// database by its own tool; empty when the database does not have it.
std::string databaseModel(const std::string& modalias) {
    const std::string key = "ID_MODEL_FROM_DATABASE=";
    // shellQuote keeps the modalias a single shell argument.
    CommandResult query = runCommand("systemd-hwdb query " + shellQuote(modalias));
    std::size_t at = query.output.find(key);
    // If the tool fails (for example, when it is not installed) or its output lacks the key, the
    // result is empty, and the caller treats that as a reason to skip.
    if (query.status != 0 || at == std::string::npos) {
        return {};
    }
    at += key.size();
    // Takes the value up to the next newline. When there is none, find returns npos, and npos - at
    // still reaches past the end, so substr takes the rest of the output.
    return query.output.substr(at, query.output.find('\n', at) - at);
}

} // namespace

// --- assembling the list from the two maps ---

TEST(Assemble, ethernetThenWifiAndLoopbackOnlyWhenAskedLast) {
    // tun3 and utun3 have addresses, and tun3 even has system info, yet neither appears in any
    // expected result. An address alone is therefore not enough to be listed.
    const std::map<std::string, std::vector<std::string>> addresses{{"lo", {"127.0.0.1"}},
                                                                    {"tun3", {"10.8.0.1"}},
                                                                    {"utun3", {"10.9.0.1"}},
                                                                    {"wlan0", {"10.0.0.7"}},
                                                                    {"eth0", {"192.168.1.5"}}};
    // lo's system info says other with the display name lo. The expected entry is loopback named
    // Loopback, so assemble() must assign lo's kind and name itself.
    const std::map<std::string, NetworkInterfaces::SystemInfo> info{{"eth0", {"I219-V", Kind::ethernet}},
                                                                    {"wlan0", {"Wireless 8265", Kind::wifi}},
                                                                    {"tun3", {"tun3", Kind::other}},
                                                                    {"lo", {"lo", Kind::other}}};
    const NetworkInterface eth0{"eth0", "I219-V", Kind::ethernet, {"192.168.1.5"}};
    const NetworkInterface wlan0{"wlan0", "Wireless 8265", Kind::wifi, {"10.0.0.7"}};
    const NetworkInterface lo{"lo", "Loopback", Kind::loopback, {"127.0.0.1"}};

    // Without the switch, lo is dropped. With it, lo comes last, after ethernet and then wifi,
    // even though the maps hold the names in the order eth0, lo, tun3, utun3, wlan0.
    EXPECT_EQ(NetworkInterfaces::assemble(addresses, info, false), (std::vector{eth0, wlan0}));
    EXPECT_EQ(NetworkInterfaces::assemble(addresses, info, true), (std::vector{eth0, wlan0, lo}));
}

TEST(Assemble, sortsByKindThenByCharacterCodesAndUnknownNamesAreOther) {
    // a0 has an address but no system info. The expected list shows it as other, named after
    // itself.
    const std::map<std::string, std::vector<std::string>> addresses{{"a0", {"10.0.3.1"}},
                                                                    {"en2", {"10.0.2.1"}},
                                                                    {"en10", {"10.0.1.1"}},
                                                                    {"wl0", {"10.0.4.1"}},
                                                                    {"bond0", {"10.0.5.1"}}};
    const std::map<std::string, NetworkInterfaces::SystemInfo> info{{"en2", {"Port 2", Kind::ethernet}},
                                                                    {"en10", {"Port 10", Kind::ethernet}},
                                                                    {"wl0", {"Wi-Fi", Kind::wifi}},
                                                                    {"bond0", {"bond0", Kind::other}}};
    // Ethernet comes first, then wifi, then other. Within a kind, names compare by character
    // codes: en10 precedes en2 because '1' sorts before '2' at the third character, and a0
    // precedes bond0.
    EXPECT_EQ(NetworkInterfaces::assemble(addresses, info, false),
              (std::vector<NetworkInterface>{{"en10", "Port 10", Kind::ethernet, {"10.0.1.1"}},
                                             {"en2", "Port 2", Kind::ethernet, {"10.0.2.1"}},
                                             {"wl0", "Wi-Fi", Kind::wifi, {"10.0.4.1"}},
                                             {"a0", "a0", Kind::other, {"10.0.3.1"}},
                                             {"bond0", "bond0", Kind::other, {"10.0.5.1"}}}));
}

TEST(Assemble, excludedNamesAreNeverListedWhateverTheSystemSays) {
    // Each name is a prefix form or a full name of a link that assemble() must leave out, however
    // it is described.
    const std::vector<std::string> names{"ap1",        "apple0",    "anpi0",    "utun3",  "awdl0",   "llw0",
                                         "ipsec0",     "ppp0",      "gif0",     "stf0",   "docker0", "veth0",
                                         "virbr0",     "br-1a2b3c", "vnet3",    "tun0",   "tap0",    "wg0",
                                         "tailscale0", "zt5u4y",    "vboxnet0", "vmnet8", "lxcbr0",  "lxdbr0",
                                         "cni0",       "flannel.1", "cali12ab"};
    for (const std::string& name : names) {
        // Each name is tried alone, with an address, ethernet kind from the system and loopback
        // allowed, so only its name can keep it out.
        EXPECT_TRUE(NetworkInterfaces::assemble({{name, {"192.168.5.1"}}},
                                                {{name, {"Adapter", Kind::ethernet}}}, true)
                        .empty())
            << name;
    }
}

// A link with a cable in but no IPv4 address yet is listed without one; a
// listed interface says whether its link has a carrier.
TEST(Assemble, linksWithACarrierAreListedBeforeTheyHaveAnAddress) {
    // An up broadcast link; the cases add a carrier and other flags on top of it.
    constexpr unsigned up = IFF_UP | IFF_BROADCAST | IFF_MULTICAST;
    constexpr unsigned carrier = 0x10000; // IFF_LOWER_UP
    struct Case {
        const char* what;
        std::string name;
        unsigned flags;
        bool withAddress;
        // Passed as the third SystemInfo field. The bridge-port case sets it without IFF_SLAVE, so
        // assemble() must drop a bridge port on the system info alone.
        bool enslaved;
        std::optional<NetworkInterface> listed;
    };
    // A link is listed only when it is up and has a carrier or an address. NOARP, point-to-point,
    // bond ports, bridge ports, loopback and excluded names are dropped even with a carrier. The
    // fifth NetworkInterface field says whether the link has a carrier: "cable out, address kept"
    // is listed with false.
    const std::vector<Case> cases{
        {"cable in, no address yet", "eth1", up | carrier, false, false,
         NetworkInterface{"eth1", "Port", Kind::ethernet, {}, true}},
        {"cable in, with an address", "eth1", up | carrier, true, false,
         NetworkInterface{"eth1", "Port", Kind::ethernet, {"10.1.0.1"}, true}},
        {"cable out, address kept", "eth1", up, true, false,
         NetworkInterface{"eth1", "Port", Kind::ethernet, {"10.1.0.1"}, false}},
        {"cable out, no address", "eth1", up, false, false, std::nullopt},
        {"down with a carrier", "eth1", IFF_BROADCAST | carrier, false, false, std::nullopt},
        {"a dummy has no neighbours (NOARP)", "eth1", up | carrier | IFF_NOARP, false, false, std::nullopt},
        {"point-to-point", "eth1", up | carrier | IFF_POINTOPOINT, false, false, std::nullopt},
        {"port of a bond", "eth1", up | carrier | IFF_SLAVE, false, false, std::nullopt},
        {"port of a bridge", "eth1", up | carrier, false, true, std::nullopt},
        {"loopback", "lo", up | carrier | IFF_LOOPBACK, false, false, std::nullopt},
        {"excluded name", "veth3", up | carrier, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::vector<std::string>> addresses;
        if (c.withAddress) {
            addresses[c.name] = {"10.1.0.1"};
        }
        const std::map<std::string, NetworkInterfaces::SystemInfo> info{
            {c.name, {"Port", Kind::ethernet, c.enslaved}}};
        const std::vector<NetworkInterface> listed =
            NetworkInterfaces::assemble(addresses, info, false, {{c.name, c.flags}});
        if (c.listed) {
            EXPECT_EQ(listed, std::vector{*c.listed}) << c.what;
        } else {
            EXPECT_TRUE(listed.empty()) << c.what;
        }
    }
}

TEST(Assemble, aPortWithoutAnAddressSortsWithItsKind) {
    constexpr unsigned plugged = IFF_UP | IFF_BROADCAST | 0x10000;
    // eth1 has a carrier but no address, so only the flags map brings it in. It sorts by name
    // before eth2 within ethernet, rather than after the interfaces that have addresses.
    const std::vector<NetworkInterface> listed =
        NetworkInterfaces::assemble({{"wlan0", {"192.168.1.20"}}, {"eth2", {"10.0.2.1"}}},
                                    {{"eth1", {"eth1", Kind::ethernet}},
                                     {"eth2", {"eth2", Kind::ethernet}},
                                     {"wlan0", {"Wi-Fi", Kind::wifi}}},
                                    false, {{"eth1", plugged}, {"eth2", plugged}, {"wlan0", plugged}});
    EXPECT_EQ(listed, (std::vector<NetworkInterface>{{"eth1", "eth1", Kind::ethernet, {}},
                                                     {"eth2", "eth2", Kind::ethernet, {"10.0.2.1"}},
                                                     {"wlan0", "Wi-Fi", Kind::wifi, {"192.168.1.20"}}}));
}

// --- kinds and display names from sysfs ---

TEST(SystemInterfaceInfo, kindsFromAFakeSysfsTree) {
    // Each case pairs one interface's sysfs entries with the kind that must be read from them.
    // Wifi comes from a phy80211 link, a wireless folder or DEVTYPE=wlan, even without a device.
    // Ethernet needs type 1 and a device outside devices/virtual. Everything else is other: a
    // virtual device, no device, a bridge, any type other than 1, or no type file.
    struct Case {
        FakeSysfs::Interface interface;
        Kind kind;
    };
    // Links under <root>/devices/virtual stand for /sys/devices/virtual.
    const std::vector<Case> cases{
        {{"wlp2s0", "1", "DEVTYPE=wlan\n", "devices/pci0000:00/0000:02:00.0", "", true, false}, Kind::wifi},
        {{"wlanphy", "1", "", "devices/pci0000:00/0000:02:00.1", "", true, false}, Kind::wifi},
        {{"wlanext", "1", "", "", "", false, true}, Kind::wifi},
        {{"wlanev", "1", "DEVTYPE=wlan\n", "", "", false, false}, Kind::wifi},
        {{"eth0", "1", "", "devices/pci0000:00/0000:00:03.0", "", false, false}, Kind::ethernet},
        {{"enx00e04c", "1", "", "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0", "", false, false},
         Kind::ethernet},
        {{"virtdev0", "1", "", "devices/virtual/misc/tun", "", false, false}, Kind::other},
        {{"nodevice0", "1", "", "", "", false, false}, Kind::other},
        {{"bridge0", "1", "DEVTYPE=bridge\n", "", "", false, false}, Kind::other},
        {{"ib0", "32", "", "devices/pci0000:00/0000:05:00.0", "", false, false}, Kind::other},
        {{"notype0", std::nullopt, "", "devices/pci0000:00/0000:06:00.0", "", false, false}, Kind::other},
        {{"lo", "772", "", "", "", false, false}, Kind::other},
    };
    FakeSysfs sysfs;
    std::map<std::string, NetworkInterfaces::SystemInfo> expected;
    for (const Case& c : cases) {
        sysfs.add(c.interface);
        // No case has a modalias, so every expected display name is the interface's own name.
        expected[c.interface.name] = {c.interface.name, c.kind};
    }
    writeFile(sysfs.netRoot() / "bonding_masters", "\n"); // a file beside the interfaces, not one of them

    auto info = NetworkInterfaces::systemInterfaceInfo(sysfs.netRoot());
    // Equal sizes show that bonding_masters, a plain file beside the interface folders, was not
    // taken for an interface.
    ASSERT_EQ(info.size(), expected.size());
    for (const auto& [name, want] : expected) {
        ASSERT_TRUE(info.contains(name)) << name;
        EXPECT_EQ(info[name].kind, want.kind) << name;
        EXPECT_EQ(info[name].displayName, want.displayName) << name;
    }
}

TEST(SystemInterfaceInfo, displayNameIsTheHardwareDatabaseModelElseTheName) {
    const std::string intel82540 = "pci:v00008086d0000100Esv00008086sd0000001Ebc02sc00i00";
    // The expected text comes from the same database the code reads, so the test holds whatever
    // model text the installed database has.
    const std::string model = databaseModel(intel82540);
    if (model.empty()) {
        GTEST_SKIP() << "no udev hardware database on this machine (Debian package udev)";
    }
    FakeSysfs sysfs;
    sysfs.add({"eth0", "1", "", "devices/pci0000:00/0000:00:03.0", intel82540, false, false});
    // The database has no entry for this modalias, so the display name falls back to the interface
    // name.
    sysfs.add({"eth1", "1", "", "devices/pci0000:00/0000:00:04.0", "unknownbus:v0000", false, false});

    auto info = NetworkInterfaces::systemInterfaceInfo(sysfs.netRoot());
    EXPECT_EQ(info["eth0"].displayName, model);
    EXPECT_EQ(info["eth1"].displayName, "eth1");
}

TEST(SystemInterfaceInfo, missingRootGivesNoInformation) {
    // A root that does not exist gives an empty map rather than an error.
    EXPECT_TRUE(NetworkInterfaces::systemInterfaceInfo("/nonexistent/class/net").empty());
}

// --- real interfaces in namespaces made by the test ---

// The computer's namespace holds interfaces of every sort `list` must take or
// leave; a camera's namespace holds the other end of the cable.
class InterfacesInNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(computer.addVethPair("camlink", "10.1.0.1/24", camera, "cam0", "10.1.0.2/24"));
        // Added in descending order, so a sorting implementation would differ.
        ASSERT_TRUE(computer.addDummy("twoaddr", "192.168.7.9/24"));
        // twoaddr ends up with three addresses in the order they were added. list() must report
        // them in that order, not sorted.
        ASSERT_TRUE(computer.mustRun("ip addr add 192.168.2.1/24 dev twoaddr"));
        // getifaddrs lists a labelled address under its label, "twoaddr:1".
        ASSERT_TRUE(computer.mustRun("ip addr add 192.168.5.1/24 dev twoaddr label twoaddr:1"));
        ASSERT_TRUE(computer.addDummy("linklocal", "169.254.10.20/16"));
        // A /32 gives the mask 255.255.255.255: the same as an entry without a
        // netmask, which Linux never reports for an IPv4 address.
        ASSERT_TRUE(computer.addDummy("hostonly", "10.9.9.9/32"));
        // v6only gets only an IPv6 address (nodad skips duplicate detection), so list() must not
        // show it.
        ASSERT_TRUE(computer.addDummy("v6only"));
        ASSERT_TRUE(computer.mustRun("ip -6 addr add fd00::1/64 dev v6only nodad"));
        // downif keeps its address while down: list() leaves it out, and isOnInterfaceNetwork()
        // refuses it until it is up again.
        ASSERT_TRUE(computer.addDummy("downif", "172.16.5.1/24"));
        ASSERT_TRUE(computer.mustRun("ip link set downif down"));
    }

    NetworkNamespace computer;
    NetworkNamespace camera;
};

TEST_F(InterfacesInNamespace, listsExactlyTheUpInterfacesWithIPv4InSystemOrder) {
    // Every query below sees only the links of the computer's namespace.
    NetworkNamespace::ThreadInside inside(computer);
    // None of these names is in the machine's sysfs: all are other, named as themselves.
    const std::vector<NetworkInterface> made{
        {"camlink", "camlink", Kind::other, {"10.1.0.1"}},
        {"hostonly", "hostonly", Kind::other, {"10.9.9.9"}},
        {"linklocal", "linklocal", Kind::other, {"169.254.10.20"}},
        {"twoaddr", "twoaddr", Kind::other, {"192.168.7.9", "192.168.2.1", "192.168.5.1"}},
    };
    // All four are other, so they run by name. v6only and downif are absent, and twoaddr:1 is not
    // an entry of its own: its address is folded into twoaddr.
    EXPECT_EQ(NetworkInterfaces::list(false), made);

    std::vector<NetworkInterface> withLoopback = made;
    // lo joins only when asked, comes last, and is given the fixed name Loopback.
    withLoopback.push_back({"lo", "Loopback", Kind::loopback, {"127.0.0.1"}});
    EXPECT_EQ(NetworkInterfaces::list(true), withLoopback);
}

TEST_F(InterfacesInNamespace, onlyTheLinkLocalInterfaceIsSelfAssigned) {
    NetworkNamespace::ThreadInside inside(computer);
    std::vector<NetworkInterface> listed = NetworkInterfaces::list(false);
    ASSERT_EQ(listed.size(), 4u);
    for (const NetworkInterface& interface : listed) {
        EXPECT_EQ(interface.isSelfAssigned(), interface.name == "linklocal") << interface.name;
    }
}

// The computer's end of a direct cable, without an address: plugged in
// while the camera's end is up, unplugged when it goes down (a veth's
// carrier follows its peer). find() sees it either way; list() only while
// it has a carrier or an address.
TEST(LinkInNamespace, carrierAndAddressAsTheCableAndTheAddressChange) {
    NetworkNamespace computer;
    NetworkNamespace camera;
    // camport starts without an address. cam0 is up with one, so camport has a carrier from the
    // start.
    ASSERT_TRUE(computer.addVethPair("camport", "", camera, "cam0", "10.1.0.2/24"));
    // list(false) narrowed to camport, so the namespace's other links do not affect the
    // comparison.
    const auto listed = [] {
        std::vector<NetworkInterface> all = NetworkInterfaces::list(false);
        std::erase_if(all, [](const NetworkInterface& interface) { return interface.name != "camport"; });
        return all;
    };
    const NetworkInterface noAddressYet{"camport", "camport", Kind::other, {}, true};
    const NetworkInterface withAddress{"camport", "camport", Kind::other, {"10.1.0.1"}, true};
    const NetworkInterface cableOut{"camport", "camport", Kind::other, {"10.1.0.1"}, false};
    const NetworkInterface cableOutNoAddress{"camport", "camport", Kind::other, {}, false};
    struct Step {
        const char* what;
        const char* command; // in the namespace named by `inCamera`
        bool inCamera;
        std::vector<NetworkInterface> listed;
        std::optional<NetworkInterface> found;
    };
    // The steps build on each other, so their order matters. After each command, both list() and
    // find() are checked. find() still reports camport with no address and no carrier, a state
    // list() omits; only a down port is unknown to find().
    const std::vector<Step> steps{
        {"cable in, no address yet", "true", false, {noAddressYet}, noAddressYet},
        {"address given", "ip addr add 10.1.0.1/24 dev camport", false, {withAddress}, withAddress},
        {"cable pulled: the address stays", "ip link set cam0 down", true, {cableOut}, cableOut},
        {"address removed while the cable is out",
         "ip addr del 10.1.0.1/24 dev camport",
         false,
         {},
         cableOutNoAddress},
        {"cable back in", "ip link set cam0 up", true, {noAddressYet}, noAddressYet},
        {"port down", "ip link set camport down", false, {}, std::nullopt},
    };
    for (const Step& step : steps) {
        // The command runs through mustRun in its own namespace. The first step's `true` changes
        // nothing and checks the starting state.
        ASSERT_TRUE((step.inCamera ? camera : computer).mustRun(step.command)) << step.what;
        // Entered afresh for each step, after the command, and left at the end of the iteration.
        NetworkNamespace::ThreadInside inside(computer);
        EXPECT_EQ(listed(), step.listed) << step.what;
        EXPECT_EQ(NetworkInterfaces::find("camport"), step.found) << step.what;
    }
    NetworkNamespace::ThreadInside inside(computer);
    // An unknown name gives nullopt.
    EXPECT_EQ(NetworkInterfaces::find("nosuchport"), std::nullopt);
}

TEST_F(InterfacesInNamespace, isOnInterfaceNetwork) {
    struct Case {
        const char* what;
        const char* local;
        const char* peer;
        const char* interfaceName;
        bool expected;
    };
    const std::vector<Case> cases{
        {"peer on the /24", "192.168.2.1", "192.168.2.77", "twoaddr", true},
        {"peer on the next /24", "192.168.2.1", "192.168.3.77", "twoaddr", false},
        {"peer on the second address's /24", "192.168.7.9", "192.168.7.1", "twoaddr", true},
        {"peer on the labelled address's /24", "192.168.5.1", "192.168.5.7", "twoaddr", true},
        {"the label is no interface of its own", "192.168.5.1", "192.168.5.7", "twoaddr:1", false},
        {"local address of another interface", "10.1.0.1", "10.1.0.2", "twoaddr", false},
        {"the same on its own interface", "10.1.0.1", "10.1.0.2", "camlink", true},
        {"local address held by no interface", "10.1.0.9", "10.1.0.2", "camlink", false},
        {"no netmask: the address itself", "10.9.9.9", "10.9.9.9", "hostonly", true},
        {"no netmask: a neighbour", "10.9.9.9", "10.9.9.8", "hostonly", false},
        {"interface down", "172.16.5.1", "172.16.5.2", "downif", false},
    };
    NetworkNamespace::ThreadInside inside(computer);
    for (const Case& c : cases) {
        // ipv4() gives network byte order, the form isOnInterfaceNetwork() takes.
        EXPECT_EQ(NetworkInterfaces::isOnInterfaceNetwork(ipv4(c.local), ipv4(c.peer), c.interfaceName),
                  c.expected)
            << c.what;
    }
    // The same address counts again once its interface is up.
    ASSERT_TRUE(computer.mustRun("ip link set downif up"));
    EXPECT_TRUE(NetworkInterfaces::isOnInterfaceNetwork(ipv4("172.16.5.1"), ipv4("172.16.5.2"), "downif"));
}

// --- pure helpers ---

TEST(NetworkInterface, isSelfAssignedOnlyWhenEveryAddressIsLinkLocal) {
    struct Case {
        std::vector<std::string> addresses;
        bool expected;
    };
    const std::vector<Case> cases{
        {{"169.254.10.20"}, true},
        {{"169.254.10.20", "169.254.3.4"}, true},
        {{"169.254.10.20", "192.168.0.2"}, false},
        {{"192.168.0.2"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((NetworkInterface{"eth0", "eth0", Kind::ethernet, c.addresses}.isSelfAssigned()),
                  c.expected)
            << ::testing::PrintToString(c.addresses);
    }
}

TEST(AddressText, dottedQuadWithNothingAfterIt) {
    for (const char* text : {"10.1.0.2", "0.0.0.0", "192.168.2.20", "255.255.255.255"}) {
        EXPECT_EQ(NetworkInterfaces::addressText(ipv4(text)), std::string(text));
    }
    EXPECT_EQ(NetworkInterfaces::addressText(ipv4("10.1.0.2")).size(), 8u);
}
