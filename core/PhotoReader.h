#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The one way the walks of photo containers (PhotoJpeg, PhotoTiff,
// PhotoIsoMedia, PhotoRaf) read the untrusted bytes of a file: from memory
// (a span, a mapped file) or from an open file in small cached blocks. Every
// read is checked against the end of the bytes, so no offset or length taken
// from the file reads outside it, and charged to an optional budget of bytes,
// visited entries and processor time; once the budget is spent every read
// fails, so a walk ends with what it had. One reader per walk, on one thread.
namespace Photo {

enum class ByteOrder { big, little };

// True when [offset, offset + length) lies within `size` bytes; never wraps.
inline bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

// Numbers of 2 and 4 bytes at b, in the given byte order.
inline std::uint16_t load16(const std::uint8_t* b, ByteOrder order) {
    return order == ByteOrder::big ? static_cast<std::uint16_t>(b[0] << 8 | b[1])
                                   : static_cast<std::uint16_t>(b[1] << 8 | b[0]);
}

inline std::uint32_t load32(const std::uint8_t* b, ByteOrder order) {
    if (order == ByteOrder::big) {
        return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    }
    return std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0];
}

// What one walk may spend. The default spends without limit: the content
// check, whose cost the structure's own bounds decide.
struct Budget {
    std::uint64_t bytesRead = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t entries = std::numeric_limits<std::uint64_t>::max();
    // Processor time of the calling thread; none: not watched.
    std::optional<std::chrono::nanoseconds> time;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes, const Budget& budget = {});
    // Reads the file with pread(); `size` is its size when the walk began, and
    // a file that shrinks meanwhile only fails the reads past its new end.
    Reader(int fd, std::uint64_t size, const Budget& budget = {});

    std::uint64_t size() const { return fileSize; }
    bool exhausted() const { return spent; }

    // Charges one visited entry, box or marker; false once the budget is spent.
    bool visit() {
        if (spent) {
            return false;
        }
        if (++visited > budget.entries || (budget.time && visited % 64 == 0 && pastDeadline())) {
            spend();
        }
        return !spent;
    }

    bool read(std::uint64_t offset, std::size_t length, std::uint8_t* out) {
        if (!charge(offset, length)) {
            return false;
        }
        if (fd < 0) {
            std::memcpy(out, bytes.data() + offset, length);
            return true;
        }
        return readFromFile(offset, length, out);
    }

    std::optional<std::uint8_t> u8(std::uint64_t offset) {
        std::array<std::uint8_t, 1> copy{};
        const std::uint8_t* b = fetch(offset, copy);
        return b ? std::optional(b[0]) : std::nullopt;
    }

    std::optional<std::uint16_t> u16(std::uint64_t offset, ByteOrder order) {
        std::array<std::uint8_t, 2> copy{};
        const std::uint8_t* b = fetch(offset, copy);
        return b ? std::optional(load16(b, order)) : std::nullopt;
    }

    std::optional<std::uint32_t> u32(std::uint64_t offset, ByteOrder order) {
        std::array<std::uint8_t, 4> copy{};
        const std::uint8_t* b = fetch(offset, copy);
        return b ? std::optional(load32(b, order)) : std::nullopt;
    }

    // An unsigned number of 0, 4 or 8 big-endian bytes (0 bytes: zero).
    std::optional<std::uint64_t> sized(std::uint64_t offset, unsigned size) {
        if (size == 0) {
            return 0;
        }
        auto high = u32(offset, ByteOrder::big);
        if (!high || size == 4) {
            return high;
        }
        auto low = u32(offset + 4, ByteOrder::big);
        if (!low) {
            return std::nullopt;
        }
        return std::uint64_t{*high} << 32 | *low;
    }

    // Compares raw bytes with an ASCII literal of at most 16 bytes; equal to
    // decoding them as UTF-8 first, since a replacement character never equals ASCII.
    bool hasText(std::uint64_t offset, std::string_view text) {
        std::array<std::uint8_t, 16> b{};
        if (text.size() > b.size() || !read(offset, text.size(), b.data())) {
            return false;
        }
        return std::memcmp(b.data(), text.data(), text.size()) == 0;
    }

private:
    // Charges a read of [offset, offset + length) when it lies within the
    // bytes and the budget; once the budget is crossed the walk is over.
    bool charge(std::uint64_t offset, std::size_t length) {
        if (!inside(offset, length, readable) || spent) {
            return false;
        }
        if (length > bytesLeft) {
            spend();
            return false;
        }
        bytesLeft -= length;
        return true;
    }

    // Ends the walk: every later read and visit fails.
    void spend() {
        spent = true;
        readable = 0;
    }

    // The N bytes at offset, charged as read() charges them: in memory where
    // they are, copied from the file into `copy`; nullptr when they cannot be read.
    template <std::size_t N>
    const std::uint8_t* fetch(std::uint64_t offset, std::array<std::uint8_t, N>& copy) {
        if (!charge(offset, N)) {
            return nullptr;
        }
        if (fd < 0) {
            return bytes.data() + offset;
        }
        return readFromFile(offset, N, copy.data()) ? copy.data() : nullptr;
    }

    static constexpr std::size_t blockSize = 4096;
    static constexpr std::size_t blocksKept = 8;

    struct Block {
        std::uint64_t index = 0;
        std::size_t valid = 0;
        std::uint64_t lastUse = 0;
        std::array<std::uint8_t, blockSize> data{};
    };

    // True once the calling thread has used the processor time of the walk.
    bool pastDeadline() const;
    bool readFromFile(std::uint64_t offset, std::size_t length, std::uint8_t* out);
    const Block* blockAt(std::uint64_t index);

    std::span<const std::uint8_t> bytes;
    int fd = -1;
    std::uint64_t fileSize;
    std::uint64_t readable; // the file's size, 0 once the budget is spent
    Budget budget;
    std::chrono::nanoseconds deadline{};
    std::uint64_t bytesLeft;
    std::uint64_t visited = 0;
    bool spent = false;
    std::vector<Block> blocks;
    std::uint64_t uses = 0;
};

} // namespace Photo
