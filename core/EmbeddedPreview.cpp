/*
 * Runs the search for an embedded picture over a file held in memory or an open file, and chooses
 * among the pictures found. find() and findInFile() each build a Reader whose budget comes from
 * the limits. search() hands that Reader to the finder for the format, then records whether the
 * budget ran out.
 */
#include "core/EmbeddedPreview.h"

#include "core/EmbeddedPreviewSearch.h"

#include <sys/stat.h>

namespace EmbeddedPreview {

namespace Search {

// Three passes, each tried only when the previous one chose nothing. With wantedSide 256,
// largestSide 2048 and sides 160, 1620, 6000, the first pass takes 1620. With only 160 and 6000,
// the second takes 160. With only 6000, the third takes it. With no candidates the result is
// nullopt.
std::optional<Candidate> choose(const std::vector<Candidate>& candidates, const Limits& limits) {
    const Candidate* best = nullptr;
    for (const Candidate& c : candidates) {
        if (c.side() >= limits.wantedSide && c.side() <= limits.largestSide &&
            (best == nullptr || c.side() < best->side())) {
            best = &c;
        }
    }
    if (best == nullptr) {
        for (const Candidate& c : candidates) {
            if (c.side() <= limits.largestSide && (best == nullptr || c.side() > best->side())) {
                best = &c;
            }
        }
    }
    if (best == nullptr) {
        for (const Candidate& c : candidates) {
            if (best == nullptr || c.side() < best->side()) {
                best = &c;
            }
        }
    }
    return best ? std::optional(*best) : std::nullopt;
}

// The location and stored size come from the chosen candidate, and the orientation from the file's
// metadata.
Preview embedded(const Candidate& chosen, int orientation) {
    Preview preview;
    preview.source = Preview::Source::embedded;
    preview.offset = chosen.offset;
    preview.length = chosen.length;
    preview.width = chosen.width;
    preview.height = chosen.height;
    preview.orientation = orientation;
    return preview;
}

} // namespace Search

namespace {

using namespace Search;

Preview search(Reader& reader, FileCheck::Format format, const Limits& limits) {
    Preview preview;
    switch (format) {
    case FileCheck::Format::jpeg:
        preview = findInJpeg(reader, limits);
        break;
    case FileCheck::Format::tiff:
        preview = findInTiff(reader, limits);
        break;
    case FileCheck::Format::isoMedia:
        preview = findInIsoMedia(reader, limits);
        break;
    case FileCheck::Format::raf:
        preview = findInRaf(reader, limits);
        break;
    }
    // Set from the reader after every format, replacing whatever the finder left there.
    preview.budgetExhausted = reader.exhausted();
    return preview;
}

} // namespace

Preview find(std::span<const std::uint8_t> bytes, FileCheck::Format format, const Limits& limits) {
    Reader reader(bytes, budgetOf(limits));
    return search(reader, format, limits);
}

Preview findInFile(int fd, FileCheck::Format format, const Limits& limits) {
    struct stat status {};
    // A failed fstat(), a file that is not regular, or a negative size gives Source::none.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        return {};
    }
    Reader reader(fd, static_cast<std::uint64_t>(status.st_size), budgetOf(limits));
    return search(reader, format, limits);
}

} // namespace EmbeddedPreview
