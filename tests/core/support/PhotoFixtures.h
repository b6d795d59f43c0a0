#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// Photo files for tests: made at test time by the real encoders (ImageMagick,
// libtiff through ImageMagick, heif-enc), and byte layouts built by hand for
// the structures that no encoder writes. The encoder helpers write the file,
// and when a tool fails they fail the calling test (ADD_FAILURE) with its
// output and answer false.
namespace PhotoFixtures {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::filesystem::path& file);
bool writeFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// ---- Real encoders

// A colour JPEG of noise from ImageMagick, at most approximateBytes long and
// within a few per cent of it (sizes from about 2 kB to tens of MB).
bool makeJpeg(const std::filesystem::path& file, std::uint64_t approximateBytes);

enum class TiffLayout { strips, tiles };

// An uncompressed 8-bit RGB TIFF of 64 x 48 pixels per page from ImageMagick,
// in strips of 16 rows or in 16 x 16 tiles. libtiff writes each page's
// directory and its values after the page's image data.
bool makeTiff(const std::filesystem::path& file, TiffLayout layout, int pages = 1);

// ImageMagick's 64 x 48 picture laid out as cameras write raw files: header,
// directory and values first, the image data last, so that the last strip or
// tile ends exactly at the end of the file. Checked by decoding it with
// ImageMagick (libtiff) back to the same pixels.
bool makeCameraLayoutTiff(const std::filesystem::path& file, TiffLayout layout);

// A HEIC with a thumbnail, encoded by heif-enc (libheif) from a 64 x 48 picture.
bool makeHeic(const std::filesystem::path& file);

// A JPEG from ImageMagick as cameras write them: an Exif segment right after
// the start of image whose second directory holds a small thumbnail, itself
// a whole JPEG from ImageMagick. `thumbnailEnd` gets the length of the
// file's beginning that ends with the thumbnail's end-of-image marker.
bool makeJpegWithExifThumbnail(const std::filesystem::path& file, std::uint64_t approximateBytes,
                               std::uint64_t* thumbnailEnd = nullptr);

// ---- Hand-built bytes

enum class ByteOrder { little, big };

void putUInt16(Bytes& bytes, std::size_t offset, std::uint16_t value, ByteOrder order);
void putUInt32(Bytes& bytes, std::size_t offset, std::uint32_t value, ByteOrder order);
void putUInt64(Bytes& bytes, std::size_t offset, std::uint64_t value, ByteOrder order);

namespace TiffType {
inline constexpr std::uint16_t shortType = 3;
inline constexpr std::uint16_t longType = 4;
inline constexpr std::uint16_t rational = 5;
} // namespace TiffType

// One 12-byte IFD entry. `value` fills the 4-byte value field: one SHORT when
// the type is SHORT and the count 1, otherwise a 32-bit number (one LONG, or
// the offset of values that do not fit in 4 bytes).
struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;
};

struct TiffDirectory {
    std::uint32_t offset;
    std::vector<TiffEntry> entries;
    std::uint32_t next = 0;
};

// `size` zero bytes with a TIFF header ("II" or "MM", the version, the first
// IFD offset) and the directories written in. Values that do not fit in an
// entry are put in place by the caller.
Bytes tiffBytes(std::size_t size, std::uint32_t firstIFD, const std::vector<TiffDirectory>& directories,
                ByteOrder order = ByteOrder::little, std::uint16_t version = 42);

// Appends an ISO base media box: its 32-bit size field, its type and
// `payload` zero bytes. The size is written as given, so that it can lie.
void appendBox(Bytes& bytes, std::uint32_t size, std::string_view type, std::size_t payload);

// Appends a box with a 64-bit size: size field 1, type, the 64-bit size, then
// `payload` zero bytes.
void appendLargeBox(Bytes& bytes, std::uint64_t size, std::string_view type, std::size_t payload);

// The start of an ISO media file: a 16-byte "ftyp" box of brand "heic".
Bytes isoFileTypeBox();

// A RAF file of `size` bytes: "FUJIFILM" and the three (offset, length)
// pointers of its header (preview JPEG, CFA header, CFA data) at 84, 92, 100.
Bytes rafBytes(std::size_t size, const std::array<std::pair<std::uint32_t, std::uint32_t>, 3>& pointers);

} // namespace PhotoFixtures
