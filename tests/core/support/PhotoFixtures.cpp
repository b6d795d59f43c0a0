/*
 * Makes photo files for tests, some through external encoders and some from bytes laid out by
 * hand. makeJpeg, makeTiff, makeHeic and makeCameraLayoutTiff shell out to convert or heif-enc,
 * using ScratchFile for intermediate files that disappear on every return path.
 * makeCameraLayoutTiff and makeJpegWithExifThumbnail build their own container bytes with
 * tiffBytes and the putUInt helpers, then let ImageMagick confirm or supply the contents. The box
 * and RAF helpers write structure only and leave every payload zeroed for the caller.
 */
#include "PhotoFixtures.h"

#include "Command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace PhotoFixtures {
namespace {

constexpr int pictureWidth = 64;
constexpr int pictureHeight = 48;
constexpr int samplesPerPixel = 3;
constexpr int stripRows = 16;
constexpr int tileSide = 16;

// A different picture for each page, all in RGB.
std::string pictureSource(int page) {
    // Pages past the third reuse the gradients in turn: page 3 is red-blue again.
    static constexpr const char* gradients[] = {"red-blue", "green-yellow", "navy-orange"};
    return "-size " + std::to_string(pictureWidth) + "x" + std::to_string(pictureHeight) +
           " gradient:" + gradients[page % 3];
}

std::string quoted(const std::filesystem::path& file) {
    return shellQuote(file.string());
}

// Removes its file when it goes out of scope, ignoring errors so the destructor never throws and a
// file that was never made is no problem.
struct ScratchFile {
    std::filesystem::path path;
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

Bytes cameraLayout(const Bytes& pixels, TiffLayout layout) {
    using namespace TiffType;
    const std::uint32_t rowBytes = pictureWidth * samplesPerPixel;
    const bool tiled = layout == TiffLayout::tiles;
    // For strips this gives 48 / 16 = 3 pieces of 16 rows × 192 bytes = 3072 bytes each; for
    // tiles, 4 × 3 = 12 pieces of 16 × 16 × 3 = 768 bytes; both add up to the 9216 bytes of 64 ×
    // 48 RGB.
    const std::uint32_t pieceCount =
        tiled ? (pictureWidth / tileSide) * (pictureHeight / tileSide) : pictureHeight / stripRows;
    const std::uint32_t pieceBytes = tiled ? tileSide * tileSide * samplesPerPixel : stripRows * rowBytes;

    const std::uint32_t entryCount = tiled ? 11 : 10;
    // The directory starts at 8, after the header, and takes 2 bytes of count, 12 per entry and 4
    // of next offset. The three bits-per-sample SHORTs follow it, then the offset and count
    // arrays, then the data. Strips: bitsAt 134, offsetsAt 140, countsAt 152, dataAt 164, file
    // 9380 bytes. Tiles: 146, 152, 200, 248 and 9464 bytes.
    const std::uint32_t bitsAt = 8 + 2 + 12 * entryCount + 4;
    const std::uint32_t offsetsAt = bitsAt + 6;
    const std::uint32_t countsAt = offsetsAt + 4 * pieceCount;
    const std::uint32_t dataAt = countsAt + 4 * pieceCount;

    std::vector<TiffEntry> entries{
        {256, shortType, 1, pictureWidth},
        {257, shortType, 1, pictureHeight},
        {258, shortType, 3, bitsAt},
        {259, shortType, 1, 1}, // no compression
        {262, shortType, 1, 2}, // RGB
    };
    // The entries are listed in ascending tag order, which is why 273 comes before 277 in the
    // strip layout.
    if (tiled) {
        entries.insert(entries.end(), {{277, shortType, 1, samplesPerPixel},
                                       {284, shortType, 1, 1},
                                       {322, shortType, 1, tileSide},
                                       {323, shortType, 1, tileSide},
                                       {324, longType, pieceCount, offsetsAt},
                                       {325, longType, pieceCount, countsAt}});
    } else {
        entries.insert(entries.end(), {{273, longType, pieceCount, offsetsAt},
                                       {277, shortType, 1, samplesPerPixel},
                                       {278, shortType, 1, stripRows},
                                       {279, longType, pieceCount, countsAt},
                                       {284, shortType, 1, 1}});
    }
    Bytes bytes = tiffBytes(dataAt + pieceCount * pieceBytes, 8, {{8, entries}});
    for (int i = 0; i < 3; ++i) {
        // The bits-per-sample entry has count 3, so its values live at bitsAt, which tiffBytes
        // only points to; they are written here.
        putUInt16(bytes, bitsAt + 2 * i, 8, ByteOrder::little);
    }
    for (std::uint32_t i = 0; i < pieceCount; ++i) {
        putUInt32(bytes, offsetsAt + 4 * i, dataAt + i * pieceBytes, ByteOrder::little);
        putUInt32(bytes, countsAt + 4 * i, pieceBytes, ByteOrder::little);
    }
    auto out = bytes.begin() + dataAt;
    if (tiled) {
        const std::uint32_t tileRowBytes = tileSide * samplesPerPixel;
        for (int top = 0; top < pictureHeight; top += tileSide) {
            for (int left = 0; left < pictureWidth; left += tileSide) {
                // Each tile takes 16 rows of 48 bytes from the picture, starting at column left.
                // For the tile at top 16, left 32, the first row is read from byte 16 × 192 + 96 =
                // 3168.
                for (int row = top; row < top + tileSide; ++row) {
                    auto from = pixels.begin() + row * rowBytes + left * samplesPerPixel;
                    out = std::copy(from, from + tileRowBytes, out);
                }
            }
        }
    } else {
        // Strips of whole rows in order are exactly the picture's own byte order, so the pixels go
        // in unchanged.
        std::copy(pixels.begin(), pixels.end(), out);
    }
    return bytes;
}

} // namespace

Bytes readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened reads as no bytes.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after close, so a failure while flushing the last bytes also counts as
    // a failed write.
    out.close();
    if (!out) {
        ADD_FAILURE() << "could not write " << file;
        return false;
    }
    return true;
}

bool makeJpeg(const std::filesystem::path& file, std::uint64_t approximateBytes) {
    // Colour noise at the best quality takes about a byte per pixel; with
    // somewhat more pixels than bytes wanted, ImageMagick's search for the
    // quality that fits the extent lands just below it. The noise comes from
    // a fixed xorshift sequence, so every run encodes the same picture.
    const auto side =
        std::max(static_cast<long>(std::ceil(std::sqrt(static_cast<double>(approximateBytes) / 0.8))), 8L);
    Bytes noise(static_cast<std::size_t>(side * side * samplesPerPixel));
    std::uint32_t state = 2463534242u;
    for (std::uint8_t& sample : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Each sample is the top byte of a 32-bit xorshift step.
        sample = static_cast<std::uint8_t>(state >> 24);
    }
    ScratchFile pixels{file.string() + ".rgb"};
    const std::string size = std::to_string(side);
    return writeFile(pixels.path, noise) &&
           mustRun("/usr/bin/convert -size " + size + "x" + size + " -depth 8 rgb:" + quoted(pixels.path) +
                   " -type TrueColor -strip -define jpeg:extent=" + std::to_string(approximateBytes) +
                   " jpeg:" + quoted(file));
}

bool makeTiff(const std::filesystem::path& file, TiffLayout layout, int pages) {
    std::string sources;
    for (int page = 0; page < pages; ++page) {
        sources += pictureSource(page) + " ";
    }
    const std::string geometry =
        layout == TiffLayout::tiles
            ? "-define tiff:tile-geometry=" + std::to_string(tileSide) + "x" + std::to_string(tileSide)
            : "-define tiff:rows-per-strip=" + std::to_string(stripRows);
    return mustRun("/usr/bin/convert " + sources + "-type TrueColor -depth 8 -compress none " + geometry +
                   " tiff:" + quoted(file));
}

bool makeCameraLayoutTiff(const std::filesystem::path& file, TiffLayout layout) {
    ScratchFile pixels{file.string() + ".rgb"};
    ScratchFile decoded{file.string() + ".decoded.rgb"};
    // ImageMagick's raw RGB output of page 0's gradient is the pixel source, so the hand-laid file
    // and ImageMagick share one picture.
    if (!mustRun("/usr/bin/convert " + pictureSource(0) + " -depth 8 rgb:" + quoted(pixels.path))) {
        return false;
    }
    const Bytes rgb = readFile(pixels.path);
    // The picture must be exactly 64 × 48 × 3 = 9216 bytes, which cameraLayout indexes without
    // checks.
    if (rgb.size() != std::size_t{pictureWidth} * pictureHeight * samplesPerPixel) {
        ADD_FAILURE() << "ImageMagick gave " << rgb.size() << " bytes of RGB pixels";
        return false;
    }
    if (!writeFile(file, cameraLayout(rgb, layout)) ||
        !mustRun("/usr/bin/convert tiff:" + quoted(file) + " -depth 8 rgb:" + quoted(decoded.path))) {
        return false;
    }
    // Decoding the written file back through ImageMagick and comparing it byte for byte with the
    // source pixels proves that the hand-built offsets and counts are read as intended.
    if (readFile(decoded.path) != rgb) {
        ADD_FAILURE() << "libtiff does not read " << file << " as the picture it was made of";
        return false;
    }
    return true;
}

bool makeHeic(const std::filesystem::path& file) {
    ScratchFile picture{file.string() + ".png"};
    return mustRun("/usr/bin/convert " + pictureSource(0) + " png:" + quoted(picture.path)) &&
           mustRun("heif-enc -q 60 -t 32 -o " + quoted(file) + " " + quoted(picture.path));
}

bool makeJpegWithExifThumbnail(const std::filesystem::path& file, std::uint64_t approximateBytes,
                               std::uint64_t* thumbnailEnd) {
    using namespace TiffType;
    ScratchFile thumbnailFile{file.string() + ".thumbnail.jpg"};
    if (!makeJpeg(file, approximateBytes) || !makeJpeg(thumbnailFile.path, 2'000)) {
        return false;
    }
    const Bytes main = readFile(file);
    const Bytes thumbnail = readFile(thumbnailFile.path);
    // The Exif TIFF: IFD0 (orientation) at 8, IFD1 (the thumbnail's place) after it.
    const std::uint32_t ifd1 = 8 + 2 + 12 + 4;
    const std::uint32_t thumbnailAt = ifd1 + 2 + 2 * 12 + 4;
    // The two directories are chained through IFD0's next offset, 26. Tag 513 points at the
    // thumbnail and tag 514 gives its length; the thumbnail itself is appended after the 56 header
    // bytes.
    Bytes tiff = tiffBytes(thumbnailAt, 8,
                           {{8, {{274, shortType, 1, 1}}, ifd1},
                            {ifd1,
                             {{513, longType, 1, thumbnailAt},
                              {514, longType, 1, static_cast<std::uint32_t>(thumbnail.size())}}}},
                           ByteOrder::big);
    tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());

    const std::string exif("Exif\0\0", 6);
    // The segment length counts its own two bytes, the six Exif bytes and the TIFF, and must fit
    // the 16-bit field; a 1,900-byte thumbnail gives 2 + 6 + 1956 = 1964.
    const std::size_t segmentLength = 2 + exif.size() + tiff.size();
    if (main.size() < 2 || segmentLength > 0xFFFF) {
        ADD_FAILURE() << "no room for the thumbnail in one segment";
        return false;
    }
    // The main JPEG's first two bytes come first, then an FF E1 segment marker and a length
    // placeholder, so the Exif segment sits right after them.
    Bytes bytes{main[0], main[1], 0xFF, 0xE1, 0, 0};
    putUInt16(bytes, 4, static_cast<std::uint16_t>(segmentLength), ByteOrder::big);
    bytes.insert(bytes.end(), exif.begin(), exif.end());
    bytes.insert(bytes.end(), tiff.begin(), tiff.end());
    if (thumbnailEnd != nullptr) {
        *thumbnailEnd = bytes.size();
    }
    // The main JPEG resumes from byte 2, so its own first two bytes appear only once.
    bytes.insert(bytes.end(), main.begin() + 2, main.end());
    return writeFile(file, bytes);
}

void putUInt16(Bytes& bytes, std::size_t offset, std::uint16_t value, ByteOrder order) {
    const auto high = static_cast<std::uint8_t>(value >> 8);
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    // Big-endian puts the high byte first: 0x1234 becomes 12 34, little-endian 34 12. Writing
    // through at() throws std::out_of_range when the offset is past the end.
    bytes.at(offset) = order == ByteOrder::big ? high : low;
    bytes.at(offset + 1) = order == ByteOrder::big ? low : high;
}

void putUInt32(Bytes& bytes, std::size_t offset, std::uint32_t value, ByteOrder order) {
    const auto high = static_cast<std::uint16_t>(value >> 16);
    const auto low = static_cast<std::uint16_t>(value & 0xFFFF);
    // Splitting into halves and ordering them the same way gives full byte order: 0x11223344
    // becomes 11 22 33 44 big-endian and 44 33 22 11 little-endian.
    putUInt16(bytes, offset, order == ByteOrder::big ? high : low, order);
    putUInt16(bytes, offset + 2, order == ByteOrder::big ? low : high, order);
}

void putUInt64(Bytes& bytes, std::size_t offset, std::uint64_t value, ByteOrder order) {
    const auto high = static_cast<std::uint32_t>(value >> 32);
    const auto low = static_cast<std::uint32_t>(value & 0xFFFF'FFFF);
    putUInt32(bytes, offset, order == ByteOrder::big ? high : low, order);
    putUInt32(bytes, offset + 4, order == ByteOrder::big ? low : high, order);
}

Bytes tiffBytes(std::size_t size, std::uint32_t firstIFD, const std::vector<TiffDirectory>& directories,
                ByteOrder order, std::uint16_t version) {
    Bytes bytes(size, 0);
    // "II" marks little-endian and "MM" big-endian.
    const std::uint8_t mark = order == ByteOrder::big ? 'M' : 'I';
    bytes.at(0) = mark;
    bytes.at(1) = mark;
    putUInt16(bytes, 2, version, order);
    putUInt32(bytes, 4, firstIFD, order);
    for (const TiffDirectory& directory : directories) {
        // Each directory is written at its own offset; `size` must already cover it, or at()
        // throws.
        putUInt16(bytes, directory.offset, static_cast<std::uint16_t>(directory.entries.size()), order);
        std::size_t at = directory.offset + 2;
        for (const TiffEntry& entry : directory.entries) {
            putUInt16(bytes, at, entry.tag, order);
            putUInt16(bytes, at + 2, entry.type, order);
            putUInt32(bytes, at + 4, entry.count, order);
            // A single SHORT occupies the first two bytes of the 4-byte value field, and the
            // remaining two stay zero.
            if (entry.type == TiffType::shortType && entry.count == 1) {
                putUInt16(bytes, at + 8, static_cast<std::uint16_t>(entry.value), order);
            } else {
                putUInt32(bytes, at + 8, entry.value, order);
            }
            at += 12;
        }
        // Zero, the default, ends the chain of directories.
        putUInt32(bytes, at, directory.next, order);
    }
    return bytes;
}

void appendBox(Bytes& bytes, std::uint32_t size, std::string_view type, std::size_t payload) {
    const std::size_t at = bytes.size();
    // Exactly 8 header bytes plus `payload` zeros are appended, whatever `size` says; type is
    // copied over the 4 bytes after the size.
    bytes.resize(at + 8 + payload, 0);
    putUInt32(bytes, at, size, ByteOrder::big);
    std::copy(type.begin(), type.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

void appendLargeBox(Bytes& bytes, std::uint64_t size, std::string_view type, std::size_t payload) {
    const std::size_t at = bytes.size();
    // Size field 1 signals the 64-bit size, which takes the first 8 payload bytes, so 16 + payload
    // bytes are appended in all.
    appendBox(bytes, 1, type, 8 + payload);
    putUInt64(bytes, at + 8, size, ByteOrder::big);
}

Bytes isoFileTypeBox() {
    Bytes bytes;
    appendBox(bytes, 16, "ftyp", 8);
    std::string_view brand = "heic";
    // The brand goes right after the 8-byte header; bytes 12 to 15 stay zero.
    std::copy(brand.begin(), brand.end(), bytes.begin() + 8);
    return bytes;
}

Bytes rafBytes(std::size_t size, const std::array<std::pair<std::uint32_t, std::uint32_t>, 3>& pointers) {
    Bytes bytes(size, 0);
    std::string_view magic = "FUJIFILM";
    // A size smaller than 8 gets only as much of the magic as fits.
    std::copy(magic.begin(), magic.begin() + static_cast<std::ptrdiff_t>(std::min(size, magic.size())),
              bytes.begin());
    std::size_t at = 84;
    for (const auto& [offset, length] : pointers) {
        // A pointer that would run past `size` is skipped, but `at` still advances. With size 96
        // only the first pair is written: 84 + 8 = 92 fits, while 92 + 8 = 100 does not.
        if (at + 8 <= size) {
            putUInt32(bytes, at, offset, ByteOrder::big);
            putUInt32(bytes, at + 4, length, ByteOrder::big);
        }
        at += 8;
    }
    return bytes;
}

} // namespace PhotoFixtures
