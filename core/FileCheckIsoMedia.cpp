#include "core/FileCheckFormats.h"

namespace FileCheck::Formats {
namespace {

// The header of one box at `offset` that must end by `limit`: its type and
// where its content starts and ends. Nothing when it does not fit.
struct Box {
    std::uint64_t contentStart;
    std::uint64_t end;
};

std::optional<Box> readBox(Bytes bytes, std::uint64_t offset, std::uint64_t limit) {
    if (offset + 8 > limit) {
        return std::nullopt;
    }
    std::uint64_t size = *readUInt32(bytes, offset, ByteOrder::big);
    std::uint64_t header = 8;
    if (size == 1) {
        if (offset + 16 > limit) {
            return std::nullopt;
        }
        std::uint64_t large = std::uint64_t{*readUInt32(bytes, offset + 8, ByteOrder::big)} << 32 |
                              *readUInt32(bytes, offset + 12, ByteOrder::big);
        auto signedSize = static_cast<std::int64_t>(large);
        if (signedSize < 16) {
            return std::nullopt;
        }
        size = static_cast<std::uint64_t>(signedSize);
        header = 16;
    } else if (size == 0) {
        return Box{offset + header, limit}; // the box runs to the end
    } else if (size < 8) {
        return std::nullopt;
    }
    // offset < limit <= 2^63 and size < 2^63: the sum cannot wrap.
    return Box{offset + header, offset + size};
}

// An unsigned number of 0, 4 or 8 bytes, as the item location box sizes them.
std::optional<std::uint64_t> readSized(Bytes bytes, std::uint64_t offset, unsigned size) {
    if (size == 0) {
        return 0;
    }
    auto high = readUInt32(bytes, offset, ByteOrder::big);
    if (!high) {
        return std::nullopt;
    }
    if (size == 4) {
        return *high;
    }
    auto low = readUInt32(bytes, offset + 4, ByteOrder::big);
    if (!low) {
        return std::nullopt;
    }
    return std::uint64_t{*high} << 32 | *low;
}

// The item location box ("iloc") between start and end: true when every
// extent that lies in the file itself ends within its n bytes; `any` is set
// when it locates any data at all. False when it cannot be read.
bool ilocExtentsInside(Bytes bytes, std::uint64_t start, std::uint64_t end, std::uint64_t n, bool& any) {
    if (start + 8 > end) {
        return false;
    }
    const std::uint8_t version = bytes[start];
    if (version > 2) {
        return false;
    }
    const unsigned offsetSize = bytes[start + 4] >> 4;
    const unsigned lengthSize = bytes[start + 4] & 0x0F;
    const unsigned baseOffsetSize = bytes[start + 5] >> 4;
    const unsigned indexSize = version >= 1 ? bytes[start + 5] & 0x0F : 0;
    for (unsigned size : {offsetSize, lengthSize, baseOffsetSize, indexSize}) {
        if (size != 0 && size != 4 && size != 8) {
            return false;
        }
    }
    std::uint64_t p = start + 6;
    std::uint64_t items = 0;
    if (version < 2) {
        items = *readUInt16(bytes, p, ByteOrder::big);
        p += 2;
    } else {
        auto count = readUInt32(bytes, p, ByteOrder::big);
        if (!count) {
            return false;
        }
        items = *count;
        p += 4;
    }
    // Each item takes at least a few bytes of the box, so a count larger
    // than the box holds fails on the bounds below, never loops for long.
    for (std::uint64_t i = 0; i < items; ++i) {
        p += version < 2 ? 2 : 4; // item ID
        unsigned constructionMethod = 0;
        if (version >= 1) {
            auto method = readUInt16(bytes, p, ByteOrder::big);
            if (!method) {
                return false;
            }
            constructionMethod = *method & 0x0F;
            p += 2;
        }
        p += 2; // data reference index
        auto baseOffset = readSized(bytes, p, baseOffsetSize);
        p += baseOffsetSize;
        auto extents = readUInt16(bytes, p, ByteOrder::big);
        p += 2;
        if (!baseOffset || !extents || p > end) {
            return false;
        }
        // Extents of no bytes at all are all alike: one stands for them.
        const bool empty = indexSize + offsetSize + lengthSize == 0;
        const std::uint64_t extentCount = empty ? std::min<std::uint64_t>(*extents, 1) : *extents;
        for (std::uint64_t e = 0; e < extentCount; ++e) {
            p += indexSize;
            auto offset = readSized(bytes, p, offsetSize);
            p += offsetSize;
            auto length = readSized(bytes, p, lengthSize);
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

bool checkIsoMedia(Bytes bytes) {
    const std::uint64_t n = bytes.size();
    if (n < 12 || !hasText(bytes, 4, "ftyp")) {
        return false;
    }
    bool mediaData = false;
    bool locatedData = false;
    std::uint64_t offset = 0;
    while (offset < n) {
        std::optional<Box> box = readBox(bytes, offset, n);
        if (!box) {
            return false;
        }
        if (hasText(bytes, offset + 4, "mdat")) {
            mediaData = true;
        }
        if (hasText(bytes, offset + 4, "meta") && box->end <= n) {
            // A full box: version and flags, then its children.
            std::uint64_t child = box->contentStart + 4;
            while (child < box->end) {
                std::optional<Box> inner = readBox(bytes, child, box->end);
                if (!inner || inner->end > box->end) {
                    return false;
                }
                if (hasText(bytes, child + 4, "iloc") &&
                    !ilocExtentsInside(bytes, inner->contentStart, inner->end, n, locatedData)) {
                    return false;
                }
                child = inner->end;
            }
        }
        offset = box->end;
    }
    // offset passes n when the last box was cut. A file cut after its
    // headers has no image data at all.
    return offset == n && (mediaData || locatedData);
}

} // namespace FileCheck::Formats
