#include "core/Confinement.h"

#include "core/FileDescriptor.h"
#include "core/SystemCalls.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>

namespace {

int abiVersion() {
    return static_cast<int>(
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, Landlock::createRulesetVersion));
}

int createRuleset(const Landlock::RulesetAttr* attributes, std::size_t size, std::uint32_t flags) {
    return static_cast<int>(::syscall(SYS_landlock_create_ruleset, attributes, size, flags));
}

int addRule(int ruleset, int ruleType, const void* attributes, std::uint32_t flags) {
    return static_cast<int>(::syscall(SYS_landlock_add_rule, ruleset, ruleType, attributes, flags));
}

int restrictSelf(int ruleset, std::uint32_t flags) {
    return static_cast<int>(::syscall(SYS_landlock_restrict_self, ruleset, flags));
}

int setNoNewPrivileges() {
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

// Defined by every sanitizer runtime (AddressSanitizer, ThreadSanitizer,
// UndefinedBehaviorSanitizer), absent otherwise.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

bool sanitizerRuntimeLinked() {
    return &__sanitizer_print_stack_trace != nullptr;
}

// The files mapped into the process: the program and its libraries.
std::set<std::filesystem::path> mappedFiles() {
    std::set<std::filesystem::path> files;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos && !line.ends_with(" (deleted)")) {
            files.insert(line.substr(slash));
        }
    }
    return files;
}

constexpr LandlockCalls systemCalls{&abiVersion, &createRuleset, &addRule, &restrictSelf,
                                    &setNoNewPrivileges};

// The file-system rights the kernel of this ABI version knows: all of them
// are handled, so that whatever no rule grants is denied.
std::uint64_t fileSystemRights(int abi) {
    namespace Fs = Landlock::Fs;
    std::uint64_t rights = Fs::execute | Fs::writeFile | Fs::readFile | Fs::readDir | Fs::removeDir |
                           Fs::removeFile | Fs::makeChar | Fs::makeDir | Fs::makeReg | Fs::makeSock |
                           Fs::makeFifo | Fs::makeBlock | Fs::makeSym;
    if (abi >= 2) {
        rights |= Fs::refer;
    }
    if (abi >= 3) {
        rights |= Fs::truncate;
    }
    if (abi >= 5) {
        rights |= Fs::ioctlDev;
    }
    return rights;
}

Confinement::Outcome failed(const std::string& what, int error) {
    return {Confinement::Outcome::Kind::failed, 0, what + ": " + SystemCalls::errorText(error)};
}

// What a confined thread can no longer read but will need, loaded while it
// still can. Both are kept for the whole process, and a failed load would be
// kept as well, for every thread.
void loadWhatConfinementHides() {
    // The local time zone of LIST lines (from /etc/localtime or TZ): once
    // loaded, localtime_r() uses it without looking at the files again, and
    // nothing that runs confined calls tzset() or mktime(), which would.
    // A change of the system's zone is thus taken up by the next session,
    // confined or not.
    ::tzset();
    // The translated error texts of the C library, for the locale in force
    // (loaded on the first use of any of them).
    static_cast<void>(SystemCalls::errorText(ENOENT));
}

} // namespace

const LandlockCalls& LandlockCalls::system() {
    return systemCalls;
}

Confinement::Confinement(const ServerConfiguration& configuration, const LandlockCalls& calls)
    : rules(rulesFor(configuration))
    , calls(&calls) {}

Confinement::Rules Confinement::rulesFor(const ServerConfiguration& configuration) {
    namespace Fs = Landlock::Fs;
    Rules rules;
    // The store: the temporary file (created exclusively, written, mapped
    // back for the content check), the rename without replacing or the
    // link and unlink in its place, the flush of the folder (opened for
    // reading), the listing. Nothing may be truncated, made a folder, a link
    // or a device, run, or moved in from another folder. statvfs and lstat
    // need no right.
    rules.paths.push_back(
        {configuration.folder, Fs::readFile | Fs::writeFile | Fs::readDir | Fs::makeReg | Fs::removeFile});
    if (sanitizerRuntimeLinked()) {
        // A sanitizer's report names the functions of its stacks by reading,
        // at report time and in the thread that found the fault, the
        // process's memory map (/proc/self/maps, /proc/self/exe) and the files
        // of the program and its libraries, with their separate debug files.
        // Test builds only; without these, reports show bare addresses.
        rules.paths.push_back({"/proc/self", Fs::readFile});
        for (const std::filesystem::path& file : mappedFiles()) {
            rules.paths.push_back({file, Fs::readFile});
        }
        rules.paths.push_back({"/usr/lib/debug", Fs::readFile});
    }
    rules.lowestPort = configuration.passivePorts.lower;
    rules.highestPort = std::max(configuration.passivePorts.upper, configuration.passivePorts.lower);
    return rules;
}

Confinement::Outcome Confinement::confineThisThread(const Rules& rules, const LandlockCalls& calls) {
    loadWhatConfinementHides();
    const int offered = calls.abiVersion();
    if (offered < 0) {
        const int error = errno;
        if (error == ENOSYS || error == EOPNOTSUPP) {
            return {Outcome::Kind::unavailable, 0, SystemCalls::errorText(error)};
        }
        return failed("Landlock version", error);
    }
    if (offered == 0) {
        return failed("Landlock version", EINVAL);
    }
    const int abi = std::min(offered, highestKnownAbi);

    Landlock::RulesetAttr attributes;
    attributes.handledAccessFs = fileSystemRights(abi);
    if (abi >= 4) {
        attributes.handledAccessNet = Landlock::Net::bindTcp | Landlock::Net::connectTcp;
    }
    if (abi >= 6) {
        attributes.scoped = Landlock::Scope::abstractUnixSocket | Landlock::Scope::signal;
    }
    FileDescriptor ruleset(calls.createRuleset(&attributes, sizeof attributes, 0));
    if (!ruleset) {
        return failed("Landlock ruleset", errno);
    }

    for (const Rules::Path& rule : rules.paths) {
        FileDescriptor target(::open(rule.path.c_str(), O_PATH | O_CLOEXEC));
        struct stat status {};
        if (!target || ::fstat(target.get(), &status) != 0) {
            continue;
        }
        std::uint64_t allowed = rule.access & attributes.handledAccessFs;
        if (!S_ISDIR(status.st_mode)) {
            allowed &= Landlock::Fs::fileRights;
        }
        if (allowed == 0) {
            continue;
        }
        Landlock::PathBeneathAttr beneath;
        beneath.allowedAccess = allowed;
        beneath.parentFd = target.get();
        if (calls.addRule(ruleset.get(), Landlock::rulePathBeneath, &beneath, 0) != 0) {
            return failed("Landlock rule for " + rule.path.string(), errno);
        }
    }
    if (attributes.handledAccessNet != 0) {
        for (std::uint32_t port = rules.lowestPort; port <= rules.highestPort; ++port) {
            Landlock::NetPortAttr bindable;
            bindable.allowedAccess = Landlock::Net::bindTcp;
            bindable.port = port;
            if (calls.addRule(ruleset.get(), Landlock::ruleNetPort, &bindable, 0) != 0) {
                return failed("Landlock rule for port " + std::to_string(port), errno);
            }
        }
    }

    // Required unless the thread may change its capabilities; it keeps any
    // program this thread might start from gaining privileges (none is ever
    // started from a server thread).
    if (calls.setNoNewPrivileges() != 0) {
        return failed("no_new_privs", errno);
    }
    // No flags: the default audit logging of denials, and this thread only.
    if (calls.restrictSelf(ruleset.get(), 0) != 0) {
        return failed("Landlock restriction", errno);
    }
    return {Outcome::Kind::confined, abi, {}};
}

void Confinement::confineAcceptThread(const Logger& logger) const {
    const Outcome outcome = confineThisThread(rules, *calls);
    switch (outcome.kind) {
    case Outcome::Kind::confined:
        logger.info("Connections accepted and served confined by Landlock ABI %d", outcome.abi);
        return;
    case Outcome::Kind::unavailable:
        logger.info("Landlock not available (%s): sessions run unconfined", outcome.reason.c_str());
        return;
    case Outcome::Kind::failed:
        logger.error("Accept thread not confined: %s", outcome.reason.c_str());
        return;
    }
}

bool Confinement::confineSession(const std::string& client) const {
    const Logger logger{"session"};
    const Outcome outcome = confineThisThread(rules, *calls);
    switch (outcome.kind) {
    case Outcome::Kind::confined:
        logger.info("Session of %s confined by Landlock ABI %d", client.c_str(), outcome.abi);
        return true;
    case Outcome::Kind::unavailable:
        logger.info("Session of %s unconfined", client.c_str());
        return true;
    case Outcome::Kind::failed:
        logger.error("Session of %s closed, not confined: %s", client.c_str(), outcome.reason.c_str());
        return false;
    }
    return false;
}
