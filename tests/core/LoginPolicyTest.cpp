// The login policy on its own: failure counting, doubling blocks, the lock to
// the first camera, the admission of connections and the refusals reported
// once. Its clock is given to it, so hour-long blocks are seen without waiting.
#include "core/LoginPolicy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Kind = LoginPolicy::Result::Kind;
using Clock = LoginPolicy::Clock;

struct PolicyFixture : ::testing::Test {
    Clock::time_point now = Clock::now();
    std::unique_ptr<LoginPolicy> policy;

    void make(bool lockToFirstClient) {
        ServerConfiguration configuration("lo", 0, "/tmp", "camera", "secret", false, lockToFirstClient);
        policy = std::make_unique<LoginPolicy>(configuration, [this] { return now; });
    }
    void SetUp() override { make(false); }

    // Five wrong logins in a row; returns the block length the fifth imposed.
    Clock::duration blockAfterFiveWrong(const std::string& client) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(policy->login(client, false).kind, Kind::wrong);
        }
        auto result = policy->login(client, false);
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
        EXPECT_EQ(LoginPolicy::constantTimeEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

TEST_F(PolicyFixture, blocksDoubleUpToAnHourAndACorrectLoginStartsAgain) {
    const std::vector<Clock::duration> expected{60s, 120s, 240s, 480s, 960s, 1920s, 3600s, 3600s};
    for (Clock::duration length : expected) {
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(blockAfterFiveWrong("10.1.0.2")), length);
        // While blocked, even the right password is turned away and nothing is counted.
        EXPECT_EQ(policy->login("10.1.0.2", true), (LoginPolicy::Result{Kind::blocked, std::nullopt}));
        now += length + 1s;
    }
    EXPECT_EQ(policy->login("10.1.0.2", true).kind, Kind::ok);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(blockAfterFiveWrong("10.1.0.2")), 60s);
}

TEST_F(PolicyFixture, unblockLiftsTheBlockAndForgetsTheHistory) {
    blockAfterFiveWrong("10.1.0.2");
    now += 61s;
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(blockAfterFiveWrong("10.1.0.2")), 120s);
    policy->unblock("10.1.0.2");
    EXPECT_EQ(policy->login("10.1.0.2", false).kind, Kind::wrong); // counting starts at zero
    policy->unblock("10.1.0.2");
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(blockAfterFiveWrong("10.1.0.2")), 60s);
}

TEST_F(PolicyFixture, failuresArePerClient) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(policy->login("10.1.0.2", false).kind, Kind::wrong);
    }
    EXPECT_EQ(policy->login("10.1.0.3", false).kind, Kind::wrong);
    EXPECT_EQ(policy->login("10.1.0.2", false).kind, Kind::blocked);
    EXPECT_EQ(policy->login("10.1.0.3", true).kind, Kind::ok);
}

TEST_F(PolicyFixture, lockToFirstCameraAndItsRelease) {
    make(true);
    EXPECT_EQ(policy->login("10.1.0.2", true).kind, Kind::ok);
    EXPECT_EQ(policy->login("10.1.0.2", true).kind, Kind::ok); // the locked camera again
    EXPECT_EQ(policy->login("10.1.0.3", true).kind, Kind::otherCameraActive);
    EXPECT_EQ(policy->login("10.1.0.3", false).kind, Kind::wrong); // still counted
    EXPECT_TRUE(policy->isFirstReport("10.1.0.3", ServerEvent::Refusal::otherCameraActive));
    EXPECT_FALSE(policy->isFirstReport("10.1.0.3", ServerEvent::Refusal::otherCameraActive));
    EXPECT_TRUE(policy->isFirstReport("10.1.0.3", ServerEvent::Refusal::tooManyConnections));
    EXPECT_TRUE(policy->isFirstReport("10.1.0.4", ServerEvent::Refusal::otherCameraActive));
    policy->releaseLockedClient();
    EXPECT_TRUE(policy->isFirstReport("10.1.0.3", ServerEvent::Refusal::otherCameraActive));
    EXPECT_EQ(policy->login("10.1.0.3", true).kind, Kind::ok);
    EXPECT_EQ(policy->login("10.1.0.2", true).kind, Kind::otherCameraActive);
}

// A blocked client is turned away before anything else is asked; another
// camera than the locked one and one connection too many are refused.
TEST_F(PolicyFixture, admitsConnectionsUnderTheLockTheBlocksAndTheSessionLimit) {
    using Admission = LoginPolicy::Admission;
    make(true);
    EXPECT_EQ(policy->admit("10.1.0.2", 0), (Admission{Admission::Kind::admitted, std::nullopt}));
    EXPECT_EQ(policy->admit("10.1.0.2", 3), (Admission{Admission::Kind::admitted, std::nullopt}));
    EXPECT_EQ(policy->admit("10.1.0.2", 4),
              (Admission{Admission::Kind::refused, ServerEvent::Refusal::tooManyConnections}));
    EXPECT_EQ(policy->login("10.1.0.2", true).kind, Kind::ok);
    EXPECT_EQ(policy->admit("10.1.0.3", 0),
              (Admission{Admission::Kind::refused, ServerEvent::Refusal::otherCameraActive}));
    blockAfterFiveWrong("10.1.0.3");
    EXPECT_EQ(policy->admit("10.1.0.3", 0), (Admission{Admission::Kind::blocked, std::nullopt}));
    now += 61s;
    EXPECT_EQ(policy->admit("10.1.0.3", 0),
              (Admission{Admission::Kind::refused, ServerEvent::Refusal::otherCameraActive}));
    policy->releaseLockedClient();
    EXPECT_EQ(policy->admit("10.1.0.3", 0), (Admission{Admission::Kind::admitted, std::nullopt}));
}

// Wrong and right logins from several cameras at once, as their sessions'
// threads make them. The policy's maps and the lock to the first camera are
// shared by all: without the policy's lock the ThreadSanitizer build reports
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
                results[c].push_back(policy->login(client, round % 3 == 2).kind);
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
