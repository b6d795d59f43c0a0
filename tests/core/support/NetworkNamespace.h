#pragma once

#include "Command.h"
#include "core/FileDescriptor.h"

#include <string>

// A network namespace made for one test (`ip netns add`), uniquely named
// after the process and a counter so that tests can run in parallel. Removed
// with everything in it when the owner goes; interfaces created inside it
// never appear in the machine's own namespace. Throws std::runtime_error when
// the namespace cannot be made. The loopback interface is up.
class NetworkNamespace {
public:
    NetworkNamespace();
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    const std::string& name() const { return nsName; }

    // Runs a shell command inside the namespace (`ip netns exec`).
    CommandResult run(const std::string& command) const;
    // As run(); fails the calling test unless the command exits 0.
    bool mustRun(const std::string& command) const;

    // A veth pair, up at both ends: `localName` here with `localAddress`,
    // `peerName` in `peer` with `peerAddress` (addresses as a.b.c.d/len,
    // an empty one adds none).
    bool addVethPair(const std::string& localName, const std::string& localAddress,
                     const NetworkNamespace& peer, const std::string& peerName,
                     const std::string& peerAddress) const;

    // A stand-alone interface without a peer, up, with `address` (a.b.c.d/len,
    // none when empty). A dummy where the kernel has the dummy driver, else an
    // ifb, which serves the same purpose: a virtual Ethernet-type interface
    // that holds addresses.
    bool addDummy(const std::string& interfaceName, const std::string& address = "") const;

    // Moves the calling thread (not the process) into the namespace, so that
    // its getifaddrs, sockets and child processes see it; back into the
    // thread's previous namespace when the guard goes. Throws when entering
    // fails; aborts when returning fails, as the thread would be left stranded.
    class ThreadInside {
    public:
        explicit ThreadInside(const NetworkNamespace& target);
        ~ThreadInside();
        ThreadInside(const ThreadInside&) = delete;
        ThreadInside& operator=(const ThreadInside&) = delete;

    private:
        FileDescriptor original;
    };

private:
    bool addressUp(const std::string& interfaceName, const std::string& address) const;

    std::string nsName;
};
