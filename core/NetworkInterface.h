#pragma once

#include <string>
#include <vector>

// One network interface a camera could reach, with its IPv4 addresses and
// whether its link is plugged in.
struct NetworkInterface {
    // In this order, which is also the order of lists.
    enum class Kind { ethernet, wifi, other, loopback };

    std::string name;        // the system's name, e.g. eth0; the identity in lists
    std::string displayName; // readable name; the name itself when the system has none
    Kind kind = Kind::other;
    // Dotted-quad, in system order. Empty for a plugged-in link that has no
    // IPv4 address yet (waiting for DHCP or for an address set by hand).
    std::vector<std::string> addresses;
    // The link has a carrier: a cable in, a Wi-Fi network joined. An
    // interface keeps its addresses for a while after its cable is pulled.
    bool carrier = true;

    // True when every address is link-local (169.254.x.x), as after a failed DHCP.
    bool isSelfAssigned() const;

    friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};
