#include "core/EmbeddedPreview.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace EmbeddedPreview {
namespace {

// The processor time the calling thread has used: what a search costs,
// however long it waits for a processor (the previews run at idle priority).
std::chrono::nanoseconds threadTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

enum class ByteOrder { big, little };

// True when [offset, offset + length) lies within `size` bytes; never wraps.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

// Reads a file's bytes for the search and charges them, and the entries the
// search visits, to its limits. Once a limit is reached every read fails, so
// the search ends with what it had found.
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, const Limits& limits)
        : bytes(bytes)
        , fileSize(bytes.size())
        , limits(limits)
        , deadline(threadTime() + limits.time) {}

    Reader(int fd, std::uint64_t size, const Limits& limits)
        : fd(fd)
        , fileSize(size)
        , limits(limits)
        , deadline(threadTime() + limits.time) {}

    std::uint64_t size() const { return fileSize; }
    bool exhausted() const { return spent; }

    // Charges one visited entry, box or marker; false once a limit is reached.
    bool visit() {
        if (spent) {
            return false;
        }
        if (++visited > limits.entries) {
            spent = true;
        } else if (visited % 64 == 0 && threadTime() > deadline) {
            spent = true;
        }
        return !spent;
    }

    bool read(std::uint64_t offset, std::size_t length, std::uint8_t* out) {
        if (spent || !inside(offset, length, fileSize)) {
            return false;
        }
        if (length > limits.bytesRead - std::min(bytesCharged, limits.bytesRead)) {
            spent = true;
            return false;
        }
        bytesCharged += length;
        if (fd < 0) {
            std::memcpy(out, bytes.data() + offset, length);
            return true;
        }
        return readFromFile(offset, length, out);
    }

    std::optional<std::uint8_t> u8(std::uint64_t offset) {
        std::uint8_t value = 0;
        return read(offset, 1, &value) ? std::optional(value) : std::nullopt;
    }

    std::optional<std::uint16_t> u16(std::uint64_t offset, ByteOrder order) {
        std::array<std::uint8_t, 2> b{};
        if (!read(offset, b.size(), b.data())) {
            return std::nullopt;
        }
        return order == ByteOrder::big ? static_cast<std::uint16_t>(b[0] << 8 | b[1])
                                       : static_cast<std::uint16_t>(b[1] << 8 | b[0]);
    }

    std::optional<std::uint32_t> u32(std::uint64_t offset, ByteOrder order) {
        std::array<std::uint8_t, 4> b{};
        if (!read(offset, b.size(), b.data())) {
            return std::nullopt;
        }
        if (order == ByteOrder::big) {
            return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
        }
        return std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0];
    }

    bool hasText(std::uint64_t offset, std::string_view text) {
        std::array<std::uint8_t, 16> b{};
        if (text.size() > b.size() || !read(offset, text.size(), b.data())) {
            return false;
        }
        return std::memcmp(b.data(), text.data(), text.size()) == 0;
    }

private:
    static constexpr std::size_t blockSize = 4096;
    static constexpr std::size_t blocksKept = 8;

    struct Block {
        std::uint64_t index = 0;
        std::size_t valid = 0;
        std::uint64_t lastUse = 0;
        std::array<std::uint8_t, blockSize> data{};
    };

    bool readFromFile(std::uint64_t offset, std::size_t length, std::uint8_t* out) {
        while (length > 0) {
            const Block* block = blockAt(offset / blockSize);
            const std::size_t within = offset % blockSize;
            if (block == nullptr || within >= block->valid) {
                return false; // the file is shorter than it was
            }
            const std::size_t piece = std::min(length, block->valid - within);
            std::memcpy(out, block->data.data() + within, piece);
            out += piece;
            offset += piece;
            length -= piece;
        }
        return true;
    }

    const Block* blockAt(std::uint64_t index) {
        ++uses;
        for (Block& block : blocks) {
            if (block.index == index) {
                block.lastUse = uses;
                return &block;
            }
        }
        if (blocks.size() < blocksKept) {
            blocks.emplace_back();
        }
        Block& block = *std::min_element(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
            return a.lastUse < b.lastUse;
        });
        block.index = index;
        block.lastUse = uses;
        block.valid = 0;
        const auto start = static_cast<off_t>(index * blockSize);
        while (block.valid < blockSize) {
            ssize_t got = ::pread(fd, block.data.data() + block.valid, blockSize - block.valid,
                                  start + static_cast<off_t>(block.valid));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            block.valid += static_cast<std::size_t>(got);
        }
        return &block;
    }

    std::span<const std::uint8_t> bytes;
    int fd = -1;
    std::uint64_t fileSize;
    const Limits& limits;
    std::chrono::nanoseconds deadline;
    std::uint64_t bytesCharged = 0;
    std::uint32_t visited = 0;
    bool spent = false;
    std::vector<Block> blocks;
    std::uint64_t uses = 0;
};

// One JPEG picture found in the file, with its size from its frame header.
struct Candidate {
    std::uint64_t offset;
    std::uint64_t length;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t side() const { return std::max(width, height); }
};

// What the marker segments of a JPEG say, up to its first scan.
struct JpegInfo {
    // Size of a frame libjpeg decodes (baseline, extended or progressive
    // Huffman); nothing for lossless, hierarchical or arithmetic frames.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    int orientation = 1;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> thumbnail; // offset, length
};

int validOrientation(std::optional<std::uint16_t> value) {
    return value && *value >= 1 && *value <= 8 ? *value : 1;
}

// A TIFF structure whose offsets count from `base`: a raw file (base 0), the
// Exif segment of a JPEG, the CMT1 box of a CR3.
class Tiff {
public:
    static constexpr std::uint16_t orientationTag = 274;

    // Nothing unless a TIFF header stands at base.
    static std::optional<Tiff> at(Reader& reader, std::uint64_t base) {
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
        if (!version || (*version != 42 && *version != 0x4F52 && *version != 0x5352 && *version != 0x55)) {
            return std::nullopt;
        }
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
            if (!reader.visit()) {
                return std::nullopt;
            }
            const std::uint64_t entry = offset + 2 + 12 * k;
            auto tag = reader.u16(entry, order);
            auto type = reader.u16(entry + 2, order);
            auto valueCount = reader.u32(entry + 4, order);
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
        auto next = reader.u32(offset + 2 + 12 * std::uint64_t{*count}, order);
        found.next = next.value_or(0);
        return found;
    }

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
        std::uint64_t at = entry + 8;
        if (count > 1) {
            auto pointer = reader.u32(entry + 8, order);
            if (!pointer) {
                return values;
            }
            at = base + *pointer;
        }
        for (std::uint32_t i = 0; i < std::min(count, kept); ++i) {
            auto value = reader.u32(at + 4 * std::uint64_t{i}, order);
            if (!value) {
                break;
            }
            values.push_back(*value);
        }
        return values;
    }

    Reader& reader;
    std::uint64_t base;
    ByteOrder order;
    std::uint64_t first;
};

// The orientation in IFD0 of an Exif segment, and the thumbnail IFD1 names.
void readExif(Reader& reader, std::uint64_t base, JpegInfo& info) {
    auto tiff = Tiff::at(reader, base);
    if (!tiff) {
        return;
    }
    auto ifd0 = tiff->directory(tiff->firstIFD());
    if (!ifd0) {
        return;
    }
    info.orientation = validOrientation(ifd0->orientation);
    if (ifd0->next == 0 || ifd0->next == tiff->firstIFD()) {
        return;
    }
    auto ifd1 = tiff->directory(ifd0->next);
    if (ifd1 && ifd1->jpegOffset && ifd1->jpegLength) {
        info.thumbnail = std::pair(tiff->absolute(*ifd1->jpegOffset), std::uint64_t{*ifd1->jpegLength});
    }
}

// Walks the marker segments of the JPEG in [start, start + length) up to its
// first scan. With `exif` the first Exif segment is read too.
std::optional<JpegInfo> readJpeg(Reader& reader, std::uint64_t start, std::uint64_t length, bool exif) {
    if (!inside(start, length, reader.size()) || length < 4) {
        return std::nullopt;
    }
    const std::uint64_t end = start + length;
    auto soi = reader.u16(start, ByteOrder::big);
    if (!soi || *soi != 0xFFD8) {
        return std::nullopt;
    }
    JpegInfo info;
    bool exifRead = false;
    std::uint64_t offset = start + 2;
    while (offset < end && reader.visit()) {
        auto byte = reader.u8(offset);
        if (!byte || *byte != 0xFF) {
            return std::nullopt;
        }
        // Fill bytes may stand before a marker; each is charged as a read.
        while (offset < end && byte && *byte == 0xFF) {
            byte = reader.u8(++offset);
        }
        if (offset >= end || !byte) {
            return std::nullopt;
        }
        const std::uint8_t marker = *byte;
        ++offset;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            continue; // no length
        }
        if (marker == 0x00 || marker == 0xD9) {
            return std::nullopt;
        }
        auto segment = reader.u16(offset, ByteOrder::big);
        if (!segment || *segment < 2 || !inside(offset, *segment, end)) {
            return std::nullopt;
        }
        if (marker == 0xDA) {
            return info; // the scan: no frame header follows
        }
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            auto height = reader.u16(offset + 3, ByteOrder::big);
            auto width = reader.u16(offset + 5, ByteOrder::big);
            if (*segment >= 8 && height && width && *height > 0 && *width > 0) {
                info.size = std::pair<std::uint32_t, std::uint32_t>(*width, *height);
            }
        } else if (marker == 0xE1 && exif && !exifRead && *segment >= 16 &&
                   reader.hasText(offset + 2, std::string_view("Exif\0\0", 6))) {
            exifRead = true;
            readExif(reader, offset + 8, info);
        }
        offset += *segment;
    }
    return std::nullopt;
}

// The candidate when the bytes hold a JPEG that libjpeg decodes.
std::optional<Candidate> jpegCandidate(Reader& reader, std::uint64_t offset, std::uint64_t length) {
    auto info = readJpeg(reader, offset, length, false);
    if (!info || !info->size) {
        return std::nullopt;
    }
    return Candidate{offset, length, info->size->first, info->size->second};
}

// The smallest picture at least wantedSide large; when none is, the largest
// no larger than largestSide; when all are larger, the smallest of them.
std::optional<Candidate> choose(const std::vector<Candidate>& candidates, const Limits& limits) {
    const Candidate* best = nullptr;
    for (const Candidate& c : candidates) {
        if (c.side() >= limits.wantedSide && c.side() <= limits.largestSide &&
            (best == nullptr || c.side() < best->side())) {
            best = &c;
        }
    }
    if (best == nullptr) {
        for (const Candidate& c : candidates) {
            if (c.side() <= limits.largestSide && (best == nullptr || c.side() > best->side())) {
                best = &c;
            }
        }
    }
    if (best == nullptr) {
        for (const Candidate& c : candidates) {
            if (best == nullptr || c.side() < best->side()) {
                best = &c;
            }
        }
    }
    return best ? std::optional(*best) : std::nullopt;
}

Preview embedded(const Candidate& chosen, int orientation) {
    Preview preview;
    preview.source = Preview::Source::embedded;
    preview.offset = chosen.offset;
    preview.length = chosen.length;
    preview.width = chosen.width;
    preview.height = chosen.height;
    preview.orientation = orientation;
    return preview;
}

Preview findInJpeg(Reader& reader, const Limits&) {
    auto info = readJpeg(reader, 0, reader.size(), true);
    if (!info) {
        return {};
    }
    if (info->thumbnail) {
        if (auto thumbnail = jpegCandidate(reader, info->thumbnail->first, info->thumbnail->second)) {
            return embedded(*thumbnail, info->orientation);
        }
    }
    if (!info->size) {
        return {};
    }
    Preview preview;
    preview.source = Preview::Source::wholeFile;
    preview.length = reader.size();
    preview.width = info->size->first;
    preview.height = info->size->second;
    preview.orientation = info->orientation;
    return preview;
}

void addDirectoryCandidates(Reader& reader, const Tiff& tiff, const Tiff::Directory& directory,
                            std::vector<Candidate>& candidates) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
    if (directory.jpegOffset && directory.jpegLength) {
        places.emplace_back(*directory.jpegOffset, *directory.jpegLength);
    }
    if (directory.compression == 6 || directory.compression == 7) {
        if (directory.stripOffset && directory.stripLength) {
            places.emplace_back(*directory.stripOffset, *directory.stripLength);
        }
        if (directory.tileOffset && directory.tileLength) {
            places.emplace_back(*directory.tileOffset, *directory.tileLength);
        }
    }
    if (directory.rawJpegOffset && directory.rawJpegLength) {
        places.emplace_back(*directory.rawJpegOffset, *directory.rawJpegLength);
    }
    for (const auto& [offset, length] : places) {
        if (auto candidate = jpegCandidate(reader, tiff.absolute(offset), length)) {
            candidates.push_back(*candidate);
        }
    }
}

Preview findInTiff(Reader& reader, const Limits& limits) {
    auto tiff = Tiff::at(reader, 0);
    if (!tiff) {
        return {};
    }
    std::vector<Candidate> candidates;
    int orientation = 1;
    // Directories still to visit, with their depth below the IFD0 chain.
    std::vector<std::pair<std::uint64_t, int>> stack{{tiff->firstIFD(), 0}};
    std::set<std::uint64_t> visited;
    bool first = true;
    while (!stack.empty() && visited.size() < static_cast<std::size_t>(limits.directories)) {
        const auto [offset, depth] = stack.back();
        stack.pop_back();
        if (offset == 0 || !visited.insert(offset).second) {
            continue;
        }
        auto directory = tiff->directory(offset);
        if (!directory) {
            continue;
        }
        if (first) {
            orientation = validOrientation(directory->orientation);
            first = false;
        }
        addDirectoryCandidates(reader, *tiff, *directory, candidates);
        // The next directory of the chain first, then the SubIFDs on top of it.
        stack.emplace_back(directory->next, depth);
        if (depth < limits.depth) {
            for (auto sub = directory->subIFDs.rbegin(); sub != directory->subIFDs.rend(); ++sub) {
                stack.emplace_back(*sub, depth + 1);
            }
        }
    }
    auto chosen = choose(candidates, limits);
    return chosen ? embedded(*chosen, orientation) : Preview{};
}

// One box of an ISO base media file: its type's place and its content.
struct Box {
    std::uint64_t start;
    std::uint64_t contentStart;
    std::uint64_t end;
};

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
        auto high = reader.u32(offset + 8, ByteOrder::big);
        auto low = reader.u32(offset + 12, ByteOrder::big);
        if (!high || !low) {
            return std::nullopt;
        }
        size = std::uint64_t{*high} << 32 | *low;
        header = 16;
    } else if (size == 0) {
        size = limit - offset; // to the end of what holds it
    }
    if (size < header || !inside(offset, size, limit)) {
        return std::nullopt;
    }
    return Box{offset, offset + header, offset + size};
}

constexpr std::array<std::uint8_t, 16> canonMetadataUuid{0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                                         0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
constexpr std::array<std::uint8_t, 16> canonPreviewUuid{0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                                        0xb9, 0xfb, 0xb2, 0xb4, 0xe9, 0xb5, 0xa4, 0xb1};

bool hasUuid(Reader& reader, const Box& box, const std::array<std::uint8_t, 16>& uuid) {
    std::array<std::uint8_t, 16> found{};
    return inside(box.contentStart, 16, box.end) && reader.read(box.contentStart, 16, found.data()) &&
           found == uuid;
}

// The JPEG of a THMB or PRVW box. Both hold the picture's width and height,
// its length and then the JPEG itself: the length at 16 and the JPEG at 24
// from the box's start, with two layouts of other versions tried after it;
// the JPEG's own markers decide which one holds.
void addCanonPicture(Reader& reader, const Box& box, std::vector<Candidate>& candidates) {
    constexpr std::array<std::pair<std::uint64_t, std::uint64_t>, 3> layouts{{{16, 24}, {20, 24}, {16, 20}}};
    for (const auto& [lengthAt, dataAt] : layouts) {
        auto length = reader.u32(box.start + lengthAt, ByteOrder::big);
        if (!length || !inside(box.start + dataAt, *length, box.end)) {
            continue;
        }
        if (auto candidate = jpegCandidate(reader, box.start + dataAt, *length)) {
            candidates.push_back(*candidate);
            return;
        }
    }
}

// Calls `visit` with each box from `start` up to `end`, until one cannot be read.
template <typename Visit>
void forEachBox(Reader& reader, std::uint64_t start, std::uint64_t end, Visit visit) {
    std::uint64_t offset = start;
    while (std::optional<Box> box = readBox(reader, offset, end)) {
        visit(*box);
        offset = box->end;
    }
}

Preview findInCanonRaw(Reader& reader, const Limits& limits) {
    std::vector<Candidate> candidates;
    int orientation = 1;
    forEachBox(reader, 0, reader.size(), [&](const Box& box) {
        if (reader.hasText(box.start + 4, "moov")) {
            // moov > uuid (Canon's metadata) > CMT1 (IFD0 as a TIFF), THMB
            forEachBox(reader, box.contentStart, box.end, [&](const Box& inner) {
                if (!reader.hasText(inner.start + 4, "uuid") || !hasUuid(reader, inner, canonMetadataUuid)) {
                    return;
                }
                forEachBox(reader, inner.contentStart + 16, inner.end, [&](const Box& item) {
                    if (reader.hasText(item.start + 4, "CMT1")) {
                        if (auto tiff = Tiff::at(reader, item.contentStart)) {
                            if (auto ifd0 = tiff->directory(tiff->firstIFD())) {
                                orientation = validOrientation(ifd0->orientation);
                            }
                        }
                    } else if (reader.hasText(item.start + 4, "THMB")) {
                        addCanonPicture(reader, item, candidates);
                    }
                });
            });
        } else if (reader.hasText(box.start + 4, "uuid") && hasUuid(reader, box, canonPreviewUuid)) {
            // uuid > 8 bytes > PRVW
            for (std::uint64_t skip : {8, 0}) {
                auto item = readBox(reader, box.contentStart + 16 + skip, box.end);
                if (item && reader.hasText(item->start + 4, "PRVW")) {
                    addCanonPicture(reader, *item, candidates);
                    break;
                }
            }
        }
    });
    auto chosen = choose(candidates, limits);
    return chosen ? embedded(*chosen, orientation) : Preview{};
}

Preview findInIsoMedia(Reader& reader, const Limits& limits) {
    if (!reader.hasText(4, "ftyp")) {
        return {};
    }
    if (reader.hasText(8, "crx ")) {
        return findInCanonRaw(reader, limits);
    }
    Preview preview;
    preview.source = Preview::Source::heif;
    preview.length = reader.size();
    return preview;
}

Preview findInRaf(Reader& reader, const Limits& limits) {
    constexpr std::uint64_t jpegPointer = 84;
    if (!reader.hasText(0, "FUJIFILM")) {
        return {};
    }
    auto offset = reader.u32(jpegPointer, ByteOrder::big);
    auto length = reader.u32(jpegPointer + 4, ByteOrder::big);
    if (!offset || !length) {
        return {};
    }
    auto info = readJpeg(reader, *offset, *length, true);
    if (!info) {
        return {};
    }
    std::vector<Candidate> candidates;
    if (info->size) {
        candidates.push_back(Candidate{*offset, *length, info->size->first, info->size->second});
    }
    if (info->thumbnail) {
        if (auto thumbnail = jpegCandidate(reader, info->thumbnail->first, info->thumbnail->second)) {
            candidates.push_back(*thumbnail);
        }
    }
    auto chosen = choose(candidates, limits);
    return chosen ? embedded(*chosen, info->orientation) : Preview{};
}

Preview search(Reader& reader, FileCheck::Format format, const Limits& limits) {
    Preview preview;
    switch (format) {
    case FileCheck::Format::jpeg:
        preview = findInJpeg(reader, limits);
        break;
    case FileCheck::Format::tiff:
        preview = findInTiff(reader, limits);
        break;
    case FileCheck::Format::isoMedia:
        preview = findInIsoMedia(reader, limits);
        break;
    case FileCheck::Format::raf:
        preview = findInRaf(reader, limits);
        break;
    }
    preview.budgetExhausted = reader.exhausted();
    return preview;
}

} // namespace

Preview find(std::span<const std::uint8_t> bytes, FileCheck::Format format, const Limits& limits) {
    Reader reader(bytes, limits);
    return search(reader, format, limits);
}

Preview findInFile(int fd, FileCheck::Format format, const Limits& limits) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        return {};
    }
    Reader reader(fd, static_cast<std::uint64_t>(status.st_size), limits);
    return search(reader, format, limits);
}

} // namespace EmbeddedPreview
