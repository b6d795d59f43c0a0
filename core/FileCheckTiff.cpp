#include "core/FileCheckFormats.h"
#include "core/PhotoTiff.h"
#include "core/PhotoTiffDirectories.h"

#include <array>
#include <map>
#include <utility>
#include <vector>

namespace FileCheck::Formats {
namespace {

using Photo::Tiff;

constexpr std::array<std::uint16_t, 7> interestingTags{273, 279, 324, 325, 513, 514, 330};
constexpr std::uint16_t subIFDsTag = 330;
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 3> extentTagPairs{
    {{273, 279}, {324, 325}, {513, 514}}};

// All values of an entry, or nothing when they cannot be read or would take
// the check past its budget of values, which they are charged to. Types
// other than SHORT, LONG and IFD have none that matter here.
std::optional<std::vector<std::uint64_t>> entryValues(Tiff& tiff, const Tiff::Entry& entry,
                                                      std::uint64_t& budget) {
    if (entry.count > maxEntryValueCount || entry.count > budget) {
        return std::nullopt;
    }
    budget -= entry.count;
    auto place = tiff.values(entry);
    return place ? tiff.allValues(*place) : std::nullopt;
}

// The end of the furthest strip, tile or JPEG preview the directory's
// entries name, with the values of each extent tag.
std::uint64_t furthestExtent(const std::map<std::uint16_t, std::vector<std::uint64_t>>& tagValues) {
    std::uint64_t furthest = 0;
    for (const auto& [offsetsTag, lengthsTag] : extentTagPairs) {
        auto offsets = tagValues.find(offsetsTag);
        auto lengths = tagValues.find(lengthsTag);
        if (offsets == tagValues.end() || lengths == tagValues.end() || offsets->second.empty()) {
            continue;
        }
        const std::size_t pairs = std::min(offsets->second.size(), lengths->second.size());
        for (std::size_t i = 0; i < pairs; ++i) {
            furthest = std::max(furthest, offsets->second[i] + lengths->second[i]);
        }
    }
    return furthest;
}

} // namespace

// Every directory reachable through the chain of next directories and the
// SubIFDs, all of each SubIFDs entry, must lie whole within the file, and so
// must every extent they name. The next directory is visited before the
// SubIFDs, the last listed first.
bool checkTiff(Photo::Reader& reader) {
    auto tiff = Tiff::at(reader, 0);
    if (!tiff) {
        return false;
    }
    Photo::TiffDirectories walk(tiff->firstIFD(), maxVisitedIFDs);
    std::uint64_t required = 0;
    std::uint64_t budget = maxValuesRead;
    while (auto place = walk.next()) {
        const std::uint64_t offset = place->offset;
        auto count = tiff->entryCount(offset);
        if (!count || !Photo::inside(offset, Tiff::directorySize(*count), reader.size())) {
            return false;
        }
        std::map<std::uint16_t, std::vector<std::uint64_t>> tagValues;
        for (std::uint64_t k = 0; k < *count; ++k) {
            auto entry = tiff->entry(offset, k);
            if (!entry) {
                return false;
            }
            if (std::find(interestingTags.begin(), interestingTags.end(), entry->tag) ==
                interestingTags.end()) {
                continue;
            }
            auto values = entryValues(*tiff, *entry, budget);
            if (!values) {
                return false;
            }
            if (entry->tag == subIFDsTag) {
                for (std::uint64_t subIFD : *values) {
                    walk.push(subIFD);
                }
            } else {
                tagValues[entry->tag] = std::move(*values);
            }
        }
        required = std::max(required, furthestExtent(tagValues));
        auto next = tiff->next(offset, *count);
        if (!next) {
            return false;
        }
        walk.push(*next);
    }
    return walk.anyVisited() && reader.size() >= required;
}

} // namespace FileCheck::Formats
