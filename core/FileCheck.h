#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

// Decides which uploads are taken (by name, before any data flows) and
// whether a received file arrived whole (by content, afterwards).
// Pure functions, safe from any thread.
namespace FileCheck {

enum class Format { jpeg, tiff, isoMedia, raf };

// The format a camera photo of this name has, or nothing when the name is not
// accepted. Raw, TIFF and HEIF names count only when acceptRAW is on. Pass the
// last path component, not a path.
std::optional<Format> formatForName(std::string_view name, bool acceptRAW);

// True when the bytes carry the format's signature and nothing that the
// file's own structure points to lies beyond their end. Reads only headers.
bool verify(std::span<const std::uint8_t> bytes, Format format);

// verify() of the file at the path, memory-mapped so that only the pages the
// check touches are read. False when the file cannot be opened or mapped.
bool verifyFile(const std::filesystem::path& path, Format format);

// The named bounds of the checks.
inline constexpr int maxVisitedIFDs = 64;
inline constexpr std::uint32_t maxEntryValueCount = 1'000'000;
// Values one TIFF check reads in all, far above any real raw file's.
inline constexpr std::uint64_t maxValuesRead = 4'000'000;
inline constexpr std::size_t maxNameBytes = 200;

} // namespace FileCheck
