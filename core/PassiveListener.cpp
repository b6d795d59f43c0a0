/*
 * Opens, registers and accepts on the listening socket of one passive data transfer. openInRange()
 * binds a socket to a port of the configured range, and track() registers it with the session
 * host, which the destructor undoes. acceptFrom() then waits, up to a deadline, for a connection
 * from the client's own address and closes connections from any other address.
 */
#include "core/PassiveListener.h"

#include "core/NetworkInterfaces.h"
#include "core/SecureRandom.h"
#include "core/SessionHost.h"
#include "core/Transcript.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>

std::unique_ptr<PassiveListener> PassiveListener::openInRange(const ServerConfiguration& configuration,
                                                              in_addr local) {
    const std::uint32_t lower = configuration.passivePorts.lower;
    // An upper bound below the lower one shrinks the range to the single port lower: 5000..4000
    // gives upper 5000 and count 1.
    const std::uint32_t upper = std::max<std::uint32_t>(configuration.passivePorts.upper, lower);
    const std::uint32_t count = upper - lower + 1;
    // A random start that wraps round spreads sessions over the range. With lower 50000, count 10
    // and start 7, the ports tried are 50007, 50008 and 50009, then 50000 through 50006.
    const std::uint32_t start = SecureRandom::uniform(count);

    for (std::uint32_t attempt = 0; attempt < count; ++attempt) {
        const auto port = static_cast<std::uint16_t>(lower + (start + attempt) % count);
        FileDescriptor candidate(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!candidate) {
            continue;
        }
        int on = 1;
        ::setsockopt(candidate.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Bound to the interface by name, as the control listener is; an
        // interface that has gone leaves the socket unbound to a device, and
        // the bind below to its vanished address fails.
        ::setsockopt(candidate.get(), SOL_SOCKET, SO_BINDTODEVICE, configuration.interfaceName.c_str(),
                     static_cast<socklen_t>(configuration.interfaceName.size()));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr = local;
        // A port already taken fails bind or listen, and the next port is tried. A backlog of 1 is
        // enough, since only the first matching connection is returned.
        if (::bind(candidate.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(candidate.get(), 1) != 0) {
            continue;
        }
        return std::unique_ptr<PassiveListener>(new PassiveListener(std::move(candidate), port));
    }
    return nullptr;
}

PassiveListener::~PassiveListener() {
    // Only a listener whose track() succeeded has a host, so an untracked one unregisters nothing.
    if (host) {
        host->untrackSocket(socket.get(), session);
    }
}

bool PassiveListener::track(SessionHost& to, std::uint64_t id) {
    if (!to.trackSocket(socket.get(), id)) {
        return false;
    }
    host = &to;
    session = id;
    return true;
}

FileDescriptor PassiveListener::acceptFrom(const std::string& client,
                                           std::chrono::steady_clock::time_point deadline,
                                           const std::function<bool()>& running) const {
    using SteadyClock = std::chrono::steady_clock;
    if (!running()) {
        return {};
    }
    for (;;) {
        auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        // Less than a millisecond left counts as expired, because poll takes whole milliseconds
        // and a timeout of 0 would return at once.
        if (remaining < 1) {
            return {};
        }
        pollfd ready{socket.get(), POLLIN, 0};
        // The wait is capped at INT_MAX milliseconds. A timeout, an error or an interrupted poll
        // falls through to the running check, and the loop works out the time left again.
        if (::poll(&ready, 1, static_cast<int>(std::min<long long>(remaining, INT_MAX))) > 0) {
            FileDescriptor candidate(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (candidate) {
                sockaddr_in peer{};
                socklen_t length = sizeof peer;
                if (::getpeername(candidate.get(), reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
                    peer.sin_family == AF_INET && NetworkInterfaces::addressText(peer.sin_addr) == client) {
                    return candidate;
                }
                // A peer whose address cannot be read is treated as foreign too. The candidate
                // closes as it leaves scope, and the wait goes on for the real client.
                logger.error("Data connection from another address closed");
                if (host != nullptr) {
                    TranscriptLine line =
                        Transcript::note(client, TranscriptLine::Note::dataFromOtherAddress);
                    line.detail =
                        peer.sin_family == AF_INET ? NetworkInterfaces::addressText(peer.sin_addr) : "";
                    Transcript::report(*host, std::move(line));
                }
            }
        }
        if (!running()) {
            return {};
        }
    }
}
