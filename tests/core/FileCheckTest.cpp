#include "core/FileCheck.h"
#include "PhotoFixtures.h"
#include "TempDirectory.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using FileCheck::Format;
using namespace PhotoFixtures;
using namespace PhotoFixtures::TiffType;

namespace {

constexpr Format allFormats[] = {Format::jpeg, Format::tiff, Format::isoMedia, Format::raf};

std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

struct NameCase {
    const char* label;
    std::string name;
    bool acceptRAW;
    std::optional<Format> expected;
};

const std::vector<NameCase>& nameCases() {
    static const std::vector<NameCase> cases{
        {"jpgUpperCaseWithoutRaw", "IMG_0001.JPG", false, Format::jpeg},
        {"jpegMixedCaseWithoutRaw", "IMG_0001.JpEg", false, Format::jpeg},
        {"jpgWithRawStillJpeg", "IMG_0001.jpg", true, Format::jpeg},
        {"nefWithoutRaw", "IMG_0001.NEF", false, std::nullopt},
        {"nefWithRaw", "IMG_0001.NEF", true, Format::tiff},
        {"heicWithRaw", "X.HEIC", true, Format::isoMedia},
        {"rafMixedCaseWithRaw", "X.Raf", true, Format::raf},
        {"onlyTheLastExtensionCounts", "IMG_0001.jpg.nef", false, std::nullopt},
        {"spaceIsAllowed", "IMG 0001.jpg", false, Format::jpeg},
        {"hidden", ".hidden.jpg", true, std::nullopt},
        {"slash", "a/b.jpg", true, std::nullopt},
        {"colon", "a:b.jpg", true, std::nullopt},
        {"tab", "a\tb.jpg", true, std::nullopt},
        {"unitSeparator", "a\037b.jpg", true, std::nullopt},
        {"delete", "a\177b.jpg", true, std::nullopt},
        {"empty", "", true, std::nullopt},
        {"200Bytes", std::string(196, 'a') + ".jpg", false, Format::jpeg},
        {"201Bytes", std::string(197, 'a') + ".jpg", false, std::nullopt},
        // 98 two-byte characters and ".jpg": 102 characters in 200 bytes.
        {"200BytesOfUtf8", repeated("\xC3\xA9", 98) + ".jpg", false, Format::jpeg},
        {"201BytesOfUtf8", "a" + repeated("\xC3\xA9", 98) + ".jpg", false, std::nullopt},
        {"noDot", "IMG_0001", true, std::nullopt},
        {"extensionAloneIsNoExtension", "jpg", true, std::nullopt},
        {"trailingDot", "IMG_0001.", true, std::nullopt},
        {"jpe", "IMG_0001.jpe", true, std::nullopt},
    };
    return cases;
}

} // namespace

// This is the first test of the program, and under ctest each case runs in a
// process of its own: the threads below are the first callers of
// formatForName in the process and race to build its tables at once. The
// answers must be right on every thread; ThreadSanitizer runs also watch the
// building itself.
TEST(FileCheckNames, firstCallsFromManyThreadsAtOnceAgree) {
    constexpr int threadCount = 8;
    const std::vector<NameCase>& cases = nameCases();
    std::vector<std::vector<std::optional<Format>>> answers(threadCount);
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (const NameCase& c : cases) {
                answers[t].push_back(FileCheck::formatForName(c.name, c.acceptRAW));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < threadCount; ++t) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(answers[t][i], cases[i].expected) << "thread " << t << ", " << cases[i].label;
        }
    }
}

TEST(FileCheckNames, acceptsCameraPhotoNamesOnly) {
    for (const NameCase& c : nameCases()) {
        EXPECT_EQ(FileCheck::formatForName(c.name, c.acceptRAW), c.expected) << c.label;
    }
}

TEST(FileCheckNames, rawExtensionsCountOnlyWithAcceptRAW) {
    const std::vector<std::pair<std::string, Format>> raw{
        {"nef", Format::tiff},      {"nrw", Format::tiff},      {"cr2", Format::tiff},
        {"arw", Format::tiff},      {"srf", Format::tiff},      {"sr2", Format::tiff},
        {"dng", Format::tiff},      {"orf", Format::tiff},      {"rw2", Format::tiff},
        {"pef", Format::tiff},      {"srw", Format::tiff},      {"3fr", Format::tiff},
        {"erf", Format::tiff},      {"iiq", Format::tiff},      {"rwl", Format::tiff},
        {"tif", Format::tiff},      {"tiff", Format::tiff},     {"cr3", Format::isoMedia},
        {"heic", Format::isoMedia}, {"heif", Format::isoMedia}, {"hif", Format::isoMedia},
        {"raf", Format::raf},
    };
    for (const auto& [extension, format] : raw) {
        std::string upper = extension;
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        for (const std::string& name : {"DSC_0001." + extension, "DSC_0001." + upper}) {
            EXPECT_EQ(FileCheck::formatForName(name, true), format) << name;
            EXPECT_EQ(FileCheck::formatForName(name, false), std::nullopt) << name;
        }
    }
}

namespace {

// A cut of an encoder's file: the new length from the whole length (longer
// lengths append zero bytes), and what the check must answer.
struct Cut {
    const char* label;
    std::function<std::uint64_t(std::uint64_t)> length;
    bool expected;
};

const Cut oneByteShort{"oneByteShort", [](std::uint64_t n) { return n - 1; }, false};
const Cut inTheMiddle{"inTheMiddle", [](std::uint64_t n) { return n / 2; }, false};

struct EncodedCase {
    const char* label;
    Format format;
    std::function<bool(const std::filesystem::path&)> make;
    std::vector<Cut> cuts;
};

} // namespace

// Files from the real encoders pass whole and fail where a cut-off transfer
// leaves something their structure points to beyond the end. libtiff writes
// a page's directory after its image data, so the middle of such a file lies
// in the image data with the directory gone, while its last bytes are the
// white point and primaries (RATIONAL values the check never reads): cut by
// one byte it still passes, as it must. Cut one byte off a file laid out as
// cameras write raw files and the last strip or tile reaches past the end.
TEST(FileCheckContent, encodedFilesPassWholeAndFailWhereCut) {
    const Cut tiffValuesOnlyShort{"oneByteShortOfUnreadValues", [](std::uint64_t n) { return n - 1; }, true};
    const std::vector<EncodedCase> cases{
        {"imageMagickJpeg",
         Format::jpeg,
         [](const auto& file) { return makeJpeg(file, 20'000); },
         {oneByteShort, inTheMiddle, {"zeroPaddedAfterEnd", [](std::uint64_t n) { return n + 4096; }, true}}},
        {"libtiffStrips",
         Format::tiff,
         [](const auto& file) { return makeTiff(file, TiffLayout::strips); },
         {tiffValuesOnlyShort, inTheMiddle}},
        {"libtiffTiles",
         Format::tiff,
         [](const auto& file) { return makeTiff(file, TiffLayout::tiles); },
         {tiffValuesOnlyShort, inTheMiddle}},
        {"libtiffThreePages",
         Format::tiff,
         [](const auto& file) { return makeTiff(file, TiffLayout::strips, 3); },
         {tiffValuesOnlyShort, inTheMiddle}},
        {"cameraLayoutStrips",
         Format::tiff,
         [](const auto& file) { return makeCameraLayoutTiff(file, TiffLayout::strips); },
         {oneByteShort, inTheMiddle}},
        {"cameraLayoutTiles",
         Format::tiff,
         [](const auto& file) { return makeCameraLayoutTiff(file, TiffLayout::tiles); },
         {oneByteShort, inTheMiddle}},
        {"heifEncHeic",
         Format::isoMedia,
         [](const auto& file) { return makeHeic(file); },
         {oneByteShort, inTheMiddle}},
    };
    TempDirectory directory;
    for (const EncodedCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto whole = directory.path() / c.label;
        ASSERT_TRUE(c.make(whole));
        EXPECT_TRUE(FileCheck::verifyFile(whole, c.format));
        const std::uint64_t n = std::filesystem::file_size(whole);
        for (const Cut& cut : c.cuts) {
            const auto cutFile = directory.path() / (std::string(c.label) + "." + cut.label);
            std::filesystem::copy_file(whole, cutFile);
            std::filesystem::resize_file(cutFile, cut.length(n));
            EXPECT_EQ(FileCheck::verifyFile(cutFile, c.format), cut.expected) << cut.label;
        }
    }
}

namespace {

struct ByteCase {
    const char* defect;
    Format format;
    Bytes bytes;
    bool expected;
};

TiffEntry stripOffsets(std::uint32_t offset) {
    return {273, longType, 1, offset};
}
TiffEntry stripLengths(std::uint32_t length) {
    return {279, longType, 1, length};
}
const TiffEntry harmless{256, shortType, 1, 64}; // image width: not read

// One IFD at 8 whose single strip starts at 200 in a 256-byte file.
Bytes oneStrip(std::uint32_t length, ByteOrder order = ByteOrder::little, std::uint16_t version = 42) {
    return tiffBytes(256, 8, {{8, {stripOffsets(200), stripLengths(length)}}}, order, version);
}

// A chain of IFDs, each with one harmless entry; the last one's strip reaches
// one byte past the end of the file.
Bytes ifdChain(std::uint32_t count) {
    std::vector<TiffDirectory> chain;
    std::uint32_t at = 8;
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        chain.push_back({at, {harmless}, at + 18});
        at += 18;
    }
    const std::uint32_t size = at + 30 + 16;
    chain.push_back({at, {stripOffsets(size - 16), stripLengths(17)}});
    return tiffBytes(size, 8, chain);
}

// One IFD whose strip offsets are `count` LONG values, all 0, stored at 64,
// with a strip length of 8.
Bytes manyStripOffsets(std::uint32_t count) {
    return tiffBytes(64 + 4 * std::size_t{count}, 8, {{8, {{273, longType, count, 64}, stripLengths(8)}}});
}

// A JPEG: start of image, the segments given, the smallest start-of-scan
// header, the scan's bytes and the ending given.
Bytes jpegBytes(const Bytes& segments, const Bytes& scan, const Bytes& ending) {
    Bytes bytes{0xFF, 0xD8};
    bytes.insert(bytes.end(), segments.begin(), segments.end());
    bytes.insert(bytes.end(), {0xFF, 0xDA, 0x00, 0x02});
    bytes.insert(bytes.end(), scan.begin(), scan.end());
    bytes.insert(bytes.end(), ending.begin(), ending.end());
    return bytes;
}

// An ISO media "meta" box holding one item location box of version 1 whose
// one item has one extent at `offset` of `length` bytes, built as `method`.
void appendMetaWithOneExtent(Bytes& bytes, std::uint32_t offset, std::uint32_t length,
                             std::uint16_t method = 0) {
    const std::size_t ilocSize = 8 + 4 + 2 + 2 + (2 + 2 + 2 + 2 + 4 + 4);
    const std::size_t metaSize = 8 + 4 + ilocSize;
    const std::size_t at = bytes.size();
    appendBox(bytes, static_cast<std::uint32_t>(metaSize), "meta", metaSize - 8);
    const std::size_t iloc = at + 12;
    putUInt32(bytes, iloc, static_cast<std::uint32_t>(ilocSize), ByteOrder::big);
    std::copy_n("iloc", 4, bytes.begin() + static_cast<std::ptrdiff_t>(iloc + 4));
    bytes[iloc + 8] = 1;                            // version
    bytes[iloc + 12] = 0x44;                        // offsets and lengths of 4 bytes
    bytes[iloc + 13] = 0x00;                        // no base offset, no index
    putUInt16(bytes, iloc + 14, 1, ByteOrder::big); // one item
    putUInt16(bytes, iloc + 16, 1, ByteOrder::big); // its ID
    putUInt16(bytes, iloc + 18, method, ByteOrder::big);
    putUInt16(bytes, iloc + 20, 0, ByteOrder::big); // data reference
    putUInt16(bytes, iloc + 22, 1, ByteOrder::big); // one extent
    putUInt32(bytes, iloc + 24, offset, ByteOrder::big);
    putUInt32(bytes, iloc + 28, length, ByteOrder::big);
}

// An ISO file: the file-type box, then what `rest` appends.
Bytes iso(const std::function<void(Bytes&)>& rest) {
    Bytes bytes = isoFileTypeBox();
    rest(bytes);
    return bytes;
}

std::vector<ByteCase> byteCases() {
    const std::uint32_t past = 0xFFFF'FF00; // an offset far beyond every fixture
    std::vector<ByteCase> cases{
        // JPEG
        {"soiScanEoi", Format::jpeg, jpegBytes({}, {0x11, 0x22}, {0xFF, 0xD9}), true},
        {"soiScanEoiThenZeroPadding", Format::jpeg, jpegBytes({}, {0x11}, {0xFF, 0xD9, 0, 0, 0, 0, 0}), true},
        {"emptyScanThenEoi", Format::jpeg, jpegBytes({}, {}, {0xFF, 0xD9}), true},
        {"fillBytesBeforeMarkers", Format::jpeg,
         jpegBytes({0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x04, 0x01, 0x02, 0xFF, 0xFF}, {0x11}, {0xFF, 0xD9}), true},
        {"segmentsBeforeScanStepped", Format::jpeg,
         jpegBytes({0xFF, 0xE0, 0x00, 0x06, 0xFF, 0xD9, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x03, 0xFF}, {0x11},
                   {0xFF, 0xD9}),
         true},
        {"lastTwoBytesOnlyAnyThenD9", Format::jpeg, jpegBytes({}, {0x11}, {0x12, 0xD9}), false},
        {"soiThenEoiWithoutScan", Format::jpeg, {0xFF, 0xD8, 0xFF, 0xD9}, false},
        {"soiThenEoiThenZeroPaddingWithoutScan",
         Format::jpeg,
         {0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0, 0},
         false},
        // A thumbnail inside the first segment ends with its own end marker.
        {"cutAfterEoiInsideSegment",
         Format::jpeg,
         {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x40, 0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x11, 0xFF, 0xD9},
         false},
        {"eoiInsideScanHeader",
         Format::jpeg,
         {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x06, 0x01, 0x02, 0xFF, 0xD9},
         false},
        {"notAMarkerBeforeScan", Format::jpeg, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0x12, 0xFF, 0xD9}, false},
        {"segmentLengthBelowTwo",
         Format::jpeg,
         {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9},
         false},
        {"soiOnlyThreeBytes", Format::jpeg, {0xFF, 0xD8, 0xFF}, false},
        {"zeroPaddingWithoutEoi", Format::jpeg, {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0}, false},
        {"byteAfterEoi", Format::jpeg, jpegBytes({}, {0x11}, {0xFF, 0xD9, 0x01}), false},
        {"noSoi", Format::jpeg, {0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD9}, false},

        // TIFF headers
        {"littleEndianTiff", Format::tiff, oneStrip(56), true},
        {"bigEndianTiff", Format::tiff, oneStrip(56, ByteOrder::big), true},
        {"olympusRawHeaderRO", Format::tiff, oneStrip(56, ByteOrder::little, 0x4F52), true},
        {"olympusRawHeaderRS", Format::tiff, oneStrip(56, ByteOrder::little, 0x5352), true},
        {"panasonicRawHeader85", Format::tiff, oneStrip(56, ByteOrder::little, 0x55), true},
        {"bigTiffHeader43", Format::tiff, oneStrip(56, ByteOrder::little, 43), false},
        {"mixedByteOrderMark", Format::tiff,
         [] {
             Bytes bytes = oneStrip(56);
             bytes[1] = 'M';
             return bytes;
         }(),
         false},
        {"shorterThanHeader", Format::tiff,
         [] {
             Bytes bytes = oneStrip(56);
             bytes.resize(7);
             return bytes;
         }(),
         false},
        {"firstIFDOffsetZero", Format::tiff, tiffBytes(256, 0, {}), false},
        {"firstIFDPastEnd", Format::tiff, tiffBytes(256, past, {}), false},

        // TIFF extents
        {"stripEndsExactlyAtFileEnd", Format::tiff, oneStrip(56), true},
        {"stripOneBytePastFileEnd", Format::tiff, oneStrip(57), false},
        {"bigEndianStripOneBytePastFileEnd", Format::tiff, oneStrip(57, ByteOrder::big), false},
        {"shortStripLengthOneBytePastFileEnd", Format::tiff,
         tiffBytes(256, 8, {{8, {stripOffsets(200), {279, shortType, 1, 57}}}}, ByteOrder::big), false},
        {"tileOneBytePastFileEnd", Format::tiff,
         tiffBytes(256, 8, {{8, {{324, longType, 1, 200}, {325, longType, 1, 57}}}}), false},
        {"jpegPreviewOneBytePastFileEnd", Format::tiff,
         tiffBytes(256, 8, {{8, {{513, longType, 1, 200}, {514, longType, 1, 57}}}}), false},
        {"subIFDStripPastFileEnd", Format::tiff,
         tiffBytes(256, 8,
                   {{8, {harmless, {330, longType, 1, 100}}}, {100, {stripOffsets(200), stripLengths(57)}}}),
         false},
        // The check follows sub-IFDs listed as SHORT values too, and a sub-IFD
        // it cannot read whole fails it, as any other directory does.
        {"shortSubIFDStripPastFileEnd", Format::tiff,
         tiffBytes(256, 8,
                   {{8, {harmless, {330, shortType, 1, 100}}}, {100, {stripOffsets(200), stripLengths(57)}}}),
         false},
        {"subIFDPastFileEnd", Format::tiff, tiffBytes(256, 8, {{8, {harmless, {330, longType, 1, 300}}}}), false},
        // Thousands of sub-IFD offsets are more than the walk keeps at once;
        // the one listed first is still reached after all the empty ones.
        {"subIFDStripPastFileEndListedBeforeThousandsOfZeroOffsets", Format::tiff,
         [] {
             const std::uint32_t count = 10'000;
             Bytes bytes = tiffBytes(100 + 4 * count + 64, 8,
                                     {{8, {harmless, {330, longType, count, 100}}},
                                      {40, {stripOffsets(200), stripLengths(0xFFFF)}}});
             putUInt32(bytes, 100, 40, ByteOrder::little);
             return bytes;
         }(),
         false},
        {"offsetsAndLengthsInDifferentIFDsAreNotPaired", Format::tiff,
         tiffBytes(256, 8, {{8, {stripOffsets(200)}, 100}, {100, {stripLengths(57)}}}), true},
        // The main image is cut; a smaller preview in the next IFD, visited
        // after it, fits: the size the file must reach is the largest one.
        {"mainImageCutThoughSmallerPreviewVisitedAfterFits", Format::tiff,
         tiffBytes(256, 8,
                   {{8, {stripOffsets(200), stripLengths(57)}, 100},
                    {100, {{513, longType, 1, 150}, {514, longType, 1, 10}}}}),
         false},
        {"laterLengthReplacesEarlierToFit", Format::tiff,
         tiffBytes(256, 8, {{8, {stripOffsets(200), stripLengths(57), stripLengths(56)}}}), true},
        {"laterLengthReplacesEarlierPastEnd", Format::tiff,
         tiffBytes(256, 8, {{8, {stripOffsets(200), stripLengths(56), stripLengths(57)}}}), false},
        {"offsetWithoutLengthIsNoExtent", Format::tiff,
         [] {
             Bytes bytes = tiffBytes(256, 8, {{8, {{273, longType, 2, 64}, stripLengths(56)}}});
             putUInt32(bytes, 64, 200, ByteOrder::little);
             putUInt32(bytes, 68, past, ByteOrder::little);
             return bytes;
         }(),
         true},
        {"stripOffsetsOfTypeRationalHaveNoExtent", Format::tiff,
         tiffBytes(256, 8, {{8, {{273, rational, 1, past}, stripLengths(0xFFFF)}}}), true},
        {"stripOffsetsValuesPastFileEnd", Format::tiff,
         tiffBytes(256, 8, {{8, {{273, longType, 2, 250}, stripLengths(1)}}}), false},
        {"stripOffsetsWith1000000Values", Format::tiff, manyStripOffsets(1'000'000), true},
        {"stripOffsetsWith1000001Values", Format::tiff, manyStripOffsets(1'000'001), false},
        {"entriesRunPastFileEnd", Format::tiff,
         [] {
             Bytes bytes = tiffBytes(64, 8, {{8, {harmless}}});
             putUInt16(bytes, 8, 5, ByteOrder::little);
             return bytes;
         }(),
         false},

        // TIFF IFD walks
        {"ifdPointsToItself", Format::tiff,
         tiffBytes(256, 8, {{8, {stripOffsets(200), stripLengths(56)}, 8}}), true},
        {"ifdChainPointsBackToFirst", Format::tiff,
         tiffBytes(256, 8, {{8, {harmless}, 100}, {100, {stripOffsets(200), stripLengths(56)}, 8}}), true},
        {"ifdChainPointsBackAfterStripPastEnd", Format::tiff,
         tiffBytes(256, 8, {{8, {harmless}, 100}, {100, {stripOffsets(200), stripLengths(57)}, 8}}), false},
        {"64IFDsLastStripPastEnd", Format::tiff, ifdChain(64), false},
        {"65IFDsWalkStopsBeforeLast", Format::tiff, ifdChain(65), true},

        // ISO base media
        {"boxesTileFile", Format::isoMedia, iso([](Bytes& b) { appendBox(b, 28, "mdat", 20); }), true},
        {"lastBoxSizeZeroWithBytesAfter", Format::isoMedia,
         iso([](Bytes& b) { appendBox(b, 0, "mdat", 100); }), true},
        {"lastBoxOneBytePastEnd", Format::isoMedia, iso([](Bytes& b) { appendBox(b, 29, "mdat", 20); }),
         false},
        {"threeStrayBytesAfterLastBox", Format::isoMedia, iso([](Bytes& b) {
             appendBox(b, 28, "mdat", 20);
             b.insert(b.end(), {1, 2, 3});
         }),
         false},
        {"headersWithoutMediaData", Format::isoMedia, iso([](Bytes& b) { appendBox(b, 28, "free", 20); }),
         false},
        {"fileTypeBoxAlone", Format::isoMedia, isoFileTypeBox(), false},
        // A meta box too short for its version and flags holds no children.
        {"metaTooShortForChildren", Format::isoMedia, iso([](Bytes& b) {
             appendBox(b, 10, "meta", 2);
             appendBox(b, 28, "mdat", 20);
         }),
         true},
        // The 16-byte file-type box, meta (44 bytes) and a 28-byte box: 88 bytes.
        {"itemExtentEndsAtFileEnd", Format::isoMedia, iso([](Bytes& b) {
             appendMetaWithOneExtent(b, 68, 20);
             appendBox(b, 28, "free", 20);
         }),
         true},
        {"itemExtentOneBytePastFileEnd", Format::isoMedia, iso([](Bytes& b) {
             appendMetaWithOneExtent(b, 68, 21);
             appendBox(b, 28, "free", 20);
         }),
         false},
        {"itemExtentPastFileEndDespiteMediaData", Format::isoMedia, iso([](Bytes& b) {
             appendMetaWithOneExtent(b, 68, 21);
             appendBox(b, 28, "mdat", 20);
         }),
         false},
        {"metaCutAfterItsLocationsOnly", Format::isoMedia,
         iso([](Bytes& b) { appendMetaWithOneExtent(b, 68, 20); }), false},
        // Offsets into the item data box, which lies inside the whole meta box.
        {"itemInItemDataBoxIsNoPlaceInTheFile", Format::isoMedia,
         iso([](Bytes& b) { appendMetaWithOneExtent(b, 0xFFFF'0000, 20, 1); }), true},
        {"box32BitSize7", Format::isoMedia, iso([](Bytes& b) { appendBox(b, 7, "free", 20); }), false},
        {"largeSizeTilesFile", Format::isoMedia, iso([](Bytes& b) { appendLargeBox(b, 36, "mdat", 20); }),
         true},
        {"largeSize0", Format::isoMedia, iso([](Bytes& b) { appendLargeBox(b, 0, "mdat", 20); }), false},
        // Stepping 7 bytes on would land on the zero bytes of the type and the
        // size, which read as a box that runs to the end.
        {"largeSize7", Format::isoMedia,
         iso([](Bytes& b) { appendLargeBox(b, 7, std::string_view("\0\0\0\0", 4), 20); }), false},
        {"largeSizeOneBytePastEnd", Format::isoMedia,
         iso([](Bytes& b) { appendLargeBox(b, 37, "mdat", 20); }), false},
        {"largeSizeOverflowingSignedOffset", Format::isoMedia,
         iso([](Bytes& b) { appendLargeBox(b, 0x7FFF'FFFF'FFFF'FFFF, "mdat", 20); }), false},
        // Taken as unsigned, this size would wrap the offset round to 0.
        {"largeSizeNegativeWhenSigned", Format::isoMedia,
         iso([](Bytes& b) { appendLargeBox(b, 0xFFFF'FFFF'FFFF'FFF0, "mdat", 20); }), false},
        {"largeSizeFieldCutShort", Format::isoMedia, iso([](Bytes& b) {
             appendLargeBox(b, 16, "mdat", 0);
             b.resize(b.size() - 1);
         }),
         false},
        {"firstBoxNotFileType", Format::isoMedia,
         [] {
             Bytes bytes;
             appendBox(bytes, 16, "free", 8);
             return bytes;
         }(),
         false},
        {"shorterThan12Bytes", Format::isoMedia,
         [] {
             Bytes bytes;
             appendBox(bytes, 11, "ftyp", 3);
             return bytes;
         }(),
         false},

        // RAF
        {"rafPointersInside", Format::raf, rafBytes(200, {{{108, 50}, {158, 10}, {168, 32}}}), true},
        {"rafHeaderAlone108Bytes", Format::raf, rafBytes(108, {}), true},
        {"rafShorterThan108Bytes", Format::raf, rafBytes(107, {}), false},
        {"rafPreviewPointerPastEnd", Format::raf, rafBytes(200, {{{108, 93}, {158, 10}, {168, 32}}}), false},
        {"rafCfaHeaderPointerPastEnd", Format::raf, rafBytes(200, {{{108, 50}, {158, 43}, {168, 32}}}),
         false},
        {"rafCfaPointerPastEnd", Format::raf, rafBytes(200, {{{108, 50}, {158, 10}, {168, 33}}}), false},
        {"rafPointerSumBeyond32Bits", Format::raf, rafBytes(200, {{{0xFFFF'FFFF, 0xFFFF'FFFF}, {}, {}}}),
         false},
        {"rafWrongMagic", Format::raf,
         [] {
             Bytes bytes = rafBytes(200, {});
             bytes[0] = 'f';
             return bytes;
         }(),
         false},
    };
    return cases;
}

} // namespace

TEST(FileCheckContent, handBuiltStructuresNamedAfterTheirDefect) {
    for (const ByteCase& c : byteCases()) {
        EXPECT_EQ(FileCheck::verify(c.bytes, c.format), c.expected) << c.defect;
    }
}

// One IFD of 65,535 entries, each listing the same 1,024 sub-IFD offsets,
// would hand the walk 67 million offsets (half a gigabyte); it keeps only
// those it can still reach, and gives up once its budget of values is spent.
TEST(FileCheckContent, tensOfMillionsOfSubIFDOffsetsKeepMemoryBounded) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own bookkeeping hides the check's memory";
#endif
    const std::uint32_t entryCount = 65'535;
    const std::uint32_t valuesAt = 8 + 2 + 12 * entryCount + 4;
    const std::vector<TiffEntry> entries(entryCount, {330, longType, 1024, valuesAt});
    const Bytes bytes = tiffBytes(valuesAt + 4 * 1024, 8, {{8, entries}});
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    EXPECT_FALSE(FileCheck::verify(bytes, Format::tiff));
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes";
}

// A file cut at any length, also right after a structure ends (the HEIC's
// item information before its media data, the JPEG's Exif thumbnail before
// the main image), is never taken for whole.
TEST(FileCheckContent, everyCutOfAnEncodedFileFails) {
    TempDirectory directory;
    std::uint64_t thumbnailEnd = 0;
    const auto heic = directory.path() / "photo.heic";
    const auto jpeg = directory.path() / "photo.jpg";
    ASSERT_TRUE(makeHeic(heic));
    ASSERT_TRUE(makeJpegWithExifThumbnail(jpeg, 20'000, &thumbnailEnd));
    const Bytes jpegBytes = readFile(jpeg);
    ASSERT_GT(thumbnailEnd, 100u);
    ASSERT_EQ(jpegBytes[thumbnailEnd - 2], 0xFF);
    ASSERT_EQ(jpegBytes[thumbnailEnd - 1], 0xD9);

    for (const auto& [file, format] : {std::pair{heic, Format::isoMedia}, std::pair{jpeg, Format::jpeg}}) {
        SCOPED_TRACE(file.filename().string());
        const Bytes bytes = readFile(file);
        const std::span<const std::uint8_t> whole(bytes);
        EXPECT_TRUE(FileCheck::verify(whole, format));
        std::size_t passing = 0;
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            if (FileCheck::verify(whole.first(length), format)) {
                ADD_FAILURE() << "cut to " << length << " of " << bytes.size() << " bytes passes";
                if (++passing == 5) {
                    break;
                }
            }
        }
    }
}

// About a thousand entries of a million values each, all in one 4 MB run of
// values: reading them all took minutes; the check's budget refuses it
// after a few.
TEST(FileCheckContent, valuesPastTheBudgetAreNotValid) {
    const std::uint32_t entryCount = 1'000;
    const std::uint32_t valuesAt = 8 + 2 + 12 * entryCount + 4;
    const std::vector<TiffEntry> entries(entryCount,
                                         {273, longType, FileCheck::maxEntryValueCount, valuesAt});
    const Bytes bytes =
        tiffBytes(valuesAt + 4 * std::size_t{FileCheck::maxEntryValueCount}, 8, {{8, entries}});
    EXPECT_FALSE(FileCheck::verify(bytes, Format::tiff));
    // As many values as the budget allows are still read.
    const std::vector<TiffEntry> fewer(FileCheck::maxValuesRead / FileCheck::maxEntryValueCount,
                                       {273, longType, FileCheck::maxEntryValueCount, valuesAt});
    EXPECT_TRUE(FileCheck::verify(
        tiffBytes(valuesAt + 4 * std::size_t{FileCheck::maxEntryValueCount}, 8, {{8, fewer}}), Format::tiff));
}

TEST(FileCheckFiles, missingEmptyOrUnmappableFileIsFalseForEveryFormat) {
    TempDirectory directory;
    const auto empty = directory.path() / "empty.jpg";
    ASSERT_TRUE(writeFile(empty, {}));
    for (Format format : allFormats) {
        const int index = static_cast<int>(format);
        EXPECT_FALSE(FileCheck::verifyFile(directory.path() / "missing.jpg", format)) << index;
        EXPECT_FALSE(FileCheck::verifyFile(empty, format)) << index;
        EXPECT_FALSE(FileCheck::verifyFile(directory.path(), format)) << index;
    }
}
