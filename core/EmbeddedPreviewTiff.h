/*
 * Defines Tiff, a reader for a TIFF structure whose offsets count from a base in the file.
 * Tiff::at checks the byte order mark, the version and the first directory offset, and builds a
 * Tiff that keeps the Reader by reference, so the Reader must outlive it. directory reads one
 * directory at a relative offset into a Directory through the helpers single and offsets, charging
 * each entry to the Reader's budget. absolute turns the offsets it returns into file positions.
 */
#pragma once

#include "core/EmbeddedPreviewReader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace EmbeddedPreview::Search {

// A TIFF structure whose offsets count from `base`: a raw file (base 0), the
// Exif segment of a JPEG, the CMT1 box of a CR3.
class Tiff {
public:
    static constexpr std::uint16_t orientationTag = 274;

    // Nothing unless a TIFF header stands at base.
    static std::optional<Tiff> at(Reader& reader, std::uint64_t base) {
        ByteOrder order;
        // MM selects big-endian reads, II little-endian.
        if (reader.hasText(base, "MM")) {
            order = ByteOrder::big;
        } else if (reader.hasText(base, "II")) {
            order = ByteOrder::little;
        } else {
            return std::nullopt;
        }
        // TIFF's 42, and the variants of Olympus (ORF) and Panasonic (RW2).
        auto version = reader.u16(base + 2, order);
        if (!version || (*version != 42 && *version != 0x4F52 && *version != 0x5352 && *version != 0x55)) {
            return std::nullopt;
        }
        // The first directory's offset is kept relative to base and is not checked here.
        auto first = reader.u32(base + 4, order);
        if (!first) {
            return std::nullopt;
        }
        return Tiff(reader, base, order, *first);
    }

    std::uint64_t firstIFD() const { return first; }

    // The entries of one directory that matter here.
    struct Directory {
        std::optional<std::uint32_t> compression;
        std::optional<std::uint16_t> orientation;
        std::optional<std::uint32_t> jpegOffset, jpegLength;       // 513, 514
        std::optional<std::uint32_t> stripOffset, stripLength;     // a single strip (273, 279)
        std::optional<std::uint32_t> tileOffset, tileLength;       // a single tile (324, 325)
        std::optional<std::uint32_t> rawJpegOffset, rawJpegLength; // RW2's embedded JPEG (46)
        std::vector<std::uint32_t> subIFDs;
        std::uint32_t next = 0;
    };

    // Nothing when the directory cannot be read whole.
    std::optional<Directory> directory(std::uint64_t relative) {
        const std::uint64_t offset = base + relative;
        auto count = reader.u16(offset, order);
        if (!count) {
            return std::nullopt;
        }
        Directory found;
        for (std::uint64_t k = 0; k < *count; ++k) {
            // Each entry is charged before it is read, so a directory larger than the entry budget
            // yields nothing.
            if (!reader.visit()) {
                return std::nullopt;
            }
            // Entries are 12 bytes each after the two-byte count: tag, type, count, then a
            // four-byte value field at +8. With count 3 they sit at offset+2, +14 and +26, and the
            // next pointer at offset+38.
            const std::uint64_t entry = offset + 2 + 12 * k;
            auto tag = reader.u16(entry, order);
            auto type = reader.u16(entry + 2, order);
            auto valueCount = reader.u32(entry + 4, order);
            // A missing header field fails the directory; an unreadable value only leaves its
            // field empty.
            if (!tag || !type || !valueCount) {
                return std::nullopt;
            }
            switch (*tag) {
            case 259:
                found.compression = single(entry, *type, *valueCount);
                break;
            case orientationTag:
                if (auto value = single(entry, *type, *valueCount); value && *value <= 0xFFFF) {
                    found.orientation = static_cast<std::uint16_t>(*value);
                }
                break;
            case 513:
                found.jpegOffset = single(entry, *type, *valueCount);
                break;
            case 514:
                found.jpegLength = single(entry, *type, *valueCount);
                break;
            case 273:
                found.stripOffset = single(entry, *type, *valueCount);
                break;
            case 279:
                found.stripLength = single(entry, *type, *valueCount);
                break;
            case 324:
                found.tileOffset = single(entry, *type, *valueCount);
                break;
            case 325:
                found.tileLength = single(entry, *type, *valueCount);
                break;
            case 46: // undefined bytes; their offset stands in the value field
                if (*type == 7 && *valueCount > 4) {
                    found.rawJpegOffset = reader.u32(entry + 8, order);
                    found.rawJpegLength = *valueCount;
                }
                break;
            case 330:
                found.subIFDs = offsets(entry, *type, *valueCount);
                break;
            default:
                break;
            }
        }
        // An unreadable next pointer becomes 0, which ends the chain.
        auto next = reader.u32(offset + 2 + 12 * std::uint64_t{*count}, order);
        found.next = next.value_or(0);
        return found;
    }

    // In 64 bits, so base plus any 32-bit offset cannot wrap.
    std::uint64_t absolute(std::uint32_t relative) const { return base + relative; }

private:
    Tiff(Reader& reader, std::uint64_t base, ByteOrder order, std::uint32_t first)
        : reader(reader)
        , base(base)
        , order(order)
        , first(first) {}

    // The one SHORT or LONG value of an entry; nothing for any other shape.
    std::optional<std::uint32_t> single(std::uint64_t entry, std::uint16_t type, std::uint32_t count) {
        if (count != 1) {
            return std::nullopt;
        }
        // Type 3 is SHORT, read from the first two bytes of the value field; 4 (LONG) and 13 (IFD)
        // use all four.
        if (type == 3) {
            auto value = reader.u16(entry + 8, order);
            return value ? std::optional<std::uint32_t>(*value) : std::nullopt;
        }
        if (type == 4 || type == 13) {
            return reader.u32(entry + 8, order);
        }
        return std::nullopt;
    }

    // The offsets of a SubIFDs entry, at most a few: cameras write one to three.
    std::vector<std::uint32_t> offsets(std::uint64_t entry, std::uint16_t type, std::uint32_t count) {
        constexpr std::uint32_t kept = 8;
        std::vector<std::uint32_t> values;
        if ((type != 4 && type != 13) || count == 0) {
            return values;
        }
        // A single offset sits in the value field itself; more than one do not fit, so the field
        // points at the array, relative to base. With base 12, count 3 and pointer 2000 they are
        // read at 2012, 2016 and 2020.
        std::uint64_t at = entry + 8;
        if (count > 1) {
            auto pointer = reader.u32(entry + 8, order);
            if (!pointer) {
                return values;
            }
            at = base + *pointer;
        }
        // At most eight are read, and an unreadable one ends the list with those read before it.
        for (std::uint32_t i = 0; i < std::min(count, kept); ++i) {
            auto value = reader.u32(at + 4 * std::uint64_t{i}, order);
            if (!value) {
                break;
            }
            values.push_back(*value);
        }
        return values;
    }

    // A reference, so the Tiff is usable only while its Reader is.
    Reader& reader;
    std::uint64_t base;
    ByteOrder order;
    // Relative to base, like every offset this class returns.
    std::uint64_t first;
};

} // namespace EmbeddedPreview::Search
