/*
 * Reads what a JPEG's marker segments say before its first scan and builds a preview from it.
 * readJpeg checks the start-of-image marker, then takes each segment from Photo::walkJpeg: frame
 * headers give the size, and the first Exif segment, when asked for, gives the orientation and
 * thumbnail place through readExif. jpegCandidate reuses readJpeg to vet a picture found
 * elsewhere.
 */
#include "core/EmbeddedPreviewSearch.h"
#include "core/PhotoJpeg.h"

namespace EmbeddedPreview::Search {
namespace {

using Photo::Tiff;

// The orientation in IFD0 of an Exif segment, and the thumbnail IFD1 names.
void readExif(Reader& reader, std::uint64_t base, JpegInfo& info) {
    // base points just past the six Exif bytes, so every offset in IFD0 and IFD1 counts from
    // there.
    auto tiff = Tiff::at(reader, base);
    if (!tiff) {
        return;
    }
    auto ifd0 = readDirectory(reader, *tiff, tiff->firstIFD());
    if (!ifd0) {
        return;
    }
    // An orientation outside 1 to 8, or none at all, becomes 1.
    info.orientation = validOrientation(ifd0->orientation);
    // A next offset of zero ends the chain, and one pointing back at IFD0 would reread it as the
    // thumbnail directory.
    if (ifd0->next == 0 || ifd0->next == tiff->firstIFD()) {
        return;
    }
    auto ifd1 = readDirectory(reader, *tiff, ifd0->next);
    if (ifd1 && ifd1->jpegOffset && ifd1->jpegLength) {
        // IFD1 offsets are relative to the TIFF header: with base 30 and an offset of 8000 the
        // thumbnail starts at byte 8030. Its bytes are checked only later, by jpegCandidate.
        info.thumbnail = std::pair(tiff->absolute(*ifd1->jpegOffset), std::uint64_t{*ifd1->jpegLength});
    }
}

} // namespace

std::optional<JpegInfo> readJpeg(Reader& reader, std::uint64_t start, std::uint64_t length, bool exif) {
    // Rejects a range that leaves the file or is shorter than four bytes.
    if (!inside(start, length, reader.size()) || length < 4) {
        return std::nullopt;
    }
    auto soi = reader.u16(start, ByteOrder::big);
    if (!soi || *soi != 0xFFD8) {
        return std::nullopt;
    }
    JpegInfo info;
    bool exifRead = false;
    auto scan = Photo::walkJpeg(reader, start, start + length, [&](const Photo::JpegSegment& segment) {
        const std::uint8_t marker = segment.marker;
        // Only SOF0, SOF1 and SOF2 count, and a later one of them overwrites an earlier size.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            auto height = reader.u16(segment.at + 3, ByteOrder::big);
            auto width = reader.u16(segment.at + 5, ByteOrder::big);
            if (segment.length >= 8 && height && width && *height > 0 && *width > 0) {
                info.size = std::pair<std::uint32_t, std::uint32_t>(*width, *height);
            }
        } else if (marker == 0xE1 && exif && !exifRead && segment.length >= 16 &&
                   reader.hasText(segment.at + 2, std::string_view("Exif\0\0", 6))) {
            // Set before reading, so later Exif segments are ignored even when this one holds no
            // TIFF header.
            exifRead = true;
            readExif(reader, segment.at + 8, info);
        }
    });
    // The scan itself: no frame header follows.
    return scan ? std::optional(info) : std::nullopt;
}
std::optional<Candidate> jpegCandidate(Reader& reader, std::uint64_t offset, std::uint64_t length) {
    // Without Exif, so a thumbnail's own Exif is never followed.
    auto info = readJpeg(reader, offset, length, false);
    if (!info || !info->size) {
        return std::nullopt;
    }
    return Candidate{offset, length, info->size->first, info->size->second};
}

Preview findInJpeg(Reader& reader, const Limits&) {
    auto info = readJpeg(reader, 0, reader.size(), true);
    if (!info) {
        return {};
    }
    // The thumbnail wins whenever it decodes, whatever the limits; the whole file is only the
    // fallback.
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

} // namespace EmbeddedPreview::Search
