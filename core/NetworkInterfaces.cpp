#include "core/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <libudev.h>
#include <net/if.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// One owner per getifaddrs list and per udev object, each released exactly once.
struct FreeInterfaceAddresses {
    void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};
using InterfaceAddressList = std::unique_ptr<ifaddrs, FreeInterfaceAddresses>;

struct UnrefUdev {
    void operator()(udev* context) const { ::udev_unref(context); }
};
using UdevContext = std::unique_ptr<udev, UnrefUdev>;

struct UnrefHardwareDatabase {
    void operator()(udev_hwdb* hwdb) const { ::udev_hwdb_unref(hwdb); }
};
using HardwareDatabase = std::unique_ptr<udev_hwdb, UnrefHardwareDatabase>;

// Names of tunnels, peer-to-peer links, access points and the virtual
// interfaces of containers, VMs and VPNs: a camera is never behind them.
// A plain prefix test, so every name beginning with "ap" is left out.
constexpr std::array<std::string_view, 26> excludedPrefixes{
    "utun",   "awdl",    "llw",   "ipsec", "ppp",   "gif", "stf",     "anpi", "ap",
    "docker", "veth",    "virbr", "br-",   "vnet",  "tun", "tap",     "wg",   "tailscale",
    "zt",     "vboxnet", "vmnet", "lxcbr", "lxdbr", "cni", "flannel", "cali"};

constexpr std::string_view loopbackName = "lo";

// ARPHRD_ETHER in /sys/class/net/NAME/type.
constexpr std::string_view etherType = "1";

// IFF_LOWER_UP of <linux/if.h> (which clashes with <net/if.h>): the link
// has a carrier.
constexpr unsigned lowerUp = 0x10000;

// A link a camera can be plugged into, up with a carrier. Such a link finds
// its neighbours with ARP; dummies, tunnels and point-to-point links do not,
// and a bond's port has its address on the bond.
bool isPluggedInLink(unsigned flags) {
    return (flags & IFF_UP) != 0 && (flags & lowerUp) != 0 &&
           (flags & (IFF_NOARP | IFF_LOOPBACK | IFF_POINTOPOINT | IFF_SLAVE)) == 0;
}

InterfaceAddressList interfaceAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return {};
    }
    return InterfaceAddressList(list);
}

// The IPv4 address of an entry, or nothing for other families.
bool ipv4Of(const sockaddr* address, in_addr& result) {
    if (address == nullptr || address->sa_family != AF_INET) {
        return false;
    }
    sockaddr_in ipv4;
    std::memcpy(&ipv4, address, sizeof ipv4);
    result = ipv4.sin_addr;
    return true;
}

// The interface an entry of the getifaddrs list belongs to. An IPv4 address
// with a label (ifupdown's "eth0:1", `ip addr add ... label eth0:1`) is
// listed under the label; the interface's name is what comes before the colon.
std::string_view interfaceOf(const char* entryName) {
    std::string_view name = entryName != nullptr ? entryName : "";
    return name.substr(0, name.find(':'));
}

bool isExcluded(std::string_view name) {
    return std::ranges::any_of(excludedPrefixes,
                               [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// The whole content of a small sysfs attribute; empty when it cannot be read.
std::string readAttribute(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::string trimmed(const std::string& text) {
    constexpr const char* space = " \t\r\n";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool hasLine(const std::string& text, std::string_view line) {
    std::istringstream lines(text);
    for (std::string current; std::getline(lines, current);) {
        if (current == line) {
            return true;
        }
    }
    return false;
}

bool isWithin(const fs::path& path, const fs::path& folder) {
    auto [inFolder, inPath] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return inFolder == folder.end();
}

bool isWifi(const fs::path& interfaceDir) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(interfaceDir / "phy80211", ignored)) ||
           fs::is_directory(interfaceDir / "wireless", ignored) ||
           hasLine(readAttribute(interfaceDir / "uevent"), "DEVTYPE=wlan");
}

// An Ethernet-framed interface backed by real hardware: virtual interfaces
// (bridges, veth, dummy) have no device, or one under devices/virtual.
bool isEthernet(const fs::path& interfaceDir, const fs::path& virtualDevices) {
    if (trimmed(readAttribute(interfaceDir / "type")) != etherType) {
        return false;
    }
    std::error_code error;
    fs::path device = fs::canonical(interfaceDir / "device", error);
    return !error && !isWithin(device, virtualDevices);
}

// The model name that the udev hardware database has for the interface's
// device, looked up by the device's modalias; empty when it has none.
std::string modelFromDatabase(udev_hwdb* hwdb, const fs::path& interfaceDir) {
    if (hwdb == nullptr) {
        return {};
    }
    std::string modalias = trimmed(readAttribute(interfaceDir / "device" / "modalias"));
    if (modalias.empty()) {
        return {};
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, ::udev_hwdb_get_properties_list_entry(hwdb, modalias.c_str(), 0)) {
        if (std::strcmp(::udev_list_entry_get_name(entry), "ID_MODEL_FROM_DATABASE") == 0) {
            const char* value = ::udev_list_entry_get_value(entry);
            return value != nullptr ? value : "";
        }
    }
    return {};
}

} // namespace

namespace NetworkInterfaces {

std::vector<NetworkInterface> list(bool includeLoopback) {
    return assemble(ipv4AddressesByName(), systemInterfaceInfo(), includeLoopback, linkFlagsByName());
}

std::optional<NetworkInterface> find(const std::string& interfaceName) {
    const std::map<std::string, unsigned> links = linkFlagsByName();
    auto link = links.find(interfaceName);
    if (link == links.end() || (link->second & IFF_UP) == 0) {
        return std::nullopt;
    }
    const std::map<std::string, SystemInfo> info = systemInterfaceInfo();
    auto known = info.find(interfaceName);
    NetworkInterface found{interfaceName, interfaceName, NetworkInterface::Kind::other, {}};
    if (interfaceName == loopbackName) {
        found.displayName = "Loopback";
        found.kind = NetworkInterface::Kind::loopback;
    } else if (known != info.end()) {
        found.displayName = known->second.displayName;
        found.kind = known->second.kind;
    }
    if (auto addresses = ipv4AddressesByName(); addresses.contains(interfaceName)) {
        found.addresses = addresses.at(interfaceName);
    }
    found.carrier = (link->second & lowerUp) != 0;
    return found;
}

std::string addressText(in_addr address) {
    char buffer[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, buffer, sizeof buffer) == nullptr) {
        return {};
    }
    return buffer;
}

bool isOnInterfaceNetwork(in_addr local, in_addr peer, const std::string& interfaceName) {
    InterfaceAddressList list = interfaceAddresses();
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        in_addr address;
        if ((entry->ifa_flags & IFF_UP) == 0 || !ipv4Of(entry->ifa_addr, address) ||
            interfaceName != interfaceOf(entry->ifa_name) || address.s_addr != local.s_addr) {
            continue;
        }
        in_addr mask;
        if (!ipv4Of(entry->ifa_netmask, mask)) {
            mask.s_addr = INADDR_BROADCAST; // no netmask: only the address itself
        }
        if (((local.s_addr ^ peer.s_addr) & mask.s_addr) == 0) {
            return true;
        }
    }
    return false;
}

std::map<std::string, std::vector<std::string>> ipv4AddressesByName() {
    std::map<std::string, std::vector<std::string>> result;
    InterfaceAddressList list = interfaceAddresses();
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        in_addr address;
        if ((entry->ifa_flags & IFF_UP) != 0 && ipv4Of(entry->ifa_addr, address)) {
            result[std::string(interfaceOf(entry->ifa_name))].push_back(addressText(address));
        }
    }
    return result;
}

std::map<std::string, unsigned> linkFlagsByName() {
    std::map<std::string, unsigned> result;
    InterfaceAddressList list = interfaceAddresses();
    // Each interface has one AF_PACKET entry, under its own name, with its
    // link's flags; addresses come in entries of their own.
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET &&
            entry->ifa_name != nullptr) {
            result[entry->ifa_name] = entry->ifa_flags;
        }
    }
    return result;
}

std::map<std::string, SystemInfo> systemInterfaceInfo(const fs::path& sysfsRoot) {
    std::map<std::string, SystemInfo> result;
    // The root is <sysfs>/class/net; devices of virtual interfaces live
    // under <sysfs>/devices/virtual of the same tree.
    std::error_code error;
    fs::path virtualDevices = fs::weakly_canonical(sysfsRoot / ".." / ".." / "devices" / "virtual", error);
    if (error) {
        return result;
    }
    UdevContext context(::udev_new());
    HardwareDatabase hwdb(context ? ::udev_hwdb_new(context.get()) : nullptr);

    for (fs::directory_iterator it(sysfsRoot, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        const fs::path& interfaceDir = it->path();
        if (!fs::is_directory(interfaceDir, ignored)) {
            continue; // bonding_masters and other files beside the interfaces
        }
        std::string name = interfaceDir.filename().string();
        NetworkInterface::Kind kind = isWifi(interfaceDir) ? NetworkInterface::Kind::wifi
                                      : isEthernet(interfaceDir, virtualDevices)
                                          ? NetworkInterface::Kind::ethernet
                                          : NetworkInterface::Kind::other;
        std::string model = modelFromDatabase(hwdb.get(), interfaceDir);
        const bool enslaved = fs::exists(fs::symlink_status(interfaceDir / "master", ignored));
        result[name] = SystemInfo{model.empty() ? name : model, kind, enslaved};
    }
    return result;
}

std::vector<NetworkInterface> assemble(const std::map<std::string, std::vector<std::string>>& addresses,
                                       const std::map<std::string, SystemInfo>& info, bool includeLoopback,
                                       const std::map<std::string, unsigned>& links) {
    std::vector<NetworkInterface> result;
    const auto carrierOf = [&](const std::string& name) {
        auto link = links.find(name);
        return link == links.end() || (link->second & lowerUp) != 0;
    };
    const auto add = [&](const std::string& name, const std::vector<std::string>& texts) {
        auto known = info.find(name);
        if (known != info.end()) {
            result.push_back({name, known->second.displayName, known->second.kind, texts, carrierOf(name)});
        } else {
            result.push_back({name, name, NetworkInterface::Kind::other, texts, carrierOf(name)});
        }
    };
    for (const auto& [name, texts] : addresses) {
        if (name == loopbackName) {
            if (includeLoopback) {
                result.push_back({name, "Loopback", NetworkInterface::Kind::loopback, texts});
            }
            continue;
        }
        if (isExcluded(name)) {
            continue;
        }
        add(name, texts);
    }
    // A cable is in, the address is still to come (or never came).
    for (const auto& [name, flags] : links) {
        auto known = info.find(name);
        if (name == loopbackName || isExcluded(name) || addresses.contains(name) || !isPluggedInLink(flags) ||
            (known != info.end() && known->second.enslaved)) {
            continue;
        }
        add(name, {});
    }
    // std::string compares by unsigned character codes: en10 before en2.
    std::ranges::sort(result, [](const NetworkInterface& a, const NetworkInterface& b) {
        return std::tie(a.kind, a.name) < std::tie(b.kind, b.name);
    });
    return result;
}

} // namespace NetworkInterfaces
