#include "core/FileCheckFormats.h"

namespace FileCheck::Formats {
namespace {

// Where the entropy-coded data of the main image begins: just after the
// header of its first scan, found by walking the marker segments from the
// start. Only segment headers are read; the large Exif (with its thumbnail,
// itself a whole JPEG) and MPF segments are stepped over by their lengths.
// Nothing when the walk leaves the bytes or meets something that is not a
// marker, as in a file cut before its image data.
std::optional<std::size_t> jpegScanStart(Bytes bytes) {
    constexpr std::uint8_t startOfScan = 0xDA;
    const std::size_t n = bytes.size();
    std::size_t offset = 2; // after start-of-image
    for (;;) {
        if (offset >= n || bytes[offset] != 0xFF) {
            return std::nullopt;
        }
        // Any number of fill bytes may stand before a marker.
        while (offset < n && bytes[offset] == 0xFF) {
            ++offset;
        }
        if (offset >= n) {
            return std::nullopt;
        }
        const std::uint8_t marker = bytes[offset++];
        if (marker == 0x00) {
            return std::nullopt;
        }
        // Markers without a length: TEM, RST0-7, a stray start-of-image.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            continue;
        }
        if (marker == 0xD9) {
            return std::nullopt; // end of image before any scan
        }
        auto length = readUInt16(bytes, offset, ByteOrder::big);
        if (!length || *length < 2) {
            return std::nullopt;
        }
        offset += *length;
        if (offset > n) {
            return std::nullopt;
        }
        if (marker == startOfScan) {
            return offset;
        }
    }
}

} // namespace

bool checkJpeg(Bytes bytes) {
    const std::size_t n = bytes.size();
    if (n < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
        return false;
    }
    // Cameras and some writers pad the end with zero bytes.
    std::size_t end = n;
    while (end > 0 && bytes[end - 1] == 0x00) {
        --end;
    }
    if (end < 2 || bytes[end - 2] != 0xFF || bytes[end - 1] != 0xD9) {
        return false;
    }
    // The end marker must be the main image's, not that of the thumbnail
    // inside its Exif segment: it lies after the start of the main scan.
    std::optional<std::size_t> scanStart = jpegScanStart(bytes);
    return scanStart && end - 2 >= *scanStart;
}

} // namespace FileCheck::Formats
