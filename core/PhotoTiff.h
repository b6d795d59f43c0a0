#pragma once

#include "core/PhotoReader.h"

#include <cstdint>
#include <optional>
#include <vector>

// A TIFF structure as both the content check and the preview search read it:
// its header (TIFF's 42 and the ORF and RW2 variants, either byte order), the
// entries of one directory, and where an entry's values lie. Which tags matter
// and which directories are followed is the caller's; the order of the walk
// is kept by PhotoTiffDirectories. Every read goes through the bounded Reader.
namespace Photo {

class Tiff {
public:
    // One 12-byte directory entry: tag, type and value count.
    struct Entry {
        std::uint64_t at;
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
    };

    // The values of an entry: `count` values of `width` bytes from `start`,
    // in the entry's value field when they fit there and else where it points.
    // Width 2 for SHORT, 4 for LONG and IFD, 0 for types whose values no walk reads.
    struct Values {
        std::uint64_t start;
        std::uint32_t count;
        unsigned width;
    };

    // A structure whose offsets count from `base`: a raw file (base 0), the
    // Exif segment of a JPEG, the CMT1 box of a CR3. Nothing unless a TIFF
    // header stands at base.
    static std::optional<Tiff> at(Reader& reader, std::uint64_t base);

    ByteOrder order() const { return byteOrder; }
    std::uint64_t firstIFD() const { return first; }
    std::uint64_t absolute(std::uint64_t relative) const { return base + relative; }

    // The bytes a directory of `count` entries takes, with the link to the next.
    static std::uint64_t directorySize(std::uint16_t count) { return 2 + 12 * std::uint64_t{count} + 4; }

    // The number of entries of the directory at `directory` (relative).
    std::optional<std::uint16_t> entryCount(std::uint64_t directory);
    // Entry k of that directory, charged to the reader as one visit.
    std::optional<Entry> entry(std::uint64_t directory, std::uint64_t k);
    // The offset of the directory after the one at `directory` of `count` entries.
    std::optional<std::uint32_t> next(std::uint64_t directory, std::uint16_t count);

    // Where the entry's values lie; nothing when its pointer cannot be read.
    std::optional<Values> values(const Entry& entry);
    // Value `index` of them.
    std::optional<std::uint32_t> value(const Values& values, std::uint64_t index);
    // All of them, read a block at a time; nothing unless they all lie within the bytes.
    std::optional<std::vector<std::uint64_t>> allValues(const Values& values);

private:
    Tiff(Reader& reader, std::uint64_t base, ByteOrder order, std::uint32_t first)
        : reader(reader)
        , base(base)
        , byteOrder(order)
        , first(first) {}

    Reader& reader;
    std::uint64_t base;
    ByteOrder byteOrder;
    std::uint64_t first;
};

} // namespace Photo
