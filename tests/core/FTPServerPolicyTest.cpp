// The server's side of the login policy, without sockets: the policy it holds
// answers its sessions' logins, its refusals become events once each, and the
// owner's unblock and release reach it. The clock is one the test gives it.
#include "core/FTPServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Kind = LoginPolicy::Result::Kind;
using Clock = LoginPolicy::Clock;

struct ServerPolicyFixture : ::testing::Test {
    // The server reads time only through services.now, which returns this field, so a test moves
    // the clock by adding to it without waiting.
    Clock::time_point now = Clock::now();
    std::mutex mutex;
    std::vector<ServerEvent> events;
    std::shared_ptr<FTPServer> server;

    // Replaces the server SetUp made, so a test can turn the camera lock on.
    void make(bool lockToFirstClient) {
        ServerConfiguration configuration("lo", 0, "/tmp", "camera", "secret", false, lockToFirstClient);
        ServerServices services;
        services.now = [this] {
            return now;
        };
        server = FTPServer::create(
            configuration,
            [this](const ServerEvent& event) {
                // Events may come from a thread other than the test's, so the list is only touched
                // under the mutex.
                std::lock_guard guard(mutex);
                events.push_back(event);
            },
            LandlockCalls::system(), services);
    }
    void SetUp() override { make(false); }
};

} // namespace

TEST_F(ServerPolicyFixture, blocksReadTheGivenClockAndUnblockLiftsThem) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(server->login("10.1.0.2", false).kind, Kind::wrong);
    }
    // The fifth wrong password in a row becomes a block that lasts 60 seconds by the given clock.
    EXPECT_EQ(server->login("10.1.0.2", false), (LoginPolicy::Result{Kind::blocked, now + 60s}));
    // One second before the block ends, even the right password is still refused.
    now += 59s;
    EXPECT_EQ(server->login("10.1.0.2", true).kind, Kind::blocked);
    server->unblock("10.1.0.2");
    EXPECT_EQ(server->login("10.1.0.2", true).kind, Kind::ok);
}

TEST_F(ServerPolicyFixture, lockToFirstCameraAndItsRelease) {
    make(true);
    EXPECT_EQ(server->login("10.1.0.2", true).kind, Kind::ok);
    EXPECT_EQ(server->login("10.1.0.2", true).kind, Kind::ok); // the locked camera again
    EXPECT_EQ(server->login("10.1.0.3", true).kind, Kind::otherCameraActive);
    // A wrong password from another camera is answered as wrong rather than as the lock, and
    // counts toward its block.
    EXPECT_EQ(server->login("10.1.0.3", false).kind, Kind::wrong); // still counted
    server->reportRefusal("10.1.0.3", ServerEvent::Refusal::otherCameraActive);
    // Repeating the same refusal for the same client adds no event, as the expected list shows; a
    // different refusal does add one.
    server->reportRefusal("10.1.0.3", ServerEvent::Refusal::otherCameraActive);
    server->reportRefusal("10.1.0.3", ServerEvent::Refusal::tooManyConnections);
    server->releaseLockedClient();
    // After the release, the same refusal is reported again.
    server->reportRefusal("10.1.0.3", ServerEvent::Refusal::otherCameraActive);
    // The first login after the release locks onto the new camera.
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

TEST_F(ServerPolicyFixture, trackSocketBeforeStartOrAfterStopRegistersNothing) {
    // Nothing is registered while the server is not running.
    EXPECT_FALSE(server->trackSocket(5, 1));
    server->stop(); // never started: returns at once
    EXPECT_FALSE(server->trackSocket(5, 1));
}
