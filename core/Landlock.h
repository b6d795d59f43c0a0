#pragma once

#include <sys/syscall.h>

#include <cstdint>

// The kernel's Landlock interface, as far as the server uses it, written out
// here because the system headers of older distributions stop at an earlier
// version (Debian 12's linux-libc-dev has ABI 2). The values are the kernel's
// own (include/uapi/linux/landlock.h, landlock(7), and
// Documentation/userspace-api/landlock.rst); each says with which ABI version
// the kernel learnt it. A right a kernel does not know must not be asked for:
// landlock_create_ruleset() then fails with EINVAL.
//
// Kernel 5.13: ABI 1. 5.19: 2. 6.2: 3. 6.7: 4. 6.10: 5. 6.12: 6. 6.15: 7.

// The system calls have the same number on every architecture.
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#endif
#ifndef SYS_landlock_add_rule
#define SYS_landlock_add_rule 445
#endif
#ifndef SYS_landlock_restrict_self
#define SYS_landlock_restrict_self 446
#endif

namespace Landlock {

// struct landlock_ruleset_attr. The kernel takes the size it is given and
// requires every field it does not know to be zero.
struct RulesetAttr {
    std::uint64_t handledAccessFs = 0;  // ABI 1
    std::uint64_t handledAccessNet = 0; // ABI 4
    std::uint64_t scoped = 0;           // ABI 6
};

// struct landlock_path_beneath_attr (packed: 12 bytes).
struct __attribute__((packed)) PathBeneathAttr {
    std::uint64_t allowedAccess = 0;
    std::int32_t parentFd = -1;
};

// struct landlock_net_port_attr (ABI 4). The port in host byte order.
struct NetPortAttr {
    std::uint64_t allowedAccess = 0;
    std::uint64_t port = 0;
};

static_assert(sizeof(RulesetAttr) == 24 && sizeof(PathBeneathAttr) == 12 && sizeof(NetPortAttr) == 16);

// landlock_create_ruleset() flag LANDLOCK_CREATE_RULESET_VERSION (ABI 1): with
// no attributes, answers the highest ABI version the kernel offers.
inline constexpr std::uint32_t createRulesetVersion = 1U << 0;

// enum landlock_rule_type.
inline constexpr int rulePathBeneath = 1; // LANDLOCK_RULE_PATH_BENEATH, ABI 1
inline constexpr int ruleNetPort = 2;     // LANDLOCK_RULE_NET_PORT, ABI 4

// Rights on the file system: LANDLOCK_ACCESS_FS_*.
namespace Fs {
inline constexpr std::uint64_t execute = 1ULL << 0;    // EXECUTE, ABI 1
inline constexpr std::uint64_t writeFile = 1ULL << 1;  // WRITE_FILE, ABI 1
inline constexpr std::uint64_t readFile = 1ULL << 2;   // READ_FILE, ABI 1
inline constexpr std::uint64_t readDir = 1ULL << 3;    // READ_DIR, ABI 1
inline constexpr std::uint64_t removeDir = 1ULL << 4;  // REMOVE_DIR, ABI 1
inline constexpr std::uint64_t removeFile = 1ULL << 5; // REMOVE_FILE, ABI 1
inline constexpr std::uint64_t makeChar = 1ULL << 6;   // MAKE_CHAR, ABI 1
inline constexpr std::uint64_t makeDir = 1ULL << 7;    // MAKE_DIR, ABI 1
inline constexpr std::uint64_t makeReg = 1ULL << 8;    // MAKE_REG, ABI 1
inline constexpr std::uint64_t makeSock = 1ULL << 9;   // MAKE_SOCK, ABI 1
inline constexpr std::uint64_t makeFifo = 1ULL << 10;  // MAKE_FIFO, ABI 1
inline constexpr std::uint64_t makeBlock = 1ULL << 11; // MAKE_BLOCK, ABI 1
inline constexpr std::uint64_t makeSym = 1ULL << 12;   // MAKE_SYM, ABI 1
// Linking or renaming into another directory. Under ABI 1 that is always
// denied; from ABI 2 it is a right that can be handled (and granted).
inline constexpr std::uint64_t refer = 1ULL << 13;    // REFER, ABI 2
inline constexpr std::uint64_t truncate = 1ULL << 14; // TRUNCATE, ABI 3
inline constexpr std::uint64_t ioctlDev = 1ULL << 15; // IOCTL_DEV, ABI 5

// The rights that may be given to a file (rather than a folder).
inline constexpr std::uint64_t fileRights = execute | writeFile | readFile | truncate | ioctlDev;
} // namespace Fs

// Rights on the network: LANDLOCK_ACCESS_NET_* (ABI 4), TCP ports only.
namespace Net {
inline constexpr std::uint64_t bindTcp = 1ULL << 0;
inline constexpr std::uint64_t connectTcp = 1ULL << 1;
} // namespace Net

// Scopes: LANDLOCK_SCOPE_* (ABI 6). A scoped thread cannot reach what lies
// outside its own domain (and the domains nested in it).
namespace Scope {
inline constexpr std::uint64_t abstractUnixSocket = 1ULL << 0; // connecting to an abstract Unix socket
inline constexpr std::uint64_t signal = 1ULL << 1;             // sending a signal
} // namespace Scope

// ABI 7 adds no rights, only flags of landlock_restrict_self() that choose
// which denials are written to the audit log. The server passes no flag at
// all: every flag there is about logging, or (in later versions) about
// restricting other threads than the caller, which the server never wants.

} // namespace Landlock
