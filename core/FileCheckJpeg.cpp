#include "core/FileCheckFormats.h"
#include "core/PhotoJpeg.h"

#include <algorithm>
#include <array>

namespace FileCheck::Formats {
namespace {

// The end of the bytes without the zero bytes that cameras and some writers
// pad them with, read a block at a time from the end.
std::uint64_t unpaddedEnd(Photo::Reader& reader) {
    std::array<std::uint8_t, 4096> block{};
    std::uint64_t end = reader.size();
    while (end > 0) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(end, block.size()));
        if (!reader.read(end - length, length, block.data())) {
            break;
        }
        std::size_t kept = length;
        while (kept > 0 && block[kept - 1] == 0x00) {
            --kept;
        }
        if (kept > 0) {
            return end - length + kept;
        }
        end -= length;
    }
    return end;
}

} // namespace

bool checkJpeg(Photo::Reader& reader) {
    const std::uint64_t n = reader.size();
    if (n < 4 || reader.u8(0) != 0xFF || reader.u8(1) != 0xD8 || reader.u8(2) != 0xFF) {
        return false;
    }
    const std::uint64_t end = unpaddedEnd(reader);
    if (end < 2 || reader.u8(end - 2) != 0xFF || reader.u8(end - 1) != 0xD9) {
        return false;
    }
    // The end marker must be the main image's, not that of the thumbnail
    // inside its Exif segment: it lies after the header of the main scan.
    // A file cut before its image data has no scan the walk reaches.
    auto scan = Photo::walkJpeg(reader, 0, n, [](const Photo::JpegSegment&) {});
    return scan && end - 2 >= scan->end();
}

} // namespace FileCheck::Formats
