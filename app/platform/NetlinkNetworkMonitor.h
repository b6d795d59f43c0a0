#pragma once

#include "app/platform/NetworkMonitor.h"

#include "core/FileDescriptor.h"

#include <QSocketNotifier>

#include <memory>

// Watches the kernel's routing messages (links, IPv4 addresses) on a
// NETLINK_ROUTE socket in the network namespace of the thread that calls
// start(). Each time the socket turns readable, everything queued is read and
// `changed` is called once. Main thread only.
class NetlinkNetworkMonitor : public NetworkMonitor {
public:
    // Logs an error and reports nothing when the socket cannot be opened.
    void start(std::function<void()> changed) override;

private:
    void drain();

    FileDescriptor socket;
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> changed;
};
