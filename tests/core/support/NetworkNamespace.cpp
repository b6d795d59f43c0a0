/*
 * Creates and removes throwaway network namespaces with the ip tool and lets a thread step into
 * one. The constructor adds a uniquely named namespace and brings its loopback up, and the
 * destructor deletes it. Commands run inside through `ip netns exec` or `ip -n`, with every name
 * shell-quoted. Interfaces are added through addVethPair and addDummy, and both finish through
 * addressUp. ThreadInside keeps a handle to the thread's own namespace before entering the target,
 * so its destructor can always switch back.
 */
#include "NetworkNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// A single process-wide counter, atomic so that namespaces made at the same time on different
// threads still get distinct suffixes; the process id separates parallel test processes, as in
// "pellicor-4242-0", "pellicor-4242-1".
std::atomic<unsigned> namespaceCounter{0};

} // namespace

NetworkNamespace::NetworkNamespace()
    : nsName("pellicor-" + std::to_string(::getpid()) + "-" + std::to_string(namespaceCounter++)) {
    CommandResult made = runCommand("ip netns add " + shellQuote(nsName));
    if (made.status != 0) {
        throw std::runtime_error("ip netns add " + nsName + " failed: " + made.output);
    }
    // run needs nsName to exist already, so bringing lo up can only follow the add.
    CommandResult loopback = run("ip link set lo up");
    if (loopback.status != 0) {
        // A constructor that throws never reaches the destructor, so the namespace made just above
        // is deleted here by hand.
        runCommand("ip netns delete " + shellQuote(nsName));
        throw std::runtime_error("loopback of " + nsName + " not up: " + loopback.output);
    }
}

NetworkNamespace::~NetworkNamespace() {
    // Deleting the namespace destroys its virtual interfaces, and with each
    // veth also its peer in the other namespace.
    CommandResult removed = runCommand("ip netns delete " + shellQuote(nsName));
    if (removed.status != 0) {
        // A destructor must not throw, so a failed delete is reported to the running test instead.
        ADD_FAILURE() << "ip netns delete " << nsName << " failed: " << removed.output;
    }
}

CommandResult NetworkNamespace::run(const std::string& command) const {
    // The whole command is quoted once more as the single argument of sh -c, so pipes and
    // redirections in it run inside the namespace too.
    return runCommand("ip netns exec " + shellQuote(nsName) + " sh -c " + shellQuote(command));
}

bool NetworkNamespace::mustRun(const std::string& command) const {
    return ::mustRun("ip netns exec " + shellQuote(nsName) + " sh -c " + shellQuote(command));
}

bool NetworkNamespace::addressUp(const std::string& interfaceName, const std::string& address) const {
    std::string device = " dev " + shellQuote(interfaceName);
    // An empty address skips `addr add`, and the link is set up only after the address was added;
    // the first failing step stops the chain and yields false.
    return (address.empty() ||
            ::mustRun("ip -n " + shellQuote(nsName) + " addr add " + shellQuote(address) + device)) &&
           ::mustRun("ip -n " + shellQuote(nsName) + " link set" + device + " up");
}

bool NetworkNamespace::addVethPair(const std::string& localName, const std::string& localAddress,
                                   const NetworkNamespace& peer, const std::string& peerName,
                                   const std::string& peerAddress) const {
    // Made inside the namespaces, so the names never meet the machine's own.
    return ::mustRun("ip -n " + shellQuote(nsName) + " link add " + shellQuote(localName) +
                     " type veth peer name " + shellQuote(peerName) + " netns " + shellQuote(peer.nsName)) &&
           addressUp(localName, localAddress) && peer.addressUp(peerName, peerAddress);
}

bool NetworkNamespace::addDummy(const std::string& interfaceName, const std::string& address) const {
    std::string add = "ip -n " + shellQuote(nsName) + " link add " + shellQuote(interfaceName) + " type ";
    // The dummy attempt goes through runCommand so that its failure is not reported; only when the
    // ifb attempt also fails is the test failed, through mustRun.
    if (runCommand(add + "dummy").status != 0 && !::mustRun(add + "ifb")) {
        return false;
    }
    return addressUp(interfaceName, address);
}

NetworkNamespace::ThreadInside::ThreadInside(const NetworkNamespace& target)
    : original(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    if (!original) {
        throw std::runtime_error(std::string("cannot open this thread's network namespace: ") +
                                 std::strerror(errno));
    }
    // `ip netns add` keeps a named namespace as a file under /run/netns, and setns on an open
    // handle to it moves only the calling thread.
    FileDescriptor inside(::open(("/run/netns/" + target.nsName).c_str(), O_RDONLY | O_CLOEXEC));
    if (!inside || ::setns(inside.get(), CLONE_NEWNET) != 0) {
        throw std::runtime_error("cannot enter " + target.nsName + ": " + std::strerror(errno));
    }
}

NetworkNamespace::ThreadInside::~ThreadInside() {
    if (::setns(original.get(), CLONE_NEWNET) != 0) {
        std::perror("setns back to the original network namespace");
        // Aborting instead of throwing: a destructor cannot report the failure, and the thread
        // would go on in the wrong namespace.
        std::abort();
    }
}
