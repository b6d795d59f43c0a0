#pragma once

#include <functional>

// Tells when the network configuration changes (links, IPv4 addresses).
// Only the fact of a change is passed on; delivered on the main thread.
class NetworkMonitor {
public:
    virtual ~NetworkMonitor() = default;

    virtual void start(std::function<void()> changed) = 0;
};
