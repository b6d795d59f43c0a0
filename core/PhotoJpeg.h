#pragma once

#include "core/PhotoReader.h"

#include <cstdint>
#include <optional>

// The walk of a JPEG's marker segments from its start to the header of its
// first scan, the one both the content check and the preview search take.
// Only segment headers are read; large segments (Exif with its thumbnail, MPF)
// are stepped over by their lengths.
namespace Photo {

// One marker segment: its marker and its length field, which counts itself.
struct JpegSegment {
    std::uint8_t marker;
    std::uint64_t at; // the length field, just after the marker
    std::uint16_t length;
    std::uint64_t end() const { return at + length; }
};

// The start-of-scan segment of the JPEG whose start-of-image marker is at
// `start` and whose bytes end at `end`, calling `visit` with each segment
// before it. Each marker is charged to the reader as a visit, each fill byte
// as a read. Nothing when the walk leaves [start, end), meets something that
// is not a marker or the end of the image, or the reader's budget is spent.
template <typename Visit>
std::optional<JpegSegment> walkJpeg(Reader& reader, std::uint64_t start, std::uint64_t end, Visit visit) {
    std::uint64_t offset = start + 2; // after start-of-image
    while (offset < end && reader.visit()) {
        auto byte = reader.u8(offset);
        if (!byte || *byte != 0xFF) {
            return std::nullopt;
        }
        // Any number of fill bytes may stand before a marker.
        while (offset < end && byte && *byte == 0xFF) {
            byte = reader.u8(++offset);
        }
        if (offset >= end || !byte) {
            return std::nullopt;
        }
        const std::uint8_t marker = *byte;
        ++offset;
        // Markers without a length: TEM, RST0-7, a stray start-of-image.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            continue;
        }
        if (marker == 0x00 || marker == 0xD9) {
            return std::nullopt; // not a marker, or the end of image before any scan
        }
        auto length = reader.u16(offset, ByteOrder::big);
        if (!length || *length < 2 || !inside(offset, *length, end)) {
            return std::nullopt;
        }
        const JpegSegment segment{marker, offset, *length};
        if (marker == 0xDA) {
            return segment;
        }
        visit(segment);
        offset = segment.end();
    }
    return std::nullopt;
}

} // namespace Photo
