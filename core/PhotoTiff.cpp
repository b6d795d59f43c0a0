/*
 * Reads a TIFF structure through the Reader, adding `base` to every offset the file stores. at()
 * accepts only a known byte-order mark and version, and keeps the first directory's offset. A
 * directory is a 2-byte count, then 12-byte entries, then a 4-byte link, which entryCount, entry
 * and next read. values() locates an entry's values for value() or allValues() to decode.
 */
#include "core/PhotoTiff.h"

#include <array>

namespace Photo {

std::optional<Tiff> Tiff::at(Reader& reader, std::uint64_t base) {
    ByteOrder order;
    if (reader.hasText(base, "MM")) {
        order = ByteOrder::big;
    } else if (reader.hasText(base, "II")) {
        order = ByteOrder::little;
    } else {
        return std::nullopt;
    }
    // TIFF's 42, and the variants of Olympus (ORF) and Panasonic (RW2).
    auto version = reader.u16(base + 2, order);
    // The version is read in the byte order the mark chose, so its checks hold in either order.
    if (!version || (*version != 42 && *version != 0x4F52 && *version != 0x5352 && *version != 0x55)) {
        return std::nullopt;
    }
    auto first = reader.u32(base + 4, order);
    if (!first) {
        return std::nullopt;
    }
    return Tiff(reader, base, order, *first);
}

std::optional<std::uint16_t> Tiff::entryCount(std::uint64_t directory) {
    return reader.u16(base + directory, byteOrder);
}

std::optional<Tiff::Entry> Tiff::entry(std::uint64_t directory, std::uint64_t k) {
    // When the reader refuses another visit, the entry is not read at all.
    if (!reader.visit()) {
        return std::nullopt;
    }
    // Entries follow the 2-byte count, 12 bytes each: directory 8, k 3 gives base + 46.
    const std::uint64_t at = base + directory + 2 + 12 * k;
    auto tag = reader.u16(at, byteOrder);
    auto type = reader.u16(at + 2, byteOrder);
    auto count = reader.u32(at + 4, byteOrder);
    if (!tag || !type || !count) {
        return std::nullopt;
    }
    return Entry{at, *tag, *type, *count};
}

std::optional<std::uint32_t> Tiff::next(std::uint64_t directory, std::uint16_t count) {
    // The link follows the last entry: count 2 at directory 8 reads base + 34.
    return reader.u32(base + directory + 2 + 12 * std::uint64_t{count}, byteOrder);
}

std::optional<Tiff::Values> Tiff::values(const Entry& entry) {
    unsigned width = 0;
    if (entry.type == 3) {
        width = 2;
    } else if (entry.type == 4 || entry.type == 13) {
        width = 4;
    }
    Values found{entry.at + 8, entry.count, width};
    // Values over 4 bytes do not fit the value field, which then holds a base-relative pointer: 2
    // SHORTs (4 bytes) stay at at + 8, 3 (6 bytes) are followed. Width 0 keeps at + 8.
    if (width != 0 && std::uint64_t{entry.count} * width > 4) {
        auto pointer = reader.u32(entry.at + 8, byteOrder);
        if (!pointer) {
            return std::nullopt;
        }
        found.start = base + *pointer;
    }
    return found;
}

std::optional<std::uint32_t> Tiff::value(const Values& values, std::uint64_t index) {
    if (values.width == 2) {
        auto value = reader.u16(values.start + 2 * index, byteOrder);
        return value ? std::optional<std::uint32_t>(*value) : std::nullopt;
    }
    if (values.width == 4) {
        return reader.u32(values.start + 4 * index, byteOrder);
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint64_t>> Tiff::allValues(const Values& values) {
    std::vector<std::uint64_t> found;
    if (values.width == 0) {
        return found;
    }
    const std::uint64_t total = std::uint64_t{values.count} * values.width;
    // The whole range is checked before any block is read, so a bad count fails at once.
    if (!inside(values.start, total, reader.size())) {
        return std::nullopt;
    }
    found.reserve(values.count);
    std::array<std::uint8_t, 4096> block{}; // whole values of 2 or 4 bytes
    for (std::uint64_t done = 0; done < total;) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(total - done, block.size()));
        if (!reader.read(values.start + done, length, block.data())) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < length; i += values.width) {
            const std::uint8_t* b = block.data() + i;
            found.push_back(values.width == 2 ? load16(b, byteOrder) : load32(b, byteOrder));
        }
        done += length;
    }
    return found;
}

} // namespace Photo
