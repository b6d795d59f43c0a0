#pragma once

#include "core/FileCheck.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The content checks of FileCheck::verify, one per format, and the byte
// readers they share. Every read is checked against the end of the bytes.
namespace FileCheck::Formats {

using Bytes = std::span<const std::uint8_t>;

enum class ByteOrder { big, little };

inline std::optional<std::uint16_t> readUInt16(Bytes bytes, std::uint64_t offset, ByteOrder order) {
    if (offset + 2 > bytes.size()) {
        return std::nullopt;
    }
    std::uint16_t first = bytes[offset];
    std::uint16_t second = bytes[offset + 1];
    return order == ByteOrder::big ? static_cast<std::uint16_t>(first << 8 | second)
                                   : static_cast<std::uint16_t>(first | second << 8);
}

inline std::optional<std::uint32_t> readUInt32(Bytes bytes, std::uint64_t offset, ByteOrder order) {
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
inline bool hasText(Bytes bytes, std::uint64_t offset, std::string_view text) {
    if (offset + text.size() > bytes.size()) {
        return false;
    }
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// A JPEG whose end marker is its main image's (FileCheckJpeg.cpp).
bool checkJpeg(Bytes bytes);
// A TIFF-based file whose strips, tiles and JPEG previews all end within it (FileCheckTiff.cpp).
bool checkTiff(Bytes bytes);
// An ISO base media file (HEIF, CR3) whose boxes tile it and whose item extents lie within it
// (FileCheckIsoMedia.cpp).
bool checkIsoMedia(Bytes bytes);

} // namespace FileCheck::Formats
