#include "core/FileCheck.h"

#include "core/MappedFile.h"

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

// Where the entropy-coded data of the main image begins: just after the
// header of its first scan, found by walking the marker segments from the
// start. Only segment headers are read; the large Exif (with its thumbnail,
// itself a whole JPEG) and MPF segments are stepped over by their lengths.
// Nothing when the walk leaves the bytes or meets something that is not a
// marker, as in a file cut before its image data.
std::optional<std::size_t> jpegScanStart(Bytes bytes) {
    constexpr std::uint8_t startOfScan = 0xDA;
    const std::size_t n = bytes.size();
    std::size_t offset = 2; // after start-of-image
    for (;;) {
        if (offset >= n || bytes[offset] != 0xFF) {
            return std::nullopt;
        }
        // Any number of fill bytes may stand before a marker.
        while (offset < n && bytes[offset] == 0xFF) {
            ++offset;
        }
        if (offset >= n) {
            return std::nullopt;
        }
        const std::uint8_t marker = bytes[offset++];
        if (marker == 0x00) {
            return std::nullopt;
        }
        // Markers without a length: TEM, RST0-7, a stray start-of-image.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            continue;
        }
        if (marker == 0xD9) {
            return std::nullopt; // end of image before any scan
        }
        auto length = readUInt16(bytes, offset, ByteOrder::big);
        if (!length || *length < 2) {
            return std::nullopt;
        }
        offset += *length;
        if (offset > n) {
            return std::nullopt;
        }
        if (marker == startOfScan) {
            return offset;
        }
    }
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
    if (end < 2 || bytes[end - 2] != 0xFF || bytes[end - 1] != 0xD9) {
        return false;
    }
    // The end marker must be the main image's, not that of the thumbnail
    // inside its Exif segment: it lies after the start of the main scan.
    std::optional<std::size_t> scanStart = jpegScanStart(bytes);
    return scanStart && end - 2 >= *scanStart;
}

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

// The header of one box at `offset` that must end by `limit`: its type and
// where its content starts and ends. Nothing when it does not fit.
struct Box {
    std::uint64_t contentStart;
    std::uint64_t end;
};

std::optional<Box> readBox(Bytes bytes, std::uint64_t offset, std::uint64_t limit) {
    if (offset + 8 > limit) {
        return std::nullopt;
    }
    std::uint64_t size = *readUInt32(bytes, offset, ByteOrder::big);
    std::uint64_t header = 8;
    if (size == 1) {
        if (offset + 16 > limit) {
            return std::nullopt;
        }
        std::uint64_t large = std::uint64_t{*readUInt32(bytes, offset + 8, ByteOrder::big)} << 32 |
                              *readUInt32(bytes, offset + 12, ByteOrder::big);
        auto signedSize = static_cast<std::int64_t>(large);
        if (signedSize < 16) {
            return std::nullopt;
        }
        size = static_cast<std::uint64_t>(signedSize);
        header = 16;
    } else if (size == 0) {
        return Box{offset + header, limit}; // the box runs to the end
    } else if (size < 8) {
        return std::nullopt;
    }
    // offset < limit <= 2^63 and size < 2^63: the sum cannot wrap.
    return Box{offset + header, offset + size};
}

// An unsigned number of 0, 4 or 8 bytes, as the item location box sizes them.
std::optional<std::uint64_t> readSized(Bytes bytes, std::uint64_t offset, unsigned size) {
    if (size == 0) {
        return 0;
    }
    auto high = readUInt32(bytes, offset, ByteOrder::big);
    if (!high) {
        return std::nullopt;
    }
    if (size == 4) {
        return *high;
    }
    auto low = readUInt32(bytes, offset + 4, ByteOrder::big);
    if (!low) {
        return std::nullopt;
    }
    return std::uint64_t{*high} << 32 | *low;
}

// The item location box ("iloc") between start and end: true when every
// extent that lies in the file itself ends within its n bytes; `any` is set
// when it locates any data at all. False when it cannot be read.
bool ilocExtentsInside(Bytes bytes, std::uint64_t start, std::uint64_t end, std::uint64_t n, bool& any) {
    if (start + 8 > end) {
        return false;
    }
    const std::uint8_t version = bytes[start];
    if (version > 2) {
        return false;
    }
    const unsigned offsetSize = bytes[start + 4] >> 4;
    const unsigned lengthSize = bytes[start + 4] & 0x0F;
    const unsigned baseOffsetSize = bytes[start + 5] >> 4;
    const unsigned indexSize = version >= 1 ? bytes[start + 5] & 0x0F : 0;
    for (unsigned size : {offsetSize, lengthSize, baseOffsetSize, indexSize}) {
        if (size != 0 && size != 4 && size != 8) {
            return false;
        }
    }
    std::uint64_t p = start + 6;
    std::uint64_t items = 0;
    if (version < 2) {
        items = *readUInt16(bytes, p, ByteOrder::big);
        p += 2;
    } else {
        auto count = readUInt32(bytes, p, ByteOrder::big);
        if (!count) {
            return false;
        }
        items = *count;
        p += 4;
    }
    // Each item takes at least a few bytes of the box, so a count larger
    // than the box holds fails on the bounds below, never loops for long.
    for (std::uint64_t i = 0; i < items; ++i) {
        p += version < 2 ? 2 : 4; // item ID
        unsigned constructionMethod = 0;
        if (version >= 1) {
            auto method = readUInt16(bytes, p, ByteOrder::big);
            if (!method) {
                return false;
            }
            constructionMethod = *method & 0x0F;
            p += 2;
        }
        p += 2; // data reference index
        auto baseOffset = readSized(bytes, p, baseOffsetSize);
        p += baseOffsetSize;
        auto extents = readUInt16(bytes, p, ByteOrder::big);
        p += 2;
        if (!baseOffset || !extents || p > end) {
            return false;
        }
        // Extents of no bytes at all are all alike: one stands for them.
        const bool empty = indexSize + offsetSize + lengthSize == 0;
        const std::uint64_t extentCount = empty ? std::min<std::uint64_t>(*extents, 1) : *extents;
        for (std::uint64_t e = 0; e < extentCount; ++e) {
            p += indexSize;
            auto offset = readSized(bytes, p, offsetSize);
            p += offsetSize;
            auto length = readSized(bytes, p, lengthSize);
            p += lengthSize;
            if (!offset || !length || p > end) {
                return false;
            }
            any = true;
            if (constructionMethod != 0) {
                continue; // in the item data box, inside the whole meta box, or in another item
            }
            const std::uint64_t first = *baseOffset + *offset;
            if (first < *baseOffset || first > n || *length > n - first) {
                return false;
            }
        }
    }
    return true;
}

bool checkISOMedia(Bytes bytes) {
    const std::uint64_t n = bytes.size();
    if (n < 12 || !hasText(bytes, 4, "ftyp")) {
        return false;
    }
    bool mediaData = false;
    bool locatedData = false;
    std::uint64_t offset = 0;
    while (offset < n) {
        std::optional<Box> box = readBox(bytes, offset, n);
        if (!box) {
            return false;
        }
        if (hasText(bytes, offset + 4, "mdat")) {
            mediaData = true;
        }
        if (hasText(bytes, offset + 4, "meta") && box->end <= n) {
            // A full box: version and flags, then its children.
            std::uint64_t child = box->contentStart + 4;
            while (child < box->end) {
                std::optional<Box> inner = readBox(bytes, child, box->end);
                if (!inner || inner->end > box->end) {
                    return false;
                }
                if (hasText(bytes, child + 4, "iloc") &&
                    !ilocExtentsInside(bytes, inner->contentStart, inner->end, n, locatedData)) {
                    return false;
                }
                child = inner->end;
            }
        }
        offset = box->end;
    }
    // offset passes n when the last box was cut. A file cut after its
    // headers has no image data at all.
    return offset == n && (mediaData || locatedData);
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
