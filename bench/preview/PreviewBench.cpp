// Time to the preview of large photos, as the panel's worker makes it
// (PreviewDecoder::decode: open, find the embedded picture, decode it
// scaled, turn it upright), for:
//   - a 25 MB camera JPEG with an Exif thumbnail, and the same without one
//     (decoded from the whole file at 1/8 scale);
//   - a 50 MB raw file laid out as a CR2 (a 1620-pixel JPEG preview besides
//     the raw data) and as a NEF (only a full-size 6000 x 4000 JPEG preview).
// "warm": the file in the page cache; "cold": its pages dropped before each
// run (posix_fadvise DONTNEED, this file only). Files are made at start in
// the folder given by $PREVIEW_BENCH_DIR (default /var/tmp) and removed at
// the end. Run by hand: build/default/bench/preview/PreviewBench
#include "app/PreviewDecoder.h"

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::filesystem::path folder;

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

Bytes read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void put(Bytes& bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i)); // little-endian
    }
}

// A little-endian TIFF: IFD0 at 8 with the entries given (tag, type, count, value).
void directory(Bytes& bytes, std::size_t at, const std::vector<std::array<std::uint32_t, 4>>& entries,
               std::uint32_t next = 0) {
    put(bytes, at, std::uint32_t(entries.size()), 2);
    std::size_t p = at + 2;
    for (const auto& [tag, type, count, value] : entries) {
        put(bytes, p, tag, 2);
        put(bytes, p + 2, type, 2);
        put(bytes, p + 4, count, 4);
        put(bytes, p + 8, value, type == 3 && count == 1 ? 2 : 4);
        p += 12;
    }
    put(bytes, p, next, 4);
}

// A raw file of about 50 MB: header and directories first, the JPEG
// preview(s), then raw data (noise) up to the size.
void makeRaw(const std::filesystem::path& file, const Bytes& preview, bool fullSizeOnly) {
    constexpr std::size_t size = 50'000'000;
    Bytes bytes(512, 0);
    bytes[0] = 'I';
    bytes[1] = 'I';
    put(bytes, 2, 42, 2);
    put(bytes, 4, 8, 4);
    const auto previewAt = std::uint32_t(bytes.size());
    bytes.insert(bytes.end(), preview.begin(), preview.end());
    const auto rawAt = std::uint32_t(bytes.size());
    if (fullSizeOnly) { // NEF: IFD0 a small uncompressed picture, the preview in a SubIFD
        directory(bytes, 8,
                  {{256, 3, 1, 160}, {257, 3, 1, 120}, {259, 3, 1, 1}, {274, 3, 1, 1}, {330, 4, 1, 200}});
        directory(bytes, 200, {{513, 4, 1, previewAt}, {514, 4, 1, std::uint32_t(preview.size())}}, 0);
    } else { // CR2: IFD0 a JPEG strip
        directory(bytes, 8,
                  {{256, 3, 1, 6000},
                   {257, 3, 1, 4000},
                   {259, 3, 1, 6},
                   {273, 4, 1, previewAt},
                   {274, 3, 1, 6},
                   {279, 4, 1, std::uint32_t(preview.size())}});
    }
    bytes.resize(size);
    std::uint64_t state = 0x9E3779B97F4A7C15;
    for (std::size_t i = rawAt; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = std::uint8_t(state);
    }
    write(file, bytes);
}

void timeToPreview(benchmark::State& state, const char* name, FileCheck::Format format, bool cold) {
    const std::filesystem::path file = folder / name;
    const QString path = QFile::decodeName(file.c_str());
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
            state.ResumeTiming();
        }
        const QImage preview = PreviewDecoder::decode(path, format);
        if (preview.isNull()) {
            state.SkipWithError("no preview");
            return;
        }
        benchmark::DoNotOptimize(preview.constBits());
    }
    state.counters["bytes"] = double(std::filesystem::file_size(file));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const char* parent = std::getenv("PREVIEW_BENCH_DIR");
    folder = std::filesystem::path(parent ? parent : "/var/tmp") / "pellicor-preview-bench";
    std::filesystem::create_directories(folder);
    const std::string f = folder.string() + "/";
    // Random noise at quality 98 takes about a byte per pixel, whatever the
    // noise: 24 megapixels give a JPEG of about 25 MB, as a camera writes.
    const std::string noise = "/usr/bin/convert -size 6000x4000 xc:grey +noise Random -quality 98 ";
    if (!run(noise + "jpeg:" + f + "plain.jpg") ||
        !run("/usr/bin/convert -size 160x120 xc:orange -quality 90 jpeg:" + f + "thumb.jpg") ||
        !run("cp " + f + "plain.jpg " + f + "camera.jpg") ||
        !run("exiftool -q -overwrite_original '-ThumbnailImage<=" + f + "thumb.jpg' -Orientation#=6 " + f +
             "camera.jpg") ||
        !run("/usr/bin/convert -size 1620x1080 xc:grey +noise Random -quality 90 jpeg:" + f + "mid.jpg") ||
        !run("/usr/bin/convert -size 6000x4000 gradient:navy-orange -quality 85 jpeg:" + f + "full.jpg")) {
        std::fprintf(stderr, "could not make the photos\n");
        return 1;
    }
    makeRaw(folder / "mid-preview.cr2", read(folder / "mid.jpg"), false);
    makeRaw(folder / "full-preview.nef", read(folder / "full.jpg"), true);

    for (bool cold : {false, true}) {
        const std::string suffix = cold ? "/cold" : "/warm";
        benchmark::RegisterBenchmark(("jpeg 25 MB, Exif thumbnail" + suffix).c_str(), timeToPreview,
                                     "camera.jpg", FileCheck::Format::jpeg, cold);
        benchmark::RegisterBenchmark(("jpeg 25 MB, no thumbnail (1/8 scale)" + suffix).c_str(), timeToPreview,
                                     "plain.jpg", FileCheck::Format::jpeg, cold);
        benchmark::RegisterBenchmark(("raw 50 MB, 1620 px preview (CR2-like)" + suffix).c_str(),
                                     timeToPreview, "mid-preview.cr2", FileCheck::Format::tiff, cold);
        benchmark::RegisterBenchmark(("raw 50 MB, full-size preview only (NEF-like)" + suffix).c_str(),
                                     timeToPreview, "full-preview.nef", FileCheck::Format::tiff, cold);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
