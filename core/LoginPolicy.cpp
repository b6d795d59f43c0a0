/*
 * Keeps the per-client failure counts, the escalating blocks, the first-camera lock and the
 * reported refusals behind one mutex. Each public call takes the mutex once and calls only the
 * helper isBlocked while holding it. admit decides whether a new connection is served before any
 * credentials are seen, and login applies the outcome of a credential check. unblock and
 * releaseLockedClient undo state from outside. Blocks are judged against the injected clock, so an
 * expired block is ignored but stays in the map.
 */
#include "core/LoginPolicy.h"

#include <algorithm>
#include <cmath>
#include <utility>

LoginPolicy::LoginPolicy(const ServerConfiguration& configuration, Now now)
    : maxFailedLogins(configuration.maxFailedLogins)
    , blockDuration(configuration.blockDuration)
    , lockToFirstClient(configuration.lockToFirstClient)
    , maxSessions(configuration.maxSessions)
    , now(std::move(now)) {}

bool LoginPolicy::isBlocked(const std::string& client) const {
    auto entry = blocks.find(client);
    // An expired entry counts as not blocked but keeps its count, so the next block lasts twice as
    // long.
    return entry != blocks.end() && entry->second.until > now();
}

LoginPolicy::Admission LoginPolicy::admit(const std::string& client, std::size_t openSessions) const {
    std::lock_guard guard(lock);
    if (isBlocked(client)) {
        return {Admission::Kind::blocked, std::nullopt};
    }
    // The lock is checked before the session count, so a foreign camera is refused for that reason
    // even when sessions are free.
    if (lockedClient && *lockedClient != client) {
        return {Admission::Kind::refused, ServerEvent::Refusal::otherCameraActive};
    }
    // A negative maxSessions counts as zero and refuses every connection.
    if (openSessions < static_cast<std::size_t>(std::max(maxSessions, 0))) {
        return {Admission::Kind::admitted, std::nullopt};
    }
    return {Admission::Kind::refused, ServerEvent::Refusal::tooManyConnections};
}

LoginPolicy::Result LoginPolicy::login(const std::string& client, bool credentialsMatch) {
    std::lock_guard guard(lock);
    if (isBlocked(client)) {
        return {Result::Kind::blocked, std::nullopt};
    }
    if (credentialsMatch) {
        // A success clears the failure count and the block history, so the doubling starts over.
        failures.erase(client);
        blocks.erase(client);
        if (lockToFirstClient) {
            // The first client to log in successfully takes the lock and may log in again; any
            // other client is refused even with matching credentials.
            if (!lockedClient || *lockedClient == client) {
                lockedClient = client;
                return {Result::Kind::ok, std::nullopt};
            }
            return {Result::Kind::otherCameraActive, std::nullopt};
        }
        return {Result::Kind::ok, std::nullopt};
    }
    // operator[] starts a client that is not yet in the map at zero.
    int count = ++failures[client];
    // With maxFailedLogins 3, the first two wrong attempts answer wrong and the third imposes a
    // block; with 0 or less, the first failure blocks.
    if (count < maxFailedLogins) {
        return {Result::Kind::wrong, std::nullopt};
    }
    failures.erase(client);
    int previous = 0;
    if (auto entry = blocks.find(client); entry != blocks.end()) {
        previous = entry->second.count;
    }
    // Doubles with every block; capped before it can overflow.
    double seconds = std::min(blockDuration * std::pow(2.0, std::min(previous, 62)), maxBlockDuration);
    auto until = now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    blocks[client] = Block{until, previous + 1};
    return {Result::Kind::blocked, until};
}

bool LoginPolicy::isFirstReport(const std::string& client, ServerEvent::Refusal refusal) {
    std::lock_guard guard(lock);
    // The key joins the client and the refusal name; insert reports false for a key that is
    // already present.
    return reportedRefusals.insert(client + " " + refusalName(refusal)).second;
}

std::optional<LoginPolicy::Clock::time_point> LoginPolicy::blockEnd(const std::string& client) const {
    std::lock_guard guard(lock);
    if (!isBlocked(client)) {
        return std::nullopt;
    }
    // isBlocked has just found the entry under the same lock, so at() finds it too.
    return blocks.at(client).until;
}

std::optional<std::string> LoginPolicy::lockHolder() const {
    std::lock_guard guard(lock);
    return lockedClient;
}

void LoginPolicy::unblock(const std::string& client) {
    std::lock_guard guard(lock);
    blocks.erase(client);
    failures.erase(client);
}

void LoginPolicy::releaseLockedClient() {
    std::lock_guard guard(lock);
    lockedClient.reset();
    // Refusals seen under the old lock are reported again once a new camera holds it.
    reportedRefusals.clear();
}

bool LoginPolicy::constantTimeEqual(std::string_view a, std::string_view b) {
    // A size difference already makes the result unequal. The shorter string is padded with zeros,
    // so "ab" against "abc" still compares three bytes.
    unsigned char difference = a.size() != b.size() ? 1 : 0;
    const std::size_t longer = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < longer; ++i) {
        auto x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        auto y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= static_cast<unsigned char>(x ^ y);
    }
    return difference == 0;
}
