/*
 * Reads TIFF directories through Photo::Tiff and gathers the JPEG pictures they point at.
 * readDirectory collects the few entries that matter into a Directory. addDirectoryCandidates
 * turns its offset and length pairs into candidates that jpegCandidate accepts. findInTiff walks
 * IFD0's chain and SubIFDs with Photo::TiffDirectories, takes the orientation from the first
 * readable directory and lets choose pick among all candidates.
 */
#include "core/EmbeddedPreviewSearch.h"

#include "core/PhotoTiffDirectories.h"

namespace EmbeddedPreview::Search {
namespace {

using Photo::Tiff;

// TIFF's Orientation tag.
constexpr std::uint16_t orientationTag = 274;

// The one SHORT or LONG value of an entry; nothing for any other shape.
std::optional<std::uint32_t> single(Tiff& tiff, const Tiff::Entry& entry) {
    // A count other than one, such as an array, yields nothing.
    if (entry.count != 1) {
        return std::nullopt;
    }
    auto values = tiff.values(entry);
    return values ? tiff.value(*values, 0) : std::nullopt;
}

// The offsets of a SubIFDs entry, at most a few: cameras write one to three.
std::vector<std::uint32_t> firstOffsets(Tiff& tiff, const Tiff::Entry& entry) {
    constexpr std::uint32_t kept = 8;
    std::vector<std::uint32_t> offsets;
    // Only types 4 and 13 hold 32-bit offsets here; any other type, or an empty entry, gives no
    // offsets.
    if ((entry.type != 4 && entry.type != 13) || entry.count == 0) {
        return offsets;
    }
    auto values = tiff.values(entry);
    if (!values) {
        return offsets;
    }
    // At most eight are kept, and the first unreadable value ends the list with those read before
    // it.
    for (std::uint32_t i = 0; i < std::min(entry.count, kept); ++i) {
        auto value = tiff.value(*values, i);
        if (!value) {
            break;
        }
        offsets.push_back(*value);
    }
    return offsets;
}

void addDirectoryCandidates(Reader& reader, const Tiff& tiff, const Directory& directory,
                            std::vector<Candidate>& candidates) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
    if (directory.jpegOffset && directory.jpegLength) {
        places.emplace_back(*directory.jpegOffset, *directory.jpegLength);
    }
    // Strips and tiles hold JPEG streams only under compression 6 or 7, TIFF's JPEG schemes; under
    // other schemes they are not taken.
    if (directory.compression == 6 || directory.compression == 7) {
        if (directory.stripOffset && directory.stripLength) {
            places.emplace_back(*directory.stripOffset, *directory.stripLength);
        }
        if (directory.tileOffset && directory.tileLength) {
            places.emplace_back(*directory.tileOffset, *directory.tileLength);
        }
    }
    if (directory.rawJpegOffset && directory.rawJpegLength) {
        places.emplace_back(*directory.rawJpegOffset, *directory.rawJpegLength);
    }
    // Each place is made absolute against the TIFF base and kept only if it holds a JPEG with a
    // usable frame size; the order is interchange JPEG, strip, tile, then tag 46.
    for (const auto& [offset, length] : places) {
        if (auto candidate = jpegCandidate(reader, tiff.absolute(offset), length)) {
            candidates.push_back(*candidate);
        }
    }
}

} // namespace

std::optional<Directory> readDirectory(Reader& reader, Tiff& tiff, std::uint64_t relative) {
    auto count = tiff.entryCount(relative);
    if (!count) {
        return std::nullopt;
    }
    Directory found;
    for (std::uint64_t k = 0; k < *count; ++k) {
        auto entry = tiff.entry(relative, k);
        // One unreadable entry discards the whole directory.
        if (!entry) {
            return std::nullopt;
        }
        // A repeated tag overwrites the earlier value, except that an orientation that fails to
        // read leaves the earlier one in place.
        switch (entry->tag) {
        case 259:
            found.compression = single(tiff, *entry);
            break;
        case orientationTag:
            // Values above 0xFFFF, possible from a LONG, are dropped rather than truncated.
            if (auto value = single(tiff, *entry); value && *value <= 0xFFFF) {
                found.orientation = static_cast<std::uint16_t>(*value);
            }
            break;
        case 513:
            found.jpegOffset = single(tiff, *entry);
            break;
        case 514:
            found.jpegLength = single(tiff, *entry);
            break;
        case 273:
            found.stripOffset = single(tiff, *entry);
            break;
        case 279:
            found.stripLength = single(tiff, *entry);
            break;
        case 324:
            found.tileOffset = single(tiff, *entry);
            break;
        case 325:
            found.tileLength = single(tiff, *entry);
            break;
        case 46: // undefined bytes; their offset stands in the value field
            // Type 7 is UNDEFINED; more than four bytes cannot sit in the value field, so that
            // field holds the offset and the count is the byte length.
            if (entry->type == 7 && entry->count > 4) {
                found.rawJpegOffset = reader.u32(entry->at + 8, tiff.order());
                found.rawJpegLength = entry->count;
            }
            break;
        case 330:
            found.subIFDs = firstOffsets(tiff, *entry);
            break;
        default:
            break;
        }
    }
    // An unreadable next pointer reads as 0, which ends the chain.
    found.next = tiff.next(relative, *count).value_or(0);
    return found;
}

// The first directory of the chain gives the orientation. SubIFDs are taken
// in their order before the next directory of the chain, down to limits.depth.
Preview findInTiff(Reader& reader, const Limits& limits) {
    auto tiff = Tiff::at(reader, 0);
    if (!tiff) {
        return {};
    }
    std::vector<Candidate> candidates;
    int orientation = 1;
    Photo::TiffDirectories walk(tiff->firstIFD(), limits.directories);
    bool first = true;
    while (auto place = walk.next()) {
        auto directory = readDirectory(reader, *tiff, place->offset);
        // An unreadable directory is skipped, and since nothing is pushed for it, its chain ends
        // there.
        if (!directory) {
            continue;
        }
        // The orientation comes from the first directory that reads.
        if (first) {
            orientation = validOrientation(directory->orientation);
            first = false;
        }
        addDirectoryCandidates(reader, *tiff, *directory, candidates);
        // The next directory of the chain first, then the SubIFDs on top of it.
        walk.push(directory->next, place->depth);
        // Chain neighbours keep the depth while SubIFDs go one deeper: with limits.depth 1, IFD0's
        // SubIFDs are walked but theirs are not.
        if (place->depth < limits.depth) {
            // Pushed in reverse, so the first SubIFD ends on top and is read first.
            for (auto sub = directory->subIFDs.rbegin(); sub != directory->subIFDs.rend(); ++sub) {
                walk.push(*sub, place->depth + 1);
            }
        }
    }
    auto chosen = choose(candidates, limits);
    return chosen ? embedded(*chosen, orientation) : Preview{};
}

} // namespace EmbeddedPreview::Search
