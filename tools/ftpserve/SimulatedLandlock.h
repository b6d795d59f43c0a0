#pragma once

#include "core/Confinement.h"

// The kernel's answers to the confinement as an older kernel would give
// them, for the tests and the ftpserve harness; never used by the application.
//
// `abi` 0 is a kernel without Landlock (the version question fails with
// ENOSYS). From 1 on, the version question answers at most `abi` and
// everything else goes to the real kernel, which accepts the smaller set of
// rights that the confinement then asks for: the code path of that ABI runs
// for real. Above the real kernel's version the real answer stands.
// Nothing for `abi` outside 0...Confinement::highestKnownAbi.
const LandlockCalls* simulatedLandlock(int abi);
