#pragma once

#include "core/EmbeddedPreview.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// The parts the search for an embedded preview is made of, shared by the
// readers of each format: the budgeted Reader, the pictures found, and the
// choice among them. Internal to EmbeddedPreview.
namespace EmbeddedPreview::Search {

enum class ByteOrder { big, little };

// True when [offset, offset + length) lies within `size` bytes; never wraps.
inline bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

// Reads a file's bytes for the search and charges them, and the entries the
// search visits, to its limits. Once a limit is reached every read fails, so
// the search ends with what it had found.
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, const Limits& limits);
    Reader(int fd, std::uint64_t size, const Limits& limits);

    std::uint64_t size() const { return fileSize; }
    bool exhausted() const { return spent; }

    // Charges one visited entry, box or marker; false once a limit is reached.
    bool visit() {
        if (spent) {
            return false;
        }
        if (++visited > limits.entries) {
            spent = true;
        } else if (visited % 64 == 0 && pastDeadline()) {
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

    // True once the calling thread has used the processor time of the search.
    bool pastDeadline() const;
    bool readFromFile(std::uint64_t offset, std::size_t length, std::uint8_t* out);
    const Block* blockAt(std::uint64_t index);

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

inline int validOrientation(std::optional<std::uint16_t> value) {
    return value && *value >= 1 && *value <= 8 ? *value : 1;
}

// The smallest picture at least wantedSide large; when none is, the largest
// no larger than largestSide; when all are larger, the smallest of them.
std::optional<Candidate> choose(const std::vector<Candidate>& candidates, const Limits& limits);
// The preview that shows the chosen picture.
Preview embedded(const Candidate& chosen, int orientation);

// Walks the marker segments of the JPEG in [start, start + length) up to its
// first scan. With `exif` the first Exif segment is read too.
std::optional<JpegInfo> readJpeg(Reader& reader, std::uint64_t start, std::uint64_t length, bool exif);
// The candidate when the bytes hold a JPEG that libjpeg decodes.
std::optional<Candidate> jpegCandidate(Reader& reader, std::uint64_t offset, std::uint64_t length);

// The search in each format (EmbeddedPreviewJpeg.cpp, EmbeddedPreviewTiff.cpp,
// EmbeddedPreviewIsoMedia.cpp, EmbeddedPreviewRaf.cpp).
Preview findInJpeg(Reader& reader, const Limits& limits);
Preview findInTiff(Reader& reader, const Limits& limits);
Preview findInIsoMedia(Reader& reader, const Limits& limits);
Preview findInRaf(Reader& reader, const Limits& limits);

} // namespace EmbeddedPreview::Search
