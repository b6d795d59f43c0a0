#pragma once

#include "core/Landlock.h"
#include "core/Log.h"
#include "core/ServerConfiguration.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The questions the confinement asks the kernel, in one place, so that a test
// can answer them as an older kernel or one without Landlock would. Each
// answers -1 with errno on failure, as the system call does. The defaults are
// the system's.
struct LandlockCalls {
    // landlock_create_ruleset(NULL, 0, LANDLOCK_CREATE_RULESET_VERSION): the
    // highest ABI version the kernel offers; ENOSYS where the kernel has no
    // Landlock, EOPNOTSUPP where it was left out at boot.
    int (*abiVersion)();
    int (*createRuleset)(const Landlock::RulesetAttr* attributes, std::size_t size, std::uint32_t flags);
    int (*addRule)(int ruleset, int ruleType, const void* attributes, std::uint32_t flags);
    // landlock_restrict_self(): the calling thread only, and what it starts later.
    int (*restrictSelf)(int ruleset, std::uint32_t flags);
    // prctl(PR_SET_NO_NEW_PRIVS, 1): the calling thread only, and what it starts later.
    int (*setNoNewPrivileges)();

    static const LandlockCalls& system();
};

// Keeps what a camera's connection can reach down to what receiving needs,
// with the kernel's Landlock: the server's accept thread and each session's
// thread restrict themselves, so that a fault in the code that reads from
// the network cannot read the user's files, write beside the folder or open
// connections elsewhere. Only the calling thread is restricted (and the
// threads it starts later); the application's other threads are not touched.
//
// Best effort by what the kernel offers: the rights of the highest ABI
// version it knows, those of later versions left out; where Landlock is
// missing or disabled, threads run unconfined and say so. Where the kernel
// offers Landlock and the restriction still fails, a session does not run.
//
// A value; each thread confines itself. Never throws.
class Confinement {
public:
    // The highest ABI version whose rights are known here (Landlock.h).
    static constexpr int highestKnownAbi = 7;

    // What a confined thread may reach.
    struct Rules {
        struct Path {
            std::filesystem::path path;
            // Landlock::Fs rights on the path and everything below it. A path
            // that cannot be opened (the folder's drive was removed, say)
            // grants nothing: the thread is then confined the more.
            std::uint64_t access = 0;
        };
        std::vector<Path> paths;
        // TCP ports it may bind; it may connect nowhere. Where the kernel has
        // network rules (ABI 4).
        std::uint16_t lowestPort = 0;
        std::uint16_t highestPort = 0;
    };

    struct Outcome {
        enum class Kind { confined, unavailable, failed };
        Kind kind = Kind::failed;
        int abi = 0;        // confined: the ABI version whose rights apply
        std::string reason; // unavailable, failed: what went wrong, in the system's words
    };

    explicit Confinement(const ServerConfiguration& configuration,
                         const LandlockCalls& calls = LandlockCalls::system());

    // The one set of rules of a server's threads: in the folder, creating,
    // writing, reading and removing regular files and reading the listing
    // (what the store and the listing need); binding in the passive port
    // range; nothing else. The accept thread has the same: it starts the
    // sessions, and a thread can only narrow what it inherited.
    static Rules rulesFor(const ServerConfiguration& configuration);

    // Restricts the calling thread to `rules` with the rights of the highest
    // ABI version both the kernel and this code know. What the thread will
    // need later and could no longer read (the time zone, the system's error
    // texts) is loaded first.
    static Outcome confineThisThread(const Rules& rules, const LandlockCalls& calls);

    // The accept thread, before its first connection. Logs how it is
    // confined, once per start; where that fails it logs the error and goes
    // on, since each session confines itself fully before it reads a byte.
    void confineAcceptThread(const Logger& logger) const;

    // A session's thread, before it reads a byte from the camera. Logs how it
    // is confined; false when the kernel offers Landlock and the restriction
    // failed: the session must not run.
    bool confineSession(const std::string& client) const;

private:
    Rules rules;
    const LandlockCalls* calls;
};
