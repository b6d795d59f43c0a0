#pragma once

#include "core/PhotoReader.h"

#include <cstdint>
#include <optional>

// The boxes of an ISO base media file (HEIF, CR3) as both the content check
// and the preview search walk them: 32-bit sizes, 64-bit ones (size 1) and
// boxes that run to the end of what holds them (size 0). A box never reaches
// past what holds it. Every read goes through the bounded Reader.
namespace Photo {

// One box: where it starts (its type is 4 bytes further), its content, its end.
struct Box {
    std::uint64_t start;
    std::uint64_t contentStart;
    std::uint64_t end;
};

// The box at `offset` that ends by `limit`, charged to the reader as one
// visit; nothing when it does not fit or cannot be read.
std::optional<Box> readBox(Reader& reader, std::uint64_t offset, std::uint64_t limit);

// Calls `visit` with each box from `start` on, until one cannot be read or
// `visit` returns false. True when the boxes tile [start, end) exactly and
// `visit` took them all.
template <typename Visit>
bool forEachBox(Reader& reader, std::uint64_t start, std::uint64_t end, Visit visit) {
    std::uint64_t offset = start;
    for (;;) {
        std::optional<Box> box = readBox(reader, offset, end);
        if (!box) {
            return offset == end;
        }
        if (!visit(*box)) {
            return false;
        }
        offset = box->end;
    }
}

} // namespace Photo
