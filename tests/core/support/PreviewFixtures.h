#pragma once

#include "core/EmbeddedPreview.h"
#include "core/FileCheck.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Photo files that carry a preview of a known colour, distinct from the
// colour of the main picture, so that a test sees which picture was used.
// JPEGs come from ImageMagick, their Exif thumbnails and orientations from
// exiftool, HEIC from heif-enc; the raw layouts (TIFF-based, CR3, RAF) are
// built byte by byte around JPEGs from ImageMagick. Usable from GoogleTest
// and Qt Test alike: failures come back as text.
namespace PreviewFixtures {

struct Photo {
    std::string name; // the case, also the file's name
    std::filesystem::path file;
    FileCheck::Format format;
    EmbeddedPreview::Preview::Source source;
    // The chosen picture as stored: its size and, for an embedded one, its place.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    int orientation = 1;
    // The colour of the preview (the main picture has another one), as
    // 0xRRGGBB.
    std::uint32_t colour = 0;
};

// One of each format and layout, written into `folder`. Nothing when a tool
// failed; `error` then says which and what it printed.
std::optional<std::vector<Photo>> makeAll(const std::filesystem::path& folder, std::string* error);

// A JPEG of one colour from ImageMagick.
bool makeSolidJpeg(const std::filesystem::path& file, int width, int height, std::uint32_t colour,
                   std::string* error);

} // namespace PreviewFixtures
