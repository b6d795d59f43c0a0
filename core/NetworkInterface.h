#pragma once

#include <string>
#include <vector>

// One network interface a camera could reach, with its IPv4 addresses.
struct NetworkInterface {
    // In this order, which is also the order of lists.
    enum class Kind { ethernet, wifi, other, loopback };

    std::string name;        // the system's name, e.g. eth0; the identity in lists
    std::string displayName; // readable name; the name itself when the system has none
    Kind kind = Kind::other;
    std::vector<std::string> addresses; // dotted-quad, in system order; never empty when listed

    // True when every address is link-local (169.254.x.x), as after a failed DHCP.
    bool isSelfAssigned() const;

    friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};
