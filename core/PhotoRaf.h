#pragma once

#include "core/PhotoReader.h"

#include <cstdint>
#include <optional>

// The header of a Fujifilm RAF file as both the content check and the preview
// search read it: "FUJIFILM", then from byte 84 the places of its three parts,
// each a big-endian offset and length. Every read goes through the bounded Reader.
namespace Photo {

enum class RafPart { jpeg = 0, metadata = 1, raw = 2 };

// The header up to the end of the three places.
inline constexpr std::uint64_t rafHeaderLength = 108;

struct RafPlace {
    std::uint32_t offset;
    std::uint32_t length;
};

inline bool isRaf(Reader& reader) {
    return reader.hasText(0, "FUJIFILM");
}

// Where the header says the part lies; nothing when the header is too short.
inline std::optional<RafPlace> rafPlace(Reader& reader, RafPart part) {
    const std::uint64_t at = 84 + 8 * static_cast<std::uint64_t>(part);
    auto offset = reader.u32(at, ByteOrder::big);
    auto length = reader.u32(at + 4, ByteOrder::big);
    if (!offset || !length) {
        return std::nullopt;
    }
    return RafPlace{*offset, *length};
}

} // namespace Photo
