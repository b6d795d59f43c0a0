#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

// The directories a walk of a TIFF structure still has to visit: a stack of
// offsets, each with the depth of SubIFDs it lies at, of which each offset is
// visited once and at most `limit` in all. The walker decides what it pushes
// and in which order (the chain of next directories, SubIFDs); zero offsets
// are taken and skipped. Its memory stays bounded however many offsets a
// file lists.
namespace Photo {

class TiffDirectories {
public:
    struct Place {
        std::uint64_t offset;
        int depth;
    };

    TiffDirectories(std::uint64_t first, int limit);

    // The next directory to visit, now counted as visited; nothing once the
    // stack is empty or `limit` directories have been visited.
    std::optional<Place> next();
    void push(std::uint64_t offset, int depth = 0);
    bool anyVisited() const { return !visited.empty(); }

private:
    std::vector<Place> stack;
    std::set<std::uint64_t> visited;
    std::size_t limit;
};

} // namespace Photo
