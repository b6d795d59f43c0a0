#pragma once

#include "core/EmbeddedPreview.h"
#include "core/PhotoReader.h"
#include "core/PhotoTiff.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The parts the search for an embedded preview is made of, shared by the
// searches of each format: the pictures found and the choice among them. The
// search reads through the bounded Reader of the container walks, with the
// budget of its Limits. Internal to EmbeddedPreview.
namespace EmbeddedPreview::Search {

using Photo::ByteOrder;
using Photo::inside;
using Photo::Reader;

// The budget of a search's Reader.
inline Photo::Budget budgetOf(const Limits& limits) {
    return {limits.bytesRead, limits.entries, limits.time};
}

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

// The entries of one TIFF directory that matter here (of a raw file, the
// Exif segment of a JPEG, the CMT1 box of a CR3).
struct Directory {
    std::optional<std::uint32_t> compression;
    std::optional<std::uint16_t> orientation;
    std::optional<std::uint32_t> jpegOffset, jpegLength;       // 513, 514
    std::optional<std::uint32_t> stripOffset, stripLength;     // a single strip (273, 279)
    std::optional<std::uint32_t> tileOffset, tileLength;       // a single tile (324, 325)
    std::optional<std::uint32_t> rawJpegOffset, rawJpegLength; // RW2's embedded JPEG (46)
    std::vector<std::uint32_t> subIFDs;                        // the first few
    std::uint32_t next = 0;
};

// The directory at `relative`; nothing when its entries cannot all be read.
std::optional<Directory> readDirectory(Reader& reader, Photo::Tiff& tiff, std::uint64_t relative);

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
