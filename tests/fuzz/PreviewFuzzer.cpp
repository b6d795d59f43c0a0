// libFuzzer target for the search of embedded previews. The first byte of
// the input picks the format, the rest is the file. Besides crashes, reads
// outside the buffer and undefined behaviour (the sanitizers), it traps on
// answers that break the search's promises:
// - a picture it names lies inside the file and starts as a JPEG does;
// - the orientation is one of Exif's eight;
// - the search through a file descriptor answers as the one in memory.
#include "core/EmbeddedPreview.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// One memory file for the whole run, rewritten for each input.
int memoryFile() {
    static const int fd = ::memfd_create("preview-fuzz", MFD_CLOEXEC);
    return fd;
}

bool sameAsFromFile(std::span<const std::uint8_t> bytes, EmbeddedPreview::Preview expected,
                    FileCheck::Format format) {
    const int fd = memoryFile();
    if (fd < 0 || ::ftruncate(fd, 0) != 0) {
        return true;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
        if (n <= 0) {
            return true;
        }
        written += static_cast<std::size_t>(n);
    }
    EmbeddedPreview::Preview fromFile = EmbeddedPreview::findInFile(fd, format);
    // Only the time limit may end the two searches at different points.
    return fromFile == expected || fromFile.budgetExhausted || expected.budgetExhausted;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto format = static_cast<FileCheck::Format>(data[0] % 4);
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const EmbeddedPreview::Preview preview = EmbeddedPreview::find(bytes, format);

    if (preview.orientation < 1 || preview.orientation > 8) {
        __builtin_trap();
    }
    if (preview.source == EmbeddedPreview::Preview::Source::embedded) {
        if (preview.offset > bytes.size() || preview.length > bytes.size() - preview.offset ||
            preview.length < 4 || bytes[preview.offset] != 0xFF || bytes[preview.offset + 1] != 0xD8 ||
            preview.width == 0 || preview.height == 0) {
            __builtin_trap();
        }
    }
    if (!sameAsFromFile(bytes, preview, format)) {
        __builtin_trap();
    }
    return 0;
}
