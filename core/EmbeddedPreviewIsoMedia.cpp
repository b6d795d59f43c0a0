#include "core/EmbeddedPreviewSearch.h"
#include "core/PhotoIsoMedia.h"

#include <array>

namespace EmbeddedPreview::Search {
namespace {

using Photo::Box;
using Photo::readBox;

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

Preview findInCanonRaw(Reader& reader, const Limits& limits) {
    std::vector<Candidate> candidates;
    int orientation = 1;
    // Each list of boxes is read up to the first that cannot be read.
    Photo::forEachBox(reader, 0, reader.size(), [&](const Box& box) {
        if (reader.hasText(box.start + 4, "moov")) {
            // moov > uuid (Canon's metadata) > CMT1 (IFD0 as a TIFF), THMB
            Photo::forEachBox(reader, box.contentStart, box.end, [&](const Box& inner) {
                if (!reader.hasText(inner.start + 4, "uuid") || !hasUuid(reader, inner, canonMetadataUuid)) {
                    return true;
                }
                Photo::forEachBox(reader, inner.contentStart + 16, inner.end, [&](const Box& item) {
                    if (reader.hasText(item.start + 4, "CMT1")) {
                        if (auto tiff = Photo::Tiff::at(reader, item.contentStart)) {
                            if (auto ifd0 = readDirectory(reader, *tiff, tiff->firstIFD())) {
                                orientation = validOrientation(ifd0->orientation);
                            }
                        }
                    } else if (reader.hasText(item.start + 4, "THMB")) {
                        addCanonPicture(reader, item, candidates);
                    }
                    return true;
                });
                return true;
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
        return true;
    });
    auto chosen = choose(candidates, limits);
    return chosen ? embedded(*chosen, orientation) : Preview{};
}

} // namespace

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

} // namespace EmbeddedPreview::Search
