/*
 * Builds one call table per Landlock ABI from 0 to the highest known; each forwards ruleset, rule,
 * restrict and no-new-privileges calls to the real kernel but caps the version answer, and
 * simulatedLandlock returns a pointer into that static array.
 */
#include "SimulatedLandlock.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

template <int abi> int versionAtMost() {
    if constexpr (abi == 0) {
        errno = ENOSYS;
        return -1;
    }
    const int real = LandlockCalls::system().abiVersion();
    // A real failure passes through; otherwise real 4 with abi 2 answers 2.
    return real < 0 ? real : std::min(real, abi);
}

template <int abi> LandlockCalls callsAtMost() {
    const LandlockCalls& real = LandlockCalls::system();
    return {&versionAtMost<abi>, real.createRuleset, real.addRule, real.restrictSelf,
            real.setNoNewPrivileges};
}

template <std::size_t... abi> const LandlockCalls* tableEntry(int wanted, std::index_sequence<abi...>) {
    // Built once, on first call, so returned pointers stay valid for the process.
    static const LandlockCalls tables[] = {callsAtMost<static_cast<int>(abi)>()...};
    // An abi below 0 or beyond the table gives nullptr.
    return wanted >= 0 && static_cast<std::size_t>(wanted) < sizeof...(abi) ? &tables[wanted] : nullptr;
}

} // namespace

const LandlockCalls* simulatedLandlock(int abi) {
    return tableEntry(abi, std::make_index_sequence<Confinement::highestKnownAbi + 1>());
}
