/*
 * Fills buffers from the kernel's getrandom and draws bounded integers by rejecting the uneven top
 * of the 32-bit range.
 */
#include "core/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace SecureRandom {

void fill(void* buffer, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        // getrandom may return fewer bytes than asked, so the loop resumes at `done`.
        ssize_t n = ::getrandom(bytes + done, length - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("getrandom");
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
}

std::uint32_t uniform(std::uint32_t bound) {
    // Reject the top values that would make some results more likely.
    const std::uint32_t limit =
        std::numeric_limits<std::uint32_t>::max() - std::numeric_limits<std::uint32_t>::max() % bound;
    for (;;) {
        std::uint32_t value = 0;
        fill(&value, sizeof value);
        // With bound 10, the limit is 4294967290; the six values from there up are drawn again.
        if (value < limit) {
            return value % bound;
        }
    }
}

} // namespace SecureRandom
