#include "core/FileCheck.h"

#include "core/FileCheckFormats.h"
#include "core/MappedFile.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace FileCheck {
namespace {

using namespace Formats;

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
    Photo::Reader reader(bytes);
    switch (format) {
    case Format::jpeg:
        return checkJpeg(reader);
    case Format::tiff:
        return checkTiff(reader);
    case Format::isoMedia:
        return checkIsoMedia(reader);
    case Format::raf:
        return checkRaf(reader);
    }
    return false;
}

bool verifyFile(const std::filesystem::path& path, Format format) {
    auto mapped = MappedFile::open(path);
    return mapped && verify(mapped->bytes(), format);
}

} // namespace FileCheck
