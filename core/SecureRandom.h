#pragma once

#include <cstddef>
#include <cstdint>

// The kernel's secure random source (getrandom(2)). Safe from any thread.
namespace SecureRandom {

// Fills the buffer completely. getrandom() on the urandom pool never fails
// once the pool is initialised; if it does, the process cannot make safe
// secrets and aborts rather than hand out predictable bytes.
void fill(void* buffer, std::size_t length);

// A uniformly distributed value in [0, bound), bound > 0, without modulo bias.
std::uint32_t uniform(std::uint32_t bound);

} // namespace SecureRandom
