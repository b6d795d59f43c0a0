#include "FileCheck.h"

#include "MappedFile.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace FileCheck {
namespace {

using Bytes = std::span<const std::uint8_t>;

enum class ByteOrder { big, little };

// The extension tables, built once on first use; the initialisation of a
// function-local constant is thread-safe, and nothing writes them later.
struct Tables {
    std::unordered_set<std::string> jpegExtensions{"jpg", "jpeg"};
    std::unordered_map<std::string, Format> rawExtensions{
        {"nef", Format::tiff},      {"nrw", Format::tiff},      {"cr2", Format::tiff},
        {"arw", Format::tiff},      {"srf", Format::tiff},      {"sr2", Format::tiff},
        {"dng", Format::tiff},      {"orf", Format::tiff},      {"rw2", Format::tiff},
        {"pef", Format::tiff},      {"srw", Format::tiff},      {"3fr", Format::tiff},
        {"erf", Format::tiff},      {"iiq", Format::tiff},      {"rwl", Format::tiff},
        {"tif", Format::tiff},      {"tiff", Format::tiff},     {"cr3", Format::isoMedia},
        {"heic", Format::isoMedia}, {"heif", Format::isoMedia}, {"hif", Format::isoMedia},
        {"raf", Format::raf},
    };
};

const Tables& tables() {
    static const Tables shared;
    return shared;
}

constexpr std::array<std::uint16_t, 4> tiffHeaderValues{42, 0x4F52, 0x5352, 0x0055};
constexpr std::array<std::uint16_t, 7> interestingTags{273, 279, 324, 325, 513, 514, 330};
constexpr std::uint16_t subIFDsTag = 330;
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 3> extentTagPairs{
    {{273, 279}, {324, 325}, {513, 514}}};
constexpr std::array<std::uint64_t, 3> rafPointerOffsets{84, 92, 100};
constexpr std::size_t rafHeaderLength = 108;

std::optional<std::uint16_t> readUInt16(Bytes bytes, std::uint64_t offset, ByteOrder order) {
    if (offset + 2 > bytes.size()) {
        return std::nullopt;
    }
    std::uint16_t first = bytes[offset];
    std::uint16_t second = bytes[offset + 1];
    return order == ByteOrder::big ? static_cast<std::uint16_t>(first << 8 | second)
                                   : static_cast<std::uint16_t>(first | second << 8);
}

std::optional<std::uint32_t> readUInt32(Bytes bytes, std::uint64_t offset, ByteOrder order) {
    auto first = readUInt16(bytes, offset, order);
    auto second = readUInt16(bytes, offset + 2, order);
    if (!first || !second) {
        return std::nullopt;
    }
    return order == ByteOrder::big ? std::uint32_t{*first} << 16 | *second
                                   : *first | std::uint32_t{*second} << 16;
}

// Compares raw bytes with an ASCII literal; equal to decoding them as UTF-8
// first, since a replacement character never equals ASCII.
bool hasText(Bytes bytes, std::uint64_t offset, std::string_view text) {
    if (offset + text.size() > bytes.size()) {
        return false;
    }
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool checkJPEG(Bytes bytes) {
    const std::size_t n = bytes.size();
    if (n < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
        return false;
    }
    // Cameras and some writers pad the end with zero bytes.
    std::size_t end = n;
    while (end > 0 && bytes[end - 1] == 0x00) {
        --end;
    }
    return end >= 2 && bytes[end - 2] == 0xFF && bytes[end - 1] == 0xD9;
}

// The values of one 12-byte IFD entry, or nothing when they cannot be read.
std::optional<std::vector<std::uint64_t>> entryValues(Bytes bytes, std::uint64_t entry, ByteOrder order) {
    auto type = readUInt16(bytes, entry + 2, order);
    auto count = readUInt32(bytes, entry + 4, order);
    if (!type || !count) {
        return std::nullopt;
    }
    if (*count > maxEntryValueCount) {
        return std::nullopt;
    }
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

bool checkTIFF(Bytes bytes) {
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
            auto values = entryValues(bytes, entry, order);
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

bool checkISOMedia(Bytes bytes) {
    const std::uint64_t n = bytes.size();
    if (n < 12 || !hasText(bytes, 4, "ftyp")) {
        return false;
    }
    std::uint64_t offset = 0;
    while (offset < n) {
        if (offset + 4 > n) {
            return false;
        }
        std::uint64_t size = *readUInt32(bytes, offset, ByteOrder::big);
        if (size == 1) {
            if (offset + 16 > n) {
                return false;
            }
            std::uint64_t large = std::uint64_t{*readUInt32(bytes, offset + 8, ByteOrder::big)} << 32 |
                                  *readUInt32(bytes, offset + 12, ByteOrder::big);
            auto signedSize = static_cast<std::int64_t>(large);
            if (signedSize < 8) {
                return false;
            }
            size = static_cast<std::uint64_t>(signedSize);
        } else if (size == 0) {
            return true; // the last box runs to the end of the file
        } else if (size < 8) {
            return false;
        }
        // offset < n <= 2^63 and size < 2^63: the sum cannot wrap.
        offset += size;
    }
    return offset == n;
}

bool checkRAF(Bytes bytes) {
    const std::uint64_t n = bytes.size();
    if (n < rafHeaderLength || !hasText(bytes, 0, "FUJIFILM")) {
        return false;
    }
    for (std::uint64_t p : rafPointerOffsets) {
        std::uint64_t offset = *readUInt32(bytes, p, ByteOrder::big);
        std::uint64_t length = *readUInt32(bytes, p + 4, ByteOrder::big);
        if (offset + length > n) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<Format> formatForName(std::string_view name, bool acceptRAW) {
    if (name.empty() || name.size() > maxNameBytes) {
        return std::nullopt;
    }
    // Hidden names, and the store's own temporary files with them.
    if (name.front() == '.') {
        return std::nullopt;
    }
    if (name.find_first_of("/:") != std::string_view::npos) {
        return std::nullopt;
    }
    // In UTF-8 a control character is always a single byte below 0x80.
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return std::nullopt;
        }
    }
    std::string extension;
    if (auto dot = name.rfind('.'); dot != std::string_view::npos) {
        extension = name.substr(dot + 1);
    }
    // Every extension in the tables is ASCII, so ASCII lower-casing decides.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });

    const Tables& shared = tables();
    if (shared.jpegExtensions.contains(extension)) {
        return Format::jpeg;
    }
    if (acceptRAW) {
        if (auto found = shared.rawExtensions.find(extension); found != shared.rawExtensions.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

bool verify(std::span<const std::uint8_t> bytes, Format format) {
    switch (format) {
    case Format::jpeg:
        return checkJPEG(bytes);
    case Format::tiff:
        return checkTIFF(bytes);
    case Format::isoMedia:
        return checkISOMedia(bytes);
    case Format::raf:
        return checkRAF(bytes);
    }
    return false;
}

bool verifyFile(const std::filesystem::path& path, Format format) {
    auto mapped = MappedFile::open(path);
    return mapped && verify(mapped->bytes(), format);
}

} // namespace FileCheck
