// libFuzzer target for the content check of all four formats. The first byte
// of the input picks the format, the rest is the file. Besides crashes, leaks,
// reads outside the buffer and undefined behaviour (the sanitizers), it traps
// on answers that contradict the formats' rules:
// - a JPEG's answer does not change when one zero byte is appended (padding);
// - a TIFF or RAF that passes still passes with one more byte at the end
//   (nothing they read moves, and every extent still fits).
#include "core/FileCheck.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto format = static_cast<FileCheck::Format>(data[0] % 4);
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const bool passes = FileCheck::verify(bytes, format);

    if (format == FileCheck::Format::isoMedia) {
        return 0;
    }
    // A copy of exactly the new length, so that the sanitizers see its end.
    std::vector<std::uint8_t> longer(bytes.begin(), bytes.end());
    longer.push_back(0);
    const bool longerPasses = FileCheck::verify(longer, format);
    if (format == FileCheck::Format::jpeg ? longerPasses != passes : passes && !longerPasses) {
        __builtin_trap();
    }
    return 0;
}
