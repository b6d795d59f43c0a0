// verifyFile on sparse files of 4 GiB against the same structures in 1 MiB:
// the check's cost follows the file's structure, not its size. Each file is a
// hole apart from a small valid structure at its start (and, for the JPEG, its
// end), so it takes no disk space; each check maps the file afresh and should
// touch only a few pages (the pageFaults counter, per check).
#include "core/FileCheck.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Piece = std::pair<std::uint64_t, Bytes>; // bytes written at an offset

constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
constexpr std::uint64_t gibibyte = std::uint64_t{1} << 30;

void appendUInt(Bytes& bytes, std::uint64_t value, int width, bool bigEndian) {
    for (int i = 0; i < width; ++i) {
        const int shift = 8 * (bigEndian ? width - 1 - i : i);
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void appendText(Bytes& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// Start of image, a JFIF header and the start of a scan at the start, end of
// image at the very end.
std::vector<Piece> sparseJpeg(std::uint64_t size) {
    Bytes start{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
    appendText(start, std::string("JFIF\0", 5));
    start.insert(start.end(), {0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00});
    start.insert(start.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    return {{0, start}, {size - 2, {0xFF, 0xD9}}};
}

// A grey image in one strip from 4096 to the end of the file; its directory
// directly after the header.
std::vector<Piece> sparseTiff(std::uint64_t size) {
    const std::uint64_t dataAt = 4096;
    const std::uint64_t width = 4096;
    const std::uint64_t height = (size - dataAt) / width;
    const std::vector<std::pair<std::uint16_t, std::uint64_t>> longs{
        {256, width},  {257, height},       {258, 8}, {259, 1}, {262, 1}, {273, dataAt}, {277, 1},
        {278, height}, {279, size - dataAt}};
    Bytes bytes{'I', 'I'};
    appendUInt(bytes, 42, 2, false);
    appendUInt(bytes, 8, 4, false);
    appendUInt(bytes, longs.size(), 2, false);
    for (const auto& [tag, value] : longs) {
        appendUInt(bytes, tag, 2, false);
        appendUInt(bytes, 4, 2, false); // LONG
        appendUInt(bytes, 1, 4, false);
        appendUInt(bytes, value, 4, false);
    }
    appendUInt(bytes, 0, 4, false); // no next IFD
    return {{0, bytes}};
}

// A file-type box, then one media-data box with a 64-bit size to the end.
std::vector<Piece> sparseIsoMedia(std::uint64_t size) {
    Bytes bytes;
    appendUInt(bytes, 24, 4, true);
    appendText(bytes, "ftypheic");
    appendUInt(bytes, 0, 4, true);
    appendText(bytes, "mif1heic");
    appendUInt(bytes, 1, 4, true);
    appendText(bytes, "mdat");
    appendUInt(bytes, size - 24, 8, true);
    return {{0, bytes}};
}

// Writes the pieces into a file of the given size whose rest is a hole.
bool writeSparse(const std::filesystem::path& file, std::uint64_t size, const std::vector<Piece>& pieces) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool written = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    for (const auto& [offset, bytes] : pieces) {
        written = written && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                                 static_cast<ssize_t>(bytes.size());
    }
    struct stat status {};
    written = written && ::fstat(fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) == size;
    ::close(fd);
    if (written && static_cast<std::uint64_t>(status.st_blocks) * 512 > mebibyte) {
        std::fprintf(stderr, "%s: the file system filled the holes; the check's page reads are still few\n",
                     file.c_str());
    }
    return written;
}

std::uint64_t pageFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_minflt + usage.ru_majflt);
}

void verifySparseFile(benchmark::State& state, const std::filesystem::path& file, FileCheck::Format format) {
    const std::uint64_t faultsBefore = pageFaults();
    for (auto _ : state) {
        const bool passes = FileCheck::verifyFile(file, format);
        if (!passes) {
            state.SkipWithError("the check failed on a valid file");
            break;
        }
        benchmark::DoNotOptimize(passes);
    }
    state.counters["pageFaults"] = benchmark::Counter(static_cast<double>(pageFaults() - faultsBefore),
                                                      benchmark::Counter::kAvgIterations);
}

struct BenchDirectory {
    std::filesystem::path path;
    ~BenchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Not /tmp by default, which may be a memory file system.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/var/tmp") + "/pellicor-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror(pattern.c_str());
        return 1;
    }
    BenchDirectory directory{pattern};

    struct Kind {
        const char* name;
        FileCheck::Format format;
        std::vector<Piece> (*pieces)(std::uint64_t);
    };
    const Kind kinds[] = {{"jpeg", FileCheck::Format::jpeg, sparseJpeg},
                          {"tiff", FileCheck::Format::tiff, sparseTiff},
                          {"isoMedia", FileCheck::Format::isoMedia, sparseIsoMedia}};
    const std::pair<const char*, std::uint64_t> sizes[] = {{"1MiB", mebibyte}, {"4GiB", 4 * gibibyte}};
    for (const Kind& kind : kinds) {
        for (const auto& [sizeName, size] : sizes) {
            const auto file = directory.path / (std::string(kind.name) + "-" + sizeName);
            if (!writeSparse(file, size, kind.pieces(size))) {
                std::perror(file.c_str());
                return 1;
            }
            benchmark::RegisterBenchmark((std::string("verifyFile/") + kind.name + "/" + sizeName).c_str(),
                                         verifySparseFile, file, kind.format)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
