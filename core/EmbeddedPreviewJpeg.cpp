#include "core/EmbeddedPreviewTiff.h"

namespace EmbeddedPreview::Search {
namespace {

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

} // namespace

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

std::optional<Candidate> jpegCandidate(Reader& reader, std::uint64_t offset, std::uint64_t length) {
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
