/*
 * Builds a folder of preview test photos in several container layouts. Each maker draws
 * solid-colour JPEGs with ImageMagick through makeSolidJpeg. It then places them in a hand-built
 * TIFF, ISO box tree or RAF header, or edits a JPEG with exiftool, or encodes a HEIC with
 * heif-enc. It writes the file and returns a Photo with the file, its format, where the expected
 * preview's bytes start and how long they are, and the size, orientation and colour it was made
 * with. Each preview has its own colour, so a test can tell which picture was decoded. makeAll
 * gathers them all.
 */
#include "PreviewFixtures.h"

#include "Command.h"
#include "PhotoFixtures.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>

namespace PreviewFixtures {
namespace {

using PhotoFixtures::ByteOrder;
using PhotoFixtures::Bytes;
using PhotoFixtures::putUInt16;
using PhotoFixtures::putUInt32;
using Source = EmbeddedPreview::Preview::Source;
namespace Type = PhotoFixtures::TiffType;

constexpr std::uint32_t grey = 0x808080; // every main picture
constexpr std::uint32_t red = 0xFF0000;
constexpr std::uint32_t green = 0x00FF00;
constexpr std::uint32_t blue = 0x0000FF;
constexpr std::uint32_t yellow = 0xFFFF00;
constexpr std::uint32_t magenta = 0xFF00FF;
constexpr std::uint32_t cyan = 0x00FFFF;
constexpr std::uint32_t orange = 0xFF8000;
constexpr std::uint32_t purple = 0x8000FF;
constexpr std::uint16_t undefinedType = 7;

std::string colourName(std::uint32_t colour) {
    char text[16];
    // The mask keeps only 24 bits: 0xFF8000 prints as "#FF8000".
    std::snprintf(text, sizeof text, "#%06X", colour & 0xFFFFFF);
    return text;
}

bool run(const std::string& command, std::string* error) {
    CommandResult result = runCommand(command);
    if (result.status != 0) {
        *error = "command failed (" + std::to_string(result.status) + "): " + command + "\n" + result.output;
        return false;
    }
    return true;
}

Bytes read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write(const std::filesystem::path& file, const Bytes& bytes, std::string* error) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        *error = "could not write " + file.string();
    }
    return bool(out);
}

std::optional<Bytes> solid(const std::filesystem::path& folder, int width, int height, std::uint32_t colour,
                           std::string* error) {
    // Every call writes the same piece.jpg and removes it after reading. Calls therefore follow
    // one another, and a failure leaves its message in *error.
    const std::filesystem::path file = folder / "piece.jpg";
    if (!makeSolidJpeg(file, width, height, colour, error)) {
        return std::nullopt;
    }
    Bytes bytes = read(file);
    std::filesystem::remove(file);
    return bytes;
}

// Where `part` stands in `whole`.
std::uint64_t find(const Bytes& whole, const Bytes& part) {
    // When `part` does not occur, std::search returns the end and the result is whole.size().
    auto at = std::search(whole.begin(), whole.end(), part.begin(), part.end());
    return static_cast<std::uint64_t>(at - whole.begin());
}

void place(Bytes& bytes, std::size_t at, const Bytes& piece) {
    if (bytes.size() < at + piece.size()) {
        // Placing past the end grows the buffer with zeros, so gaps between a TIFF header and its
        // pieces read as zero.
        bytes.resize(at + piece.size(), 0);
    }
    std::copy(piece.begin(), piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

void appendText(Bytes& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

void appendUInt(Bytes& bytes, std::uint64_t value, int size) {
    // Most significant byte first: value 160 with size 2 appends 00 A0.
    for (int i = size - 1; i >= 0; --i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A box around `content`, with its 32-bit size.
Bytes box(std::string_view type, const Bytes& content) {
    Bytes bytes;
    // The size counts the 8-byte header too: 100 content bytes give 108.
    appendUInt(bytes, 8 + content.size(), 4);
    appendText(bytes, type);
    bytes.insert(bytes.end(), content.begin(), content.end());
    return bytes;
}

Bytes uuidBox(std::initializer_list<std::uint8_t> uuid, const Bytes& content) {
    Bytes inner(uuid);
    inner.insert(inner.end(), content.begin(), content.end());
    return box("uuid", inner);
}

// A CR2-like file: IFD0 names a JPEG strip (the middle preview) and the
// orientation, IFD1 the small thumbnail, a SubIFD a full-size JPEG.
std::optional<Photo> canonLikeTiff(const std::filesystem::path& folder, std::string* error) {
    // All three pictures are made before any check, so a failure leaves the message of the last
    // failing one.
    auto middle = solid(folder, 1200, 800, yellow, error);
    auto small = solid(folder, 160, 120, magenta, error);
    auto large = solid(folder, 3000, 2000, cyan, error);
    if (!middle || !small || !large) {
        return std::nullopt;
    }
    const std::uint32_t middleAt = 200;
    const auto smallAt = static_cast<std::uint32_t>(middleAt + middle->size());
    const auto largeAt = static_cast<std::uint32_t>(smallAt + small->size());
    // The directories fit inside the 200 header bytes. IFD0 at 8 has 7 entries and ends at 8 + 2 +
    // 84 + 4 = 98, with next pointing to IFD1 at 100. IFD1 ends at 130, and the SubIFD named by
    // tag 330 starts at 132 and ends at 186. The JPEGs follow back to back from 200.
    Bytes bytes =
        PhotoFixtures::tiffBytes(200, 8,
                                 {{8,
                                   {{256, Type::shortType, 1, 4000},
                                    {257, Type::shortType, 1, 3000},
                                    {259, Type::shortType, 1, 6},
                                    {273, Type::longType, 1, middleAt},
                                    {274, Type::shortType, 1, 8},
                                    {279, Type::longType, 1, static_cast<std::uint32_t>(middle->size())},
                                    {330, Type::longType, 1, 132}},
                                   100},
                                  {100,
                                   {{513, Type::longType, 1, smallAt},
                                    {514, Type::longType, 1, static_cast<std::uint32_t>(small->size())}}},
                                  {132,
                                   {{256, Type::shortType, 1, 3000},
                                    {257, Type::shortType, 1, 2000},
                                    {513, Type::longType, 1, largeAt},
                                    {514, Type::longType, 1, static_cast<std::uint32_t>(large->size())}}}});
    place(bytes, middleAt, *middle);
    place(bytes, smallAt, *small);
    place(bytes, largeAt, *large);
    // The preview expected is the middle JPEG strip, 1200 × 800, with orientation 8 from tag 274.
    Photo photo{"canon-like.cr2",
                folder / "canon-like.cr2",
                FileCheck::Format::tiff,
                Source::embedded,
                1200,
                800,
                middleAt,
                middle->size(),
                8,
                yellow};
    return write(photo.file, bytes, error) ? std::optional(photo) : std::nullopt;
}

// A NEF-like big-endian file: IFD0 is an uncompressed thumbnail, SubIFD 1 a
// full-size JPEG preview, SubIFD 2 the raw data (compression 7, not a JPEG
// that libjpeg decodes).
std::optional<Photo> nikonLikeTiff(const std::filesystem::path& folder, std::string* error) {
    auto large = solid(folder, 4000, 3000, orange, error);
    if (!large) {
        return std::nullopt;
    }
    const std::uint32_t largeAt = 400;
    const auto rawAt = static_cast<std::uint32_t>(largeAt + large->size());
    // IFD0 at 8 ends at 62 and has no next directory. The two SubIFDs, at 120 and 200, are reached
    // only through tag 330, whose count of 2 makes its value point at the offset array at 100.
    Bytes bytes =
        PhotoFixtures::tiffBytes(300, 8,
                                 {{8,
                                   {{256, Type::shortType, 1, 160},
                                    {257, Type::shortType, 1, 120},
                                    {259, Type::shortType, 1, 1},
                                    {330, Type::longType, 2, 100}}},
                                  {120,
                                   {{513, Type::longType, 1, largeAt},
                                    {514, Type::longType, 1, static_cast<std::uint32_t>(large->size())}}},
                                  {200,
                                   {{256, Type::shortType, 1, 4000},
                                    {257, Type::shortType, 1, 3000},
                                    {259, Type::shortType, 1, 7},
                                    {273, Type::longType, 1, rawAt},
                                    {279, Type::longType, 1, 4096}}}},
                                 ByteOrder::big);
    // With a count of 2 the SubIFD offsets do not fit in the entry, so they are written at 100 and
    // 104 by hand.
    putUInt32(bytes, 100, 120, ByteOrder::big);
    putUInt32(bytes, 104, 200, ByteOrder::big);
    // The header is 300 bytes long, so placing the JPEG at 400 pads 300 to 399 with zeros.
    place(bytes, largeAt, *large);
    Bytes raw(4096, 0x5A);
    raw[0] = 0xFF;
    raw[1] = 0xD8; // a JPEG start, but a lossless frame follows
    raw[2] = 0xFF;
    raw[3] = 0xC3;
    raw[4] = 0x00;
    raw[5] = 0x0B;
    // The raw block starts with JPEG-like markers and is filled with 0x5A, so the full-size JPEG
    // at 400 is the only decodable preview.
    place(bytes, rawAt, raw);
    Photo photo{"nikon-like.nef",
                folder / "nikon-like.nef",
                FileCheck::Format::tiff,
                Source::embedded,
                4000,
                3000,
                largeAt,
                large->size(),
                1,
                orange};
    return write(photo.file, bytes, error) ? std::optional(photo) : std::nullopt;
}

// A Panasonic RW2-like file: "IIU", its embedded JPEG in tag 46.
std::optional<Photo> panasonicLike(const std::filesystem::path& folder, std::string* error) {
    auto jpeg = solid(folder, 1920, 1080, blue, error);
    if (!jpeg) {
        return std::nullopt;
    }
    const std::uint32_t at = 100;
    // The JPEG is the value of tag 46, held as undefined bytes with a count equal to its length.
    // Being longer than 4 bytes, its value field is the offset 100. The directory at 8 ends at 38.
    Bytes bytes = PhotoFixtures::tiffBytes(
        at, 8,
        {{8,
          {{46, undefinedType, static_cast<std::uint32_t>(jpeg->size()), at}, {274, Type::shortType, 1, 3}}}},
        ByteOrder::little, 0x55);
    place(bytes, at, *jpeg);
    Photo photo{"panasonic-like.rw2",
                folder / "panasonic-like.rw2",
                FileCheck::Format::tiff,
                Source::embedded,
                1920,
                1080,
                at,
                jpeg->size(),
                3,
                blue};
    return write(photo.file, bytes, error) ? std::optional(photo) : std::nullopt;
}

// A DNG-like file whose preview is one JPEG tile.
std::optional<Photo> tiledPreview(const std::filesystem::path& folder, std::string* error) {
    auto jpeg = solid(folder, 1024, 768, purple, error);
    if (!jpeg) {
        return std::nullopt;
    }
    const std::uint32_t at = 200;
    // IFD0 at 8 has 8 entries and ends at 110, before the data at 200. The one tile's offset and
    // byte count give the whole JPEG, whose 1024 × 768 size matches the tile size.
    Bytes bytes =
        PhotoFixtures::tiffBytes(at, 8,
                                 {{8,
                                   {{254, Type::longType, 1, 1},
                                    {256, Type::shortType, 1, 1024},
                                    {257, Type::shortType, 1, 768},
                                    {259, Type::shortType, 1, 7},
                                    {322, Type::shortType, 1, 1024},
                                    {323, Type::shortType, 1, 768},
                                    {324, Type::longType, 1, at},
                                    {325, Type::longType, 1, static_cast<std::uint32_t>(jpeg->size())}}}});
    place(bytes, at, *jpeg);
    Photo photo{"tiled.dng",
                folder / "tiled.dng",
                FileCheck::Format::tiff,
                Source::embedded,
                1024,
                768,
                at,
                jpeg->size(),
                1,
                purple};
    return write(photo.file, bytes, error) ? std::optional(photo) : std::nullopt;
}

// A CR3-like file: ftyp "crx ", moov > Canon's uuid > CMT1 (orientation 6)
// and THMB (160 x 120), then the preview uuid > PRVW (1620 x 1080), then mdat.
std::optional<Photo> canonIsoMedia(const std::filesystem::path& folder, std::string* error) {
    auto thumbnail = solid(folder, 160, 120, red, error);
    auto preview = solid(folder, 1620, 1080, green, error);
    if (!thumbnail || !preview) {
        return std::nullopt;
    }
    Bytes fileType;
    // The ftyp payload is a major brand, a 4-byte minor version of 1 and the compatible brands.
    appendText(fileType, "crx ");
    appendUInt(fileType, 1, 4);
    appendText(fileType, "crx isom");

    // 30 bytes hold the header and one directory at 8, which ends at 8 + 2 + 12 + 4 = 26.
    Bytes cmt1 = PhotoFixtures::tiffBytes(30, 8, {{8, {{274, Type::shortType, 1, 6}}}});
    Bytes thmb;
    // A 4-byte version and flags, 2-byte width 160 and height 120, the 4-byte JPEG length and two
    // more 2-byte fields come before the JPEG itself.
    appendUInt(thmb, 0, 4); // version and flags
    appendUInt(thmb, 160, 2);
    appendUInt(thmb, 120, 2);
    appendUInt(thmb, thumbnail->size(), 4);
    appendUInt(thmb, 1, 2);
    appendUInt(thmb, 0, 2);
    thmb.insert(thmb.end(), thumbnail->begin(), thumbnail->end());
    Bytes canon = box("CNCV", Bytes(30, 0x20));
    // Inside Canon's uuid box the CNCV box comes first, then CMT1 and THMB.
    for (const Bytes& item : {box("CMT1", cmt1), box("THMB", thmb)}) {
        canon.insert(canon.end(), item.begin(), item.end());
    }
    Bytes moov = uuidBox(
        {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0, 0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48},
        canon);

    Bytes prvw;
    appendUInt(prvw, 0, 4);
    appendUInt(prvw, 1, 2);
    appendUInt(prvw, 1620, 2);
    appendUInt(prvw, 1080, 2);
    appendUInt(prvw, 1, 2);
    appendUInt(prvw, preview->size(), 4);
    prvw.insert(prvw.end(), preview->begin(), preview->end());
    Bytes previewContent;
    // An 8-byte field of value 1 precedes the PRVW box inside the second uuid box.
    appendUInt(previewContent, 1, 8);
    Bytes prvwBox = box("PRVW", prvw);
    previewContent.insert(previewContent.end(), prvwBox.begin(), prvwBox.end());

    Bytes bytes = box("ftyp", fileType);
    for (const Bytes& part : {box("moov", moov),
                              uuidBox({0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88, 0xb9, 0xfb, 0xb2, 0xb4,
                                       0xe9, 0xb5, 0xa4, 0xb1},
                                      previewContent),
                              box("mdat", Bytes(4096, 0x33))}) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    Photo photo{"canon.cr3",
                folder / "canon.cr3",
                FileCheck::Format::isoMedia,
                Source::embedded,
                1620,
                1080,
                find(bytes, *preview),
                preview->size(),
                6,
                green};
    return write(photo.file, bytes, error) ? std::optional(photo) : std::nullopt;
}

std::optional<Photo> fujifilm(const std::filesystem::path& folder, std::string* error) {
    const std::filesystem::path jpegFile = folder / "raf-preview.jpg";
    const std::filesystem::path thumbnailFile = folder / "raf-thumbnail.jpg";
    if (!makeSolidJpeg(jpegFile, 1920, 1280, blue, error) ||
        !makeSolidJpeg(thumbnailFile, 160, 120, red, error) ||
        !run("exiftool -q -overwrite_original '-ThumbnailImage<=" + thumbnailFile.string() +
                 "' -Orientation#=6 " + shellQuote(jpegFile.string()),
             error)) {
        return std::nullopt;
    }
    const Bytes jpeg = read(jpegFile);
    std::filesystem::remove(jpegFile);
    std::filesystem::remove(thumbnailFile);
    const std::uint32_t at = 160;
    const std::uint32_t cfaAt = static_cast<std::uint32_t>(at + jpeg.size());
    Bytes bytes = PhotoFixtures::rafBytes(
        at, {{{at, static_cast<std::uint32_t>(jpeg.size())}, {cfaAt, 16}, {cfaAt + 16, 1024}}});
    std::string_view rest = "CCD-RAW 0201FF383501";
    std::copy(rest.begin(), rest.end(), bytes.begin() + 8);
    place(bytes, at, jpeg);
    // The two blocks the pointers name are filled with 0x11. A 5,000-byte JPEG gives cfaAt 5160
    // and a file ending at 6200.
    bytes.resize(bytes.size() + 16 + 1024, 0x11);
    Photo photo{"fujifilm.raf",
                folder / "fujifilm.raf",
                FileCheck::Format::raf,
                Source::embedded,
                1920,
                1280,
                at,
                jpeg.size(),
                6,
                blue};
    return write(photo.file, bytes, error) ? std::optional(photo) : std::nullopt;
}

std::optional<Photo> jpegWithThumbnail(const std::filesystem::path& folder, std::string* error) {
    // The preview expected is the 160 × 120 red thumbnail inside the grey 1200 × 900 main picture;
    // offset and length are filled in once exiftool has embedded it.
    Photo photo{"thumbnail.jpg",
                folder / "thumbnail.jpg",
                FileCheck::Format::jpeg,
                Source::embedded,
                160,
                120,
                0,
                0,
                6,
                red};
    const std::filesystem::path thumbnailFile = folder / "thumbnail-piece.jpg";
    if (!makeSolidJpeg(photo.file, 1200, 900, grey, error) ||
        !makeSolidJpeg(thumbnailFile, 160, 120, red, error) ||
        !run("exiftool -q -overwrite_original '-ThumbnailImage<=" + thumbnailFile.string() +
                 "' -Orientation#=6 " + shellQuote(photo.file.string()),
             error)) {
        return std::nullopt;
    }
    const Bytes thumbnail = read(thumbnailFile);
    std::filesystem::remove(thumbnailFile);
    // The offset is where the thumbnail file's bytes occur in the edited JPEG. Bytes that do not
    // occur unchanged give the file's length.
    photo.offset = find(read(photo.file), thumbnail);
    photo.length = thumbnail.size();
    return photo;
}

std::optional<Photo> jpegAlone(const std::filesystem::path& folder, int orientation, std::string* error) {
    const std::string name = orientation == 1 ? "plain.jpg" : "plain-rotated.jpg";
    // Orientation 1 gives green plain.jpg; any other value gives cyan plain-rotated.jpg, and
    // exiftool adds the orientation.
    const std::uint32_t colour = orientation == 1 ? green : cyan;
    Photo photo{name,        folder / name, FileCheck::Format::jpeg, Source::wholeFile, 1600, 1200, 0, 0,
                orientation, colour};
    if (!makeSolidJpeg(photo.file, 1600, 1200, colour, error)) {
        return std::nullopt;
    }
    if (orientation != 1 && !run("exiftool -q -overwrite_original -Orientation#=" +
                                     std::to_string(orientation) + " " + shellQuote(photo.file.string()),
                                 error)) {
        return std::nullopt;
    }
    // Source::wholeFile, offset 0 and the whole file's size: the picture itself is what a test
    // expects to be decoded.
    photo.length = std::filesystem::file_size(photo.file);
    return photo;
}

// heif-enc's thumbnail is the picture itself made small: its size shows
// that it, not the main picture, was decoded.
std::optional<Photo> heic(const std::filesystem::path& folder, std::string* error) {
    Photo photo{
        "phone.heic", folder / "phone.heic", FileCheck::Format::isoMedia, Source::heif, 160, 120, 0, 0, 1,
        magenta};
    const std::filesystem::path picture = folder / "heic-source.png";
    // A 640 × 480 magenta source and -t 160 give the expected 160 × 120 thumbnail, a size the 640
    // × 480 main picture cannot be mistaken for.
    if (!run("/usr/bin/convert -size 640x480 xc:'" + colourName(magenta) +
                 "' PNG24:" + shellQuote(picture.string()),
             error) ||
        !run("heif-enc -q 80 -t 160 -o " + shellQuote(photo.file.string()) + " " +
                 shellQuote(picture.string()),
             error)) {
        return std::nullopt;
    }
    std::filesystem::remove(picture);
    photo.length = std::filesystem::file_size(photo.file);
    return photo;
}

} // namespace

bool makeSolidJpeg(const std::filesystem::path& file, int width, int height, std::uint32_t colour,
                   std::string* error) {
    return run("/usr/bin/convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:'" +
                   colourName(colour) + "' -quality 92 jpeg:" + shellQuote(file.string()),
               error);
}

std::optional<std::vector<Photo>> makeAll(const std::filesystem::path& folder, std::string* error) {
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    std::vector<Photo> photos;
    // The list is built before the loop starts, so every maker runs even after one has failed.
    // *error keeps the message of the last failure, and the first empty result in list order
    // returns nullopt.
    for (auto made : {jpegWithThumbnail(folder, error), jpegAlone(folder, 1, error),
                      jpegAlone(folder, 8, error), canonLikeTiff(folder, error), nikonLikeTiff(folder, error),
                      panasonicLike(folder, error), tiledPreview(folder, error), canonIsoMedia(folder, error),
                      fujifilm(folder, error), heic(folder, error)}) {
        if (!made) {
            return std::nullopt;
        }
        photos.push_back(*made);
    }
    return photos;
}

} // namespace PreviewFixtures
