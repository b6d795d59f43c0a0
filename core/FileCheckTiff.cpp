#include "core/FileCheckFormats.h"

#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace FileCheck::Formats {
namespace {

constexpr std::array<std::uint16_t, 4> tiffHeaderValues{42, 0x4F52, 0x5352, 0x0055};
constexpr std::array<std::uint16_t, 7> interestingTags{273, 279, 324, 325, 513, 514, 330};
constexpr std::uint16_t subIFDsTag = 330;
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 3> extentTagPairs{
    {{273, 279}, {324, 325}, {513, 514}}};

// The values of one 12-byte IFD entry, or nothing when they cannot be read
// or would take the check past its budget of values, which they are charged to.
std::optional<std::vector<std::uint64_t>> entryValues(Bytes bytes, std::uint64_t entry, ByteOrder order,
                                                      std::uint64_t& budget) {
    auto type = readUInt16(bytes, entry + 2, order);
    auto count = readUInt32(bytes, entry + 4, order);
    if (!type || !count) {
        return std::nullopt;
    }
    if (*count > maxEntryValueCount || *count > budget) {
        return std::nullopt;
    }
    budget -= *count;
    std::uint64_t size = 0;
    if (*type == 3) {
        size = 2;
    } else if (*type == 4 || *type == 13) {
        size = 4;
    } else {
        return std::vector<std::uint64_t>{};
    }
    const std::uint64_t total = std::uint64_t{*count} * size;
    std::uint64_t start = entry + 8;
    if (total > 4) {
        auto pointer = readUInt32(bytes, entry + 8, order);
        if (!pointer) {
            return std::nullopt;
        }
        start = *pointer;
    }
    if (start + total > bytes.size()) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> values;
    values.reserve(*count);
    for (std::uint64_t i = 0; i < *count; ++i) {
        if (size == 2) {
            values.push_back(*readUInt16(bytes, start + i * 2, order));
        } else {
            values.push_back(*readUInt32(bytes, start + i * 4, order));
        }
    }
    return values;
}

// Pushes an IFD offset onto the stack of offsets still to visit. One entry
// may list a million sub-IFDs and an IFD may hold thousands of entries, so
// the stack is cut back to what the walk can still reach once it grows long:
// taking a zero, an offset already visited or a lower copy of an offset that
// also lies higher up changes nothing, and once the topmost
// (maxVisitedIFDs - visited) distinct new offsets have been taken the walk is
// at its limit, so nothing below them is ever read.
void pushIFD(std::vector<std::uint64_t>& stack, std::uint64_t offset,
             const std::set<std::uint64_t>& visited) {
    constexpr std::size_t stackLimit = 4096;
    stack.push_back(offset);
    if (stack.size() <= stackLimit) {
        return;
    }
    const std::size_t reachable = static_cast<std::size_t>(maxVisitedIFDs) - visited.size();
    std::vector<std::uint64_t> kept; // topmost first
    for (auto it = stack.rbegin(); it != stack.rend() && kept.size() < reachable; ++it) {
        if (*it != 0 && !visited.contains(*it) && std::find(kept.begin(), kept.end(), *it) == kept.end()) {
            kept.push_back(*it);
        }
    }
    stack.assign(kept.rbegin(), kept.rend());
}

} // namespace

bool checkTiff(Bytes bytes) {
    const std::uint64_t n = bytes.size();
    if (n < 8) {
        return false;
    }
    ByteOrder order;
    if (bytes[0] == 0x4D && bytes[1] == 0x4D) {
        order = ByteOrder::big;
    } else if (bytes[0] == 0x49 && bytes[1] == 0x49) {
        order = ByteOrder::little;
    } else {
        return false;
    }
    auto header = readUInt16(bytes, 2, order);
    if (!header ||
        std::find(tiffHeaderValues.begin(), tiffHeaderValues.end(), *header) == tiffHeaderValues.end()) {
        return false;
    }
    auto first = readUInt32(bytes, 4, order);
    if (!first) {
        return false;
    }

    std::vector<std::uint64_t> stack{*first};
    std::set<std::uint64_t> visited;
    std::uint64_t required = 0;
    std::uint64_t budget = maxValuesRead;

    while (!stack.empty()) {
        const std::uint64_t offset = stack.back();
        stack.pop_back();
        if (visited.size() >= static_cast<std::size_t>(maxVisitedIFDs)) {
            break;
        }
        if (offset == 0 || !visited.insert(offset).second) {
            continue;
        }
        auto count = readUInt16(bytes, offset, order);
        if (!count) {
            return false;
        }
        const std::uint64_t end = offset + 2 + 12 * std::uint64_t{*count};
        if (end + 4 > n) {
            return false;
        }
        std::map<std::uint16_t, std::vector<std::uint64_t>> tagValues;
        for (std::uint64_t k = 0; k < *count; ++k) {
            const std::uint64_t entry = offset + 2 + 12 * k;
            auto tag = readUInt16(bytes, entry, order);
            if (!tag) {
                return false;
            }
            if (std::find(interestingTags.begin(), interestingTags.end(), *tag) == interestingTags.end()) {
                continue;
            }
            auto values = entryValues(bytes, entry, order, budget);
            if (!values) {
                return false;
            }
            if (*tag == subIFDsTag) {
                for (std::uint64_t subIFD : *values) {
                    pushIFD(stack, subIFD, visited);
                }
            } else {
                tagValues[*tag] = std::move(*values);
            }
        }
        for (const auto& [offsetsTag, lengthsTag] : extentTagPairs) {
            auto offsets = tagValues.find(offsetsTag);
            auto lengths = tagValues.find(lengthsTag);
            if (offsets == tagValues.end() || lengths == tagValues.end() || offsets->second.empty()) {
                continue;
            }
            const std::size_t pairs = std::min(offsets->second.size(), lengths->second.size());
            for (std::size_t i = 0; i < pairs; ++i) {
                required = std::max(required, offsets->second[i] + lengths->second[i]);
            }
        }
        auto next = readUInt32(bytes, end, order);
        if (!next) {
            return false;
        }
        pushIFD(stack, *next, visited);
    }
    return !visited.empty() && n >= required;
}

} // namespace FileCheck::Formats
