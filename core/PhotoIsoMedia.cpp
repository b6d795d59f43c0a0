/*
 * Reads one box header, turning the three size forms into a Box whose end is checked against
 * limit.
 */
#include "core/PhotoIsoMedia.h"

namespace Photo {

std::optional<Box> readBox(Reader& reader, std::uint64_t offset, std::uint64_t limit) {
    if (!reader.visit() || !inside(offset, 8, limit)) {
        return std::nullopt;
    }
    auto size32 = reader.u32(offset, ByteOrder::big);
    if (!size32) {
        return std::nullopt;
    }
    std::uint64_t size = *size32;
    std::uint64_t header = 8;
    if (size == 1) {
        auto large = reader.sized(offset + 8, 8);
        if (!large) {
            return std::nullopt;
        }
        size = *large;
        header = 16;
    } else if (size == 0) {
        size = limit - offset; // to the end of what holds it
    }
    // Rejecting a size below its header keeps end past start: a size of 0 or 4 would leave
    // forEachBox stuck at the same offset.
    if (size < header || !inside(offset, size, limit)) {
        return std::nullopt;
    }
    return Box{offset, offset + header, offset + size};
}

} // namespace Photo
