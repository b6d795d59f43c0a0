#pragma once

#include "core/NetworkInterface.h"

#include <netinet/in.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The machine's usable interfaces and the address helpers the server needs.
// Stateless: every call asks the system afresh. Safe from any thread. IPv4 only.
namespace NetworkInterfaces {

// Interfaces that are up and have an IPv4 address, and links that are up
// with a carrier but no IPv4 address yet (a cable in, the address still to
// come): Ethernet first, then Wi-Fi, then others, each group by name. Virtual
// interfaces are left out; with includeLoopback, "lo" comes last as
// "Loopback". Never fails: what the system cannot tell makes the list shorter.
std::vector<NetworkInterface> list(bool includeLoopback);

// The interface of that name as it is now, whether list() takes it or not
// (its cable out and its address gone, say); absent when there is no such
// interface or it is down.
std::optional<NetworkInterface> find(const std::string& interfaceName);

// The address (network byte order) as dotted-quad text.
std::string addressText(in_addr address);

// True when `local` is an address of the up interface `interfaceName` and
// `peer` lies in that address's subnet (without a netmask: only `local` itself).
bool isOnInterfaceNetwork(in_addr local, in_addr peer, const std::string& interfaceName);

// Internals, open to tests.
struct SystemInfo {
    std::string displayName;
    NetworkInterface::Kind kind;
    bool enslaved = false; // a port of a bridge or bond, whose address is its master's
};
// Interface name -> its IPv4 addresses, only of interfaces that are up, in system order.
std::map<std::string, std::vector<std::string>> ipv4AddressesByName();
// Interface name -> its link flags (IFF_UP, IFF_NOARP, ...; the carrier is
// IFF_LOWER_UP), for every interface, up or down.
std::map<std::string, unsigned> linkFlagsByName();
// Interface name -> (display name, kind) for every interface folder under
// sysfsRoot, a <sysfs>/class/net folder (a test passes a fake tree). The kind:
// wifi for a phy80211 link, a wireless/ folder or DEVTYPE=wlan in uevent;
// ethernet for type 1 with a device outside <sysfs>/devices/virtual; else
// other. The display name is the udev hardware database's model name of the
// device, else the name itself. Enslaved: it has a master (bridge, bond).
std::map<std::string, SystemInfo>
systemInterfaceInfo(const std::filesystem::path& sysfsRoot = "/sys/class/net");
// Builds the sorted list from the maps. Without link flags every interface
// has a carrier and only those with addresses are listed.
std::vector<NetworkInterface> assemble(const std::map<std::string, std::vector<std::string>>& addresses,
                                       const std::map<std::string, SystemInfo>& info, bool includeLoopback,
                                       const std::map<std::string, unsigned>& links = {});

} // namespace NetworkInterfaces
