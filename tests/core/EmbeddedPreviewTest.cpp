#include "core/EmbeddedPreview.h"
#include "PhotoFixtures.h"
#include "PreviewFixtures.h"
#include "TempDirectory.h"
#include "core/FileDescriptor.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using EmbeddedPreview::Preview;
using FileCheck::Format;
using namespace PhotoFixtures;
using namespace PhotoFixtures::TiffType;

namespace {

Preview fromFile(const std::filesystem::path& file, Format format) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return fd ? EmbeddedPreview::findInFile(fd.get(), format) : Preview{};
}

class Photos : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TempDirectory("pellicor-previews");
        std::string error;
        auto made = PreviewFixtures::makeAll(folder->path(), &error);
        ASSERT_TRUE(made) << error;
        photos = *made;
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static inline TempDirectory* folder = nullptr;
    static inline std::vector<PreviewFixtures::Photo> photos;
};

// A TIFF whose directory at 8 holds these entries and whose bytes end at `size`.
Bytes tiffWith(std::vector<TiffEntry> entries, std::size_t size = 4096) {
    return tiffBytes(size, 8, {{8, std::move(entries)}});
}

Bytes smallJpeg(const std::filesystem::path& folder) {
    std::string error;
    EXPECT_TRUE(PreviewFixtures::makeSolidJpeg(folder / "small.jpg", 300, 200, 0x00FF00, &error)) << error;
    return readFile(folder / "small.jpg");
}

} // namespace

// Every format and layout: the picture chosen, its size, its place and the
// orientation, the same from the bytes in memory and from the open file.
TEST_F(Photos, EachFormatFindsItsPreview) {
    for (const PreviewFixtures::Photo& photo : photos) {
        SCOPED_TRACE(photo.name);
        const Bytes bytes = readFile(photo.file);
        const Preview preview = EmbeddedPreview::find(bytes, photo.format);
        EXPECT_EQ(preview, fromFile(photo.file, photo.format));
        EXPECT_EQ(preview.source, photo.source);
        EXPECT_EQ(preview.orientation, photo.orientation);
        EXPECT_FALSE(preview.budgetExhausted);
        if (photo.source == Preview::Source::heif) {
            continue; // libheif finds the thumbnail
        }
        EXPECT_EQ(preview.width, photo.width);
        EXPECT_EQ(preview.height, photo.height);
        EXPECT_EQ(preview.offset, photo.offset);
        EXPECT_EQ(preview.length, photo.length);
    }
}

// Cut anywhere, a file never yields a picture that reaches past its end.
TEST_F(Photos, CutFilesNeverPointPastTheirEnd) {
    for (const PreviewFixtures::Photo& photo : photos) {
        SCOPED_TRACE(photo.name);
        const Bytes bytes = readFile(photo.file);
        for (std::size_t cut = 0; cut < bytes.size(); cut += std::max<std::size_t>(1, bytes.size() / 97)) {
            const std::span<const std::uint8_t> part(bytes.data(), cut);
            const Preview preview = EmbeddedPreview::find(part, photo.format);
            if (preview.source == Preview::Source::embedded) {
                EXPECT_LE(preview.offset + preview.length, cut);
            }
        }
        // Cut inside the chosen picture, it is not chosen.
        if (photo.source == Preview::Source::embedded) {
            const std::span<const std::uint8_t> part(bytes.data(), photo.offset + photo.length - 1);
            const Preview preview = EmbeddedPreview::find(part, photo.format);
            EXPECT_FALSE(preview.source == Preview::Source::embedded && preview.offset == photo.offset);
        }
    }
}

// The corpus of the fuzz target: each photo behind the byte that picks its
// format, as the target reads it. Written to $PELLICOR_PREVIEW_CORPUS when
// set, and read back here either way.
TEST_F(Photos, WritesFuzzCorpus) {
    const char* named = std::getenv("PELLICOR_PREVIEW_CORPUS");
    const std::filesystem::path corpus = named ? named : folder->path() / "corpus";
    std::filesystem::create_directories(corpus);
    for (const PreviewFixtures::Photo& photo : photos) {
        Bytes entry{static_cast<std::uint8_t>(photo.format)};
        const Bytes bytes = readFile(photo.file);
        entry.insert(entry.end(), bytes.begin(), bytes.end());
        ASSERT_TRUE(writeFile(corpus / photo.name, entry));
        const Bytes back = readFile(corpus / photo.name);
        ASSERT_FALSE(back.empty());
        EXPECT_EQ(EmbeddedPreview::find(std::span(back).subspan(1), static_cast<Format>(back[0] % 4)),
                  EmbeddedPreview::find(bytes, photo.format))
            << photo.name;
    }
}

struct Hostile {
    const char* label;
    Bytes bytes;
    Format format;
};

// Structures no camera writes: each ends without a picture, within its budget.
TEST(EmbeddedPreviewTest, HostileStructuresFindNothing) {
    TempDirectory folder("pellicor-hostile");
    const Bytes jpeg = smallJpeg(folder.path());
    std::vector<Hostile> cases;

    Bytes loop = tiffBytes(64, 8, {{8, {{330, longType, 1, 8}}, 8}});
    cases.push_back({"directory that is its own next and SubIFD", loop, Format::tiff});

    cases.push_back({"thumbnail offset near 2^32",
                     tiffWith({{513, longType, 1, 0xFFFFFFF0}, {514, longType, 1, 0x20}}), Format::tiff});
    cases.push_back({"thumbnail length near 2^32",
                     tiffWith({{513, longType, 1, 100}, {514, longType, 1, 0xFFFFFFFF}}), Format::tiff});

    Bytes notJpeg = tiffWith({{259, shortType, 1, 6}, {273, longType, 1, 100}, {279, longType, 1, 200}});
    cases.push_back({"JPEG compression over bytes that are no JPEG", notJpeg, Format::tiff});

    Bytes twoStrips = tiffWith({{259, shortType, 1, 7}, {273, longType, 2, 100}, {279, longType, 2, 120}});
    putUInt32(twoStrips, 100, 200, ByteOrder::little);
    putUInt32(twoStrips, 104, 200 + static_cast<std::uint32_t>(jpeg.size()), ByteOrder::little);
    putUInt32(twoStrips, 120, static_cast<std::uint32_t>(jpeg.size()), ByteOrder::little);
    putUInt32(twoStrips, 124, 10, ByteOrder::little);
    twoStrips.resize(200);
    twoStrips.insert(twoStrips.end(), jpeg.begin(), jpeg.end());
    cases.push_back({"JPEG in two strips", twoStrips, Format::tiff});

    Bytes raf = rafBytes(200, {{{0xFFFFFFFF, 0xFFFFFFFF}, {0, 0}, {0, 0}}});
    cases.push_back({"RAF pointer that wraps", raf, Format::raf});

    Bytes huge = isoFileTypeBox();
    std::copy_n("crx ", 4, huge.begin() + 8);
    appendLargeBox(huge, 0xFFFFFFFFFFFFFF00, "moov", 16);
    cases.push_back({"CR3 box of 2^64 bytes", huge, Format::isoMedia});

    Bytes jpegLoop = jpeg;
    // An Exif segment whose IFD1 points back into the segment's own header.
    Bytes exif{0xFF, 0xD8, 0xFF, 0xE1, 0, 40, 'E', 'x', 'i', 'f', 0, 0};
    Bytes exifTiff = tiffBytes(32, 8, {{8, {{274, shortType, 1, 9}}, 8}});
    exif.insert(exif.end(), exifTiff.begin(), exifTiff.end());
    exif.insert(exif.end(), jpeg.begin() + 2, jpeg.end());
    cases.push_back({"Exif directory that is its own next, orientation 9", exif, Format::jpeg});

    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.label);
        const Preview preview = EmbeddedPreview::find(c.bytes, c.format);
        EXPECT_NE(preview.source, Preview::Source::embedded);
        EXPECT_EQ(preview.orientation, 1);
    }
}

// The search keeps what it found where the content check, walking the same
// directories, rejects the file: a sub-IFD past the end is only skipped.
TEST(EmbeddedPreviewTest, UnreadableSubIFDKeepsThePictureFoundBeforeIt) {
    TempDirectory folder("pellicor-forgiving");
    const Bytes jpeg = smallJpeg(folder.path());
    Bytes bytes = tiffWith({{513, longType, 1, 200},
                            {514, longType, 1, static_cast<std::uint32_t>(jpeg.size())},
                            {330, longType, 1, 0xFFFF0000}},
                           200);
    bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
    const Preview preview = EmbeddedPreview::find(bytes, Format::tiff);
    EXPECT_EQ(preview.source, Preview::Source::embedded);
    EXPECT_EQ(preview.offset, 200u);
    EXPECT_EQ(preview.length, jpeg.size());
    EXPECT_EQ(preview.width, 300u);
    EXPECT_EQ(preview.height, 200u);
    EXPECT_FALSE(FileCheck::verify(bytes, Format::tiff));
    // Without the sub-IFD, both take the file.
    putUInt32(bytes, 8 + 2 + 2 * 12 + 8, 0, ByteOrder::little);
    EXPECT_TRUE(FileCheck::verify(bytes, Format::tiff));
    EXPECT_EQ(EmbeddedPreview::find(bytes, Format::tiff), preview);
}

// Files made to cost as much as possible stop at the limits, in little time.
TEST(EmbeddedPreviewTest, CostlyFilesStopAtTheirBudget) {
    // A chain of 60 directories of 5000 entries each, every one of them read.
    const std::uint32_t entries = 5000;
    const std::uint32_t directorySize = 2 + 12 * entries + 4;
    std::vector<TiffDirectory> directories;
    for (std::uint32_t i = 0; i < 60; ++i) {
        const std::uint32_t at = 8 + i * directorySize;
        directories.push_back({at, std::vector<TiffEntry>(entries, TiffEntry{513, longType, 1, 8}),
                               i + 1 < 60 ? at + directorySize : 0});
    }
    const Bytes wide = tiffBytes(8 + 60 * directorySize, 8, directories);
    // A JPEG of nothing but fill bytes after its start.
    Bytes jpegFill(8 << 20, 0xFF);
    jpegFill[1] = 0xD8;
    const Bytes fill = std::move(jpegFill);

    for (const auto& [bytes, format] : {std::pair{&wide, Format::tiff}, std::pair{&fill, Format::jpeg}}) {
        const auto started = std::chrono::steady_clock::now();
        const Preview preview = EmbeddedPreview::find(*bytes, format);
        EXPECT_TRUE(preview.budgetExhausted);
        EXPECT_EQ(preview.source, Preview::Source::none);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }
    // A smaller budget stops sooner: a limit on time alone also holds.
    EmbeddedPreview::Limits tight;
    tight.time = std::chrono::milliseconds(0);
    EXPECT_TRUE(EmbeddedPreview::find(wide, Format::tiff, tight).budgetExhausted);
}
