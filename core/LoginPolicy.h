#pragma once

#include "core/ServerConfiguration.h"
#include "core/ServerEvent.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// Who may come in and log in, shared by all sessions of one server: failure
// counts per client, blocks that double with each repeat (up to an hour),
// the lock to the first camera that logs in, and which refusals have been
// reported already (each once per client and kind, until the lock is
// released). The wall clock it reads is given to it, so that long blocks can
// be seen without waiting.
//
// Thread-safe: one mutex guards its state, held only inside its own calls,
// which never block on anything else.
class LoginPolicy {
public:
    using Clock = std::chrono::system_clock;
    using Now = std::function<Clock::time_point()>;

    struct Result {
        enum class Kind { blocked, ok, wrong, otherCameraActive };
        Kind kind;
        // For blocked: the end of the block when this very login imposed it.
        std::optional<Clock::time_point> newly;
        friend bool operator==(const Result&, const Result&) = default;
    };

    struct Admission {
        enum class Kind { admitted, blocked, refused };
        Kind kind;
        // For refused: why, to be reported.
        std::optional<ServerEvent::Refusal> refusal;
        friend bool operator==(const Admission&, const Admission&) = default;
    };

    // Longest block, however often it doubles.
    static constexpr double maxBlockDuration = 3600.0;

    // Reads maxFailedLogins, blockDuration, lockToFirstClient and maxSessions.
    LoginPolicy(const ServerConfiguration& configuration, Now now);

    // Whether a new connection from `client` is served, while `openSessions`
    // are: a blocked client is turned away without a report; another camera
    // than the locked one, or one too many, is refused.
    Admission admit(const std::string& client, std::size_t openSessions) const;
    // The credentials given by `client` (already compared) under the policy.
    Result login(const std::string& client, bool credentialsMatch);
    // True the first time this refusal of this client is seen since the
    // lock was last released: only then is it reported.
    bool isFirstReport(const std::string& client, ServerEvent::Refusal refusal);
    // When the block of `client` ends; nothing while it is not blocked.
    std::optional<Clock::time_point> blockEnd(const std::string& client) const;
    // The camera the policy is locked to, if any.
    std::optional<std::string> lockHolder() const;
    // Lifts the block of `client` and forgets its failures.
    void unblock(const std::string& client);
    // Frees the lock to the first camera and forgets the reported refusals.
    void releaseLockedClient();

    // Compares all bytes of the longer string whatever their contents, so the
    // time taken tells nothing about how much of a guess was right.
    static bool constantTimeEqual(std::string_view a, std::string_view b);

private:
    struct Block {
        Clock::time_point until;
        int count = 0;
    };

    // Lock held:
    bool isBlocked(const std::string& client) const;

    const int maxFailedLogins;
    const double blockDuration;
    const bool lockToFirstClient;
    const int maxSessions;
    const Now now;

    mutable std::mutex lock;
    std::map<std::string, int> failures;
    std::map<std::string, Block> blocks;
    std::optional<std::string> lockedClient;
    std::set<std::string> reportedRefusals;
};
