#include "core/EmbeddedPreviewTiff.h"

#include <set>

namespace EmbeddedPreview::Search {
namespace {

void addDirectoryCandidates(Reader& reader, const Tiff& tiff, const Tiff::Directory& directory,
                            std::vector<Candidate>& candidates) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
    if (directory.jpegOffset && directory.jpegLength) {
        places.emplace_back(*directory.jpegOffset, *directory.jpegLength);
    }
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
    for (const auto& [offset, length] : places) {
        if (auto candidate = jpegCandidate(reader, tiff.absolute(offset), length)) {
            candidates.push_back(*candidate);
        }
    }
}

} // namespace

Preview findInTiff(Reader& reader, const Limits& limits) {
    auto tiff = Tiff::at(reader, 0);
    if (!tiff) {
        return {};
    }
    std::vector<Candidate> candidates;
    int orientation = 1;
    // Directories still to visit, with their depth below the IFD0 chain.
    std::vector<std::pair<std::uint64_t, int>> stack{{tiff->firstIFD(), 0}};
    std::set<std::uint64_t> visited;
    bool first = true;
    while (!stack.empty() && visited.size() < static_cast<std::size_t>(limits.directories)) {
        const auto [offset, depth] = stack.back();
        stack.pop_back();
        if (offset == 0 || !visited.insert(offset).second) {
            continue;
        }
        auto directory = tiff->directory(offset);
        if (!directory) {
            continue;
        }
        if (first) {
            orientation = validOrientation(directory->orientation);
            first = false;
        }
        addDirectoryCandidates(reader, *tiff, *directory, candidates);
        // The next directory of the chain first, then the SubIFDs on top of it.
        stack.emplace_back(directory->next, depth);
        if (depth < limits.depth) {
            for (auto sub = directory->subIFDs.rbegin(); sub != directory->subIFDs.rend(); ++sub) {
                stack.emplace_back(*sub, depth + 1);
            }
        }
    }
    auto chosen = choose(candidates, limits);
    return chosen ? embedded(*chosen, orientation) : Preview{};
}

} // namespace EmbeddedPreview::Search
