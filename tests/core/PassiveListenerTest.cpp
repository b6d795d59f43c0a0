// The passive data listener: ports from the range, each at most once, the
// registration with a running server, the peer it waits for, and the port
// given back when it goes.
#include "core/PassiveListener.h"
#include "core/FTPServer.h"
#include "core/FileDescriptor.h"

#include "NetworkNamespace.h"
#include "TempDirectory.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

in_addr loopbackAddress() {
    in_addr address{};
    address.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

FileDescriptor connectTo(std::uint16_t port) {
    FileDescriptor sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr = loopbackAddress();
    EXPECT_EQ(::connect(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return sock;
}

struct PassiveFixture : ::testing::Test {
    NetworkNamespace computer;
    NetworkNamespace::ThreadInside inside{computer};
    TempDirectory folder;
    ServerConfiguration configuration{"lo", 0, folder.path(), "camera", "secret", false, false};

    PassiveFixture() { configuration.passivePorts = {50010, 50012}; }
};

} // namespace

TEST_F(PassiveFixture, takesEachPortOfTheRangeOnceAndGivesItBackWhenItGoes) {
    std::vector<std::unique_ptr<PassiveListener>> listeners;
    std::set<std::uint16_t> ports;
    for (int i = 0; i < 3; ++i) {
        listeners.push_back(PassiveListener::openInRange(configuration, loopbackAddress()));
        ASSERT_TRUE(listeners.back());
        ports.insert(listeners.back()->port());
    }
    EXPECT_EQ(ports, (std::set<std::uint16_t>{50010, 50011, 50012}));
    EXPECT_FALSE(PassiveListener::openInRange(configuration, loopbackAddress())); // none free

    const std::uint16_t freed = listeners[1]->port();
    listeners[1].reset();
    auto again = PassiveListener::openInRange(configuration, loopbackAddress());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->port(), freed);
}

TEST_F(PassiveFixture, registersWithARunningServerOnly) {
    auto server = FTPServer::create(configuration, {});
    auto before = PassiveListener::openInRange(configuration, loopbackAddress());
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->track(*server, 1));

    server->start();
    auto listener = PassiveListener::openInRange(configuration, loopbackAddress());
    ASSERT_TRUE(listener);
    EXPECT_TRUE(listener->track(*server, 1));
    // A stop shuts the registered socket down: a wait for a connection already
    // under way ends at once.
    const auto start = std::chrono::steady_clock::now();
    std::thread waiting([&] {
        EXPECT_FALSE(listener->acceptFrom("127.0.0.1", start + 10s, [&] { return server->isRunning(); }));
    });
    std::this_thread::sleep_for(200ms);
    server->stop();
    waiting.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(PassiveFixture, acceptsTheSessionsClientOnlyUntilTheDeadline) {
    auto listener = PassiveListener::openInRange(configuration, loopbackAddress());
    ASSERT_TRUE(listener);
    {
        FileDescriptor camera = connectTo(listener->port());
        FileDescriptor data =
            listener->acceptFrom("127.0.0.1", std::chrono::steady_clock::now() + 5s, [] { return true; });
        EXPECT_TRUE(data);
    }
    {
        // Another client's session: the connection is not taken, and the wait ends at its deadline.
        FileDescriptor stranger = connectTo(listener->port());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(listener->acceptFrom("10.1.0.2", start + 300ms, [] { return true; }));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms); // to the millisecond
        char byte = 0;
        EXPECT_EQ(::recv(stranger.get(), &byte, 1, 0), 0); // closed by the listener
    }
    // Not running: no wait at all.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(listener->acceptFrom("127.0.0.1", start + 5s, [] { return false; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}
