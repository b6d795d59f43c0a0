// The login policy, decided without sockets: failure counting, doubling
// blocks, the lock to the first camera and the reported refusals. The clock
// is the server's own hook, so hour-long blocks are seen without waiting.
#include "core/FTPServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Kind = FTPServer::LoginResult::Kind;
using Clock = FTPServer::Clock;

struct PolicyFixture : ::testing::Test {
    Clock::time_point now = Clock::now();
    std::mutex mutex;
    std::vector<ServerEvent> events;
    std::shared_ptr<FTPServer> server;

    void make(bool lockToFirstClient) {
        ServerConfiguration configuration("lo", 0, "/tmp", "camera", "secret", false, lockToFirstClient);
        server = FTPServer::create(configuration, [this](const ServerEvent& event) {
            std::lock_guard guard(mutex);
            events.push_back(event);
        });
        server->setClockForTesting([this] { return now; });
    }
    void SetUp() override { make(false); }

    // Five wrong logins in a row; returns the block length the fifth imposed.
    Clock::duration blockAfterFiveWrong(const std::string& client) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(server->login(client, false).kind, Kind::wrong);
        }
        auto result = server->login(client, false);
        EXPECT_EQ(result.kind, Kind::blocked);
        EXPECT_TRUE(result.newly.has_value());
        return result.newly.value_or(now) - now;
    }
};

} // namespace

TEST(ConstantTimeEqual, comparesBytesExactly) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    for (const Case& c : std::vector<Case>{{"camera", "camera", true},
                                           {"Camera", "camera", false},
                                           {"secret", "secret1", false},
                                           {"secret1", "secret", false},
                                           {"", "", true},
                                           {"", "x", false},
                                           {"p\xc3\xa4ss", "p\xc3\xa4ss", true},
                                           {"pass ", "pass", false}}) {
        EXPECT_EQ(FTPServer::constantTimeEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

TEST_F(PolicyFixture, blocksDoubleUpToAnHourAndACorrectLoginStartsAgain) {
    const std::vector<Clock::duration> expected{60s, 120s, 240s, 480s, 960s, 1920s, 3600s, 3600s};
    for (Clock::duration length : expected) {
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(blockAfterFiveWrong("10.1.0.2")), length);
        // While blocked, even the right password is turned away and nothing is counted.
        EXPECT_EQ(server->login("10.1.0.2", true), (FTPServer::LoginResult{Kind::blocked, std::nullopt}));
        now += length + 1s;
    }
    EXPECT_EQ(server->login("10.1.0.2", true).kind, Kind::ok);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(blockAfterFiveWrong("10.1.0.2")), 60s);
}

TEST_F(PolicyFixture, unblockLiftsTheBlockAndForgetsTheHistory) {
    blockAfterFiveWrong("10.1.0.2");
    now += 61s;
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(blockAfterFiveWrong("10.1.0.2")), 120s);
    server->unblock("10.1.0.2");
    EXPECT_EQ(server->login("10.1.0.2", false).kind, Kind::wrong); // counting starts at zero
    server->unblock("10.1.0.2");
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(blockAfterFiveWrong("10.1.0.2")), 60s);
}

TEST_F(PolicyFixture, failuresArePerClient) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(server->login("10.1.0.2", false).kind, Kind::wrong);
    }
    EXPECT_EQ(server->login("10.1.0.3", false).kind, Kind::wrong);
    EXPECT_EQ(server->login("10.1.0.2", false).kind, Kind::blocked);
    EXPECT_EQ(server->login("10.1.0.3", true).kind, Kind::ok);
}

TEST_F(PolicyFixture, lockToFirstCameraAndItsRelease) {
    make(true);
    EXPECT_EQ(server->login("10.1.0.2", true).kind, Kind::ok);
    EXPECT_EQ(server->login("10.1.0.2", true).kind, Kind::ok); // the locked camera again
    EXPECT_EQ(server->login("10.1.0.3", true).kind, Kind::otherCameraActive);
    EXPECT_EQ(server->login("10.1.0.3", false).kind, Kind::wrong); // still counted
    server->reportRefusal("10.1.0.3", ServerEvent::Refusal::otherCameraActive);
    server->reportRefusal("10.1.0.3", ServerEvent::Refusal::otherCameraActive);
    server->reportRefusal("10.1.0.3", ServerEvent::Refusal::tooManyConnections);
    server->releaseLockedClient();
    server->reportRefusal("10.1.0.3", ServerEvent::Refusal::otherCameraActive);
    EXPECT_EQ(server->login("10.1.0.3", true).kind, Kind::ok);
    EXPECT_EQ(server->login("10.1.0.2", true).kind, Kind::otherCameraActive);

    using Refused = ServerEvent::Refused;
    const std::vector<ServerEvent> expected{
        {Refused{"10.1.0.3", ServerEvent::Refusal::otherCameraActive}},
        {Refused{"10.1.0.3", ServerEvent::Refusal::tooManyConnections}},
        {Refused{"10.1.0.3", ServerEvent::Refusal::otherCameraActive}},
    };
    EXPECT_EQ(events, expected);
}

// Wrong and right logins from several cameras at once, as their sessions'
// threads make them. The policy's maps and the lock to the first camera are
// shared by all: without the server's lock the ThreadSanitizer build reports
// a race here, and the others may see a torn lock.
TEST_F(PolicyFixture, concurrentLoginsFromSeveralClientsLockToExactlyOne) {
    make(true);
    constexpr int clients = 4;
    constexpr int rounds = 300;
    std::latch ready(clients);
    std::vector<std::vector<Kind>> results(clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const std::string client = "10.1.0." + std::to_string(c + 2);
            ready.arrive_and_wait();
            // Two wrong, one right: never five wrong in a row, so never a block.
            for (int round = 0; round < rounds; ++round) {
                results[c].push_back(server->login(client, round % 3 == 2).kind);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    int lockedClients = 0;
    for (int c = 0; c < clients; ++c) {
        const bool locked = std::find(results[c].begin(), results[c].end(), Kind::ok) != results[c].end();
        lockedClients += locked ? 1 : 0;
        for (int round = 0; round < rounds; ++round) {
            const Kind right = locked ? Kind::ok : Kind::otherCameraActive;
            EXPECT_EQ(results[c][round], round % 3 == 2 ? right : Kind::wrong) << c << " " << round;
        }
    }
    EXPECT_EQ(lockedClients, 1);
}

TEST_F(PolicyFixture, trackSocketBeforeStartOrAfterStopRegistersNothing) {
    EXPECT_FALSE(server->trackSocket(5, 1));
    server->stop(); // never started: returns at once
    EXPECT_FALSE(server->trackSocket(5, 1));
}
