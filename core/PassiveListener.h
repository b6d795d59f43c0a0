#pragma once

#include "core/FileDescriptor.h"
#include "core/Log.h"
#include "core/ServerConfiguration.h"

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class SessionHost;

// The listening socket of one passive data connection: bound to a port of
// the passive range at the session's own address and to the interface, and
// registered with the server while it exists, so that a stop shuts it down.
// It owns its socket: the registration ends and the socket closes when it goes.
class PassiveListener {
public:
    // A listener on a free port of the range, tried from a random one on;
    // nothing when no port is free.
    static std::unique_ptr<PassiveListener> openInRange(const ServerConfiguration& configuration,
                                                        in_addr local);

    ~PassiveListener();
    PassiveListener(const PassiveListener&) = delete;
    PassiveListener& operator=(const PassiveListener&) = delete;

    std::uint16_t port() const { return boundPort; }

    // Registers the socket with `host` (kept by reference, must outlive the
    // listener) for `session`; false, registering nothing, when it is stopping.
    bool track(SessionHost& host, std::uint64_t session);

    // The first connection from `client` before the deadline, or none (the
    // deadline passed, or `running` answered false). Connections from any
    // other address are closed and logged.
    FileDescriptor acceptFrom(const std::string& client, std::chrono::steady_clock::time_point deadline,
                              const std::function<bool()>& running) const;

private:
    PassiveListener(FileDescriptor socket, std::uint16_t port)
        : socket(std::move(socket))
        , boundPort(port) {}

    FileDescriptor socket;
    std::uint16_t boundPort;
    SessionHost* host = nullptr;
    std::uint64_t session = 0;
    const Logger logger{"session"};
};
