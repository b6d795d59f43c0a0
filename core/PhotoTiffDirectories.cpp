#include "core/PhotoTiffDirectories.h"

#include <algorithm>

namespace Photo {

TiffDirectories::TiffDirectories(std::uint64_t first, int limit)
    : stack{{first, 0}}
    , limit(static_cast<std::size_t>(limit)) {}

std::optional<TiffDirectories::Place> TiffDirectories::next() {
    while (!stack.empty() && visited.size() < limit) {
        const Place place = stack.back();
        stack.pop_back();
        if (place.offset == 0 || !visited.insert(place.offset).second) {
            continue;
        }
        return place;
    }
    return std::nullopt;
}

// One entry may list a million sub-IFDs and a directory may hold thousands of
// entries, so the stack is cut back to what the walk can still reach once it
// grows long: taking a zero, an offset already visited or a lower copy of an
// offset that also lies higher up changes nothing, and once the topmost
// (limit - visited) distinct new offsets have been taken the walk is at its
// limit, so nothing below them is ever read.
void TiffDirectories::push(std::uint64_t offset, int depth) {
    constexpr std::size_t stackLimit = 4096;
    stack.push_back({offset, depth});
    if (stack.size() <= stackLimit) {
        return;
    }
    const std::size_t reachable = limit - std::min(limit, visited.size());
    std::vector<Place> kept; // topmost first
    for (auto it = stack.rbegin(); it != stack.rend() && kept.size() < reachable; ++it) {
        if (it->offset != 0 && !visited.contains(it->offset) &&
            std::none_of(kept.begin(), kept.end(), [&](const Place& p) { return p.offset == it->offset; })) {
            kept.push_back(*it);
        }
    }
    stack.assign(kept.rbegin(), kept.rend());
}

} // namespace Photo
