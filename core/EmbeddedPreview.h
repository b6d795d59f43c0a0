#pragma once

#include "core/FileCheck.h"

#include <chrono>
#include <cstdint>
#include <span>

// Finds the small picture a camera already put inside a photo file, so that
// a preview never needs a full decode: the Exif thumbnail of a JPEG, the JPEG
// previews of TIFF-based raw files (IFD0, IFD1 and SubIFDs), the THMB and
// PRVW boxes of CR3, the JPEG named in a RAF header. Also the Exif
// orientation the picture is to be shown with. Decodes nothing: it says where
// the JPEG bytes are. The bytes come from the network, so every read is
// checked against the file's size and the whole search against a budget.
// Pure functions, safe from any thread.
namespace EmbeddedPreview {

// What one search may spend, and which picture sizes it looks for.
struct Limits {
    std::uint64_t bytesRead = 1 << 20;   // header bytes examined, all reads together
    std::uint32_t entries = 20'000;      // IFD entries, boxes and JPEG markers visited
    int depth = 4;                       // SubIFDs within SubIFDs, boxes within boxes
    int directories = 64;                // TIFF directories visited
    std::chrono::milliseconds time{100}; // processor time of the calling thread
    // The wanted longest side: the smallest picture at least this large is
    // taken; when none is, the largest one no larger than largestSide.
    std::uint32_t wantedSide = 256;
    std::uint32_t largestSide = 2048;
};

struct Preview {
    enum class Source {
        none,      // no usable picture: show the generic symbol
        embedded,  // a baseline or progressive JPEG at offset, length bytes
        wholeFile, // a JPEG without a thumbnail: decode the file itself, scaled down
        heif,      // a HEIF image: its thumbnail item, through libheif
    };
    Source source = Source::none;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // The picture's size as stored, before the orientation is applied; 0 when unknown.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Exif orientation, 1 to 8 (1: as stored).
    int orientation = 1;
    // The search stopped at a limit; what it found before that stands.
    bool budgetExhausted = false;
    friend bool operator==(const Preview&, const Preview&) = default;
};

// The preview of a whole file held in memory.
Preview find(std::span<const std::uint8_t> bytes, FileCheck::Format format, const Limits& limits = {});

// The same for an open file, read with pread() in small blocks: only the
// headers are read, and a file that shrinks meanwhile is only a failed read.
Preview findInFile(int fd, FileCheck::Format format, const Limits& limits = {});

} // namespace EmbeddedPreview
