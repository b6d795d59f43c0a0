#include "core/FileCheckFormats.h"
#include "core/PhotoIsoMedia.h"

#include <algorithm>

namespace FileCheck::Formats {
namespace {

using Photo::ByteOrder;
using Photo::Reader;

// The item location box ("iloc") between start and end: true when every
// extent that lies in the file itself ends within it; `any` is set when it
// locates any data at all. False when it cannot be read.
bool ilocExtentsInside(Reader& reader, std::uint64_t start, std::uint64_t end, bool& any) {
    const std::uint64_t n = reader.size();
    if (start + 8 > end) {
        return false;
    }
    auto version = reader.u8(start);
    auto sizes = reader.u8(start + 4);
    auto moreSizes = reader.u8(start + 5);
    if (!version || !sizes || !moreSizes || *version > 2) {
        return false;
    }
    const unsigned offsetSize = *sizes >> 4;
    const unsigned lengthSize = *sizes & 0x0F;
    const unsigned baseOffsetSize = *moreSizes >> 4;
    const unsigned indexSize = *version >= 1 ? *moreSizes & 0x0F : 0;
    for (unsigned size : {offsetSize, lengthSize, baseOffsetSize, indexSize}) {
        if (size != 0 && size != 4 && size != 8) {
            return false;
        }
    }
    std::uint64_t p = start + 6;
    std::uint64_t items = 0;
    if (*version < 2) {
        auto count = reader.u16(p, ByteOrder::big);
        if (!count) {
            return false;
        }
        items = *count;
        p += 2;
    } else {
        auto count = reader.u32(p, ByteOrder::big);
        if (!count) {
            return false;
        }
        items = *count;
        p += 4;
    }
    // Each item takes at least a few bytes of the box, so a count larger
    // than the box holds fails on the bounds below, never loops for long.
    for (std::uint64_t i = 0; i < items; ++i) {
        p += *version < 2 ? 2 : 4; // item ID
        unsigned constructionMethod = 0;
        if (*version >= 1) {
            auto method = reader.u16(p, ByteOrder::big);
            if (!method) {
                return false;
            }
            constructionMethod = *method & 0x0F;
            p += 2;
        }
        p += 2; // data reference index
        auto baseOffset = reader.sized(p, baseOffsetSize);
        p += baseOffsetSize;
        auto extents = reader.u16(p, ByteOrder::big);
        p += 2;
        if (!baseOffset || !extents || p > end) {
            return false;
        }
        // Extents of no bytes at all are all alike: one stands for them.
        const bool empty = indexSize + offsetSize + lengthSize == 0;
        const std::uint64_t extentCount = empty ? std::min<std::uint64_t>(*extents, 1) : *extents;
        for (std::uint64_t e = 0; e < extentCount; ++e) {
            p += indexSize;
            auto offset = reader.sized(p, offsetSize);
            p += offsetSize;
            auto length = reader.sized(p, lengthSize);
            p += lengthSize;
            if (!offset || !length || p > end) {
                return false;
            }
            any = true;
            if (constructionMethod != 0) {
                continue; // in the item data box, inside the whole meta box, or in another item
            }
            const std::uint64_t first = *baseOffset + *offset;
            if (first < *baseOffset || first > n || *length > n - first) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool checkIsoMedia(Reader& reader) {
    if (reader.size() < 12 || !reader.hasText(4, "ftyp")) {
        return false;
    }
    bool mediaData = false;
    bool locatedData = false;
    const bool tiled = Photo::forEachBox(reader, 0, reader.size(), [&](const Photo::Box& box) {
        if (reader.hasText(box.start + 4, "mdat")) {
            mediaData = true;
        }
        if (!reader.hasText(box.start + 4, "meta")) {
            return true;
        }
        // A full box: version and flags, then its children, which tile the rest.
        const std::uint64_t children = box.contentStart + 4;
        return children >= box.end ||
               Photo::forEachBox(reader, children, box.end, [&](const Photo::Box& inner) {
                   return !reader.hasText(inner.start + 4, "iloc") ||
                          ilocExtentsInside(reader, inner.contentStart, inner.end, locatedData);
               });
    });
    // A file cut after its headers has no image data at all.
    return tiled && (mediaData || locatedData);
}

} // namespace FileCheck::Formats
