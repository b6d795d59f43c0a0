#include "app/platform/NetlinkNetworkMonitor.h"

#include "core/Log.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

// Reads per readable event; a burst larger than this is read on the next one.
constexpr int maxReadsPerEvent = 256;

} // namespace

void NetlinkNetworkMonitor::start(std::function<void()> onChange) {
    changed = std::move(onChange);
    if (socket) {
        return;
    }
    FileDescriptor opened(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!opened) {
        Logger("app").error("Network changes not watched: netlink socket: %s", std::strerror(errno));
        return;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(opened.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Logger("app").error("Network changes not watched: netlink bind: %s", std::strerror(errno));
        return;
    }
    socket = std::move(opened);
    notifier = std::make_unique<QSocketNotifier>(socket.get(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] { drain(); });
}

void NetlinkNetworkMonitor::drain() {
    // Only the fact of a change matters, so the messages are not parsed. An
    // overrun (ENOBUFS) lost some of them, which is a change all the same.
    char buffer[8192];
    for (int reads = 0; reads < maxReadsPerEvent; ++reads) {
        ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno != ENOBUFS) {
            break;
        }
    }
    if (changed) {
        changed();
    }
}
