/*
 * Gives the Reader its processor-time deadline and its file access. Reads from a file go through a
 * small least-recently-used cache of 4096-byte blocks filled with pread().
 */
#include "core/PhotoReader.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace Photo {
namespace {

// The processor time the calling thread has used: what a walk costs, however
// long it waits for a processor (the previews run at idle priority).
std::chrono::nanoseconds threadTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

// Without a time budget the deadline stays zero, which is harmless because visit() checks it only
// when budget.time is set.
Reader::Reader(std::span<const std::uint8_t> bytes, const Budget& budget)
    : bytes(bytes)
    , fileSize(bytes.size())
    , readable(fileSize)
    , budget(budget)
    , deadline(budget.time ? threadTime() + *budget.time : std::chrono::nanoseconds{})
    , bytesLeft(budget.bytesRead) {}

Reader::Reader(int fd, std::uint64_t size, const Budget& budget)
    : fd(fd)
    , fileSize(size)
    , readable(size)
    , budget(budget)
    , deadline(budget.time ? threadTime() + *budget.time : std::chrono::nanoseconds{})
    , bytesLeft(budget.bytesRead) {}

bool Reader::pastDeadline() const {
    return threadTime() > deadline;
}

bool Reader::readFromFile(std::uint64_t offset, std::size_t length, std::uint8_t* out) {
    while (length > 0) {
        const Block* block = blockAt(offset / blockSize);
        const std::size_t within = offset % blockSize;
        if (block == nullptr || within >= block->valid) {
            return false; // the file is shorter than it was
        }
        // A read that crosses a block boundary is split. For example, 10 bytes at offset 4090 copy
        // 6 bytes from block 0 and 4 from block 1.
        const std::size_t piece = std::min(length, block->valid - within);
        std::memcpy(out, block->data.data() + within, piece);
        out += piece;
        offset += piece;
        length -= piece;
    }
    return true;
}

const Reader::Block* Reader::blockAt(std::uint64_t index) {
    ++uses;
    for (Block& block : blocks) {
        if (block.index == index) {
            block.lastUse = uses;
            return &block;
        }
    }
    // Up to eight blocks are kept. After that, the least recently used block is refilled in place.
    if (blocks.size() < blocksKept) {
        blocks.emplace_back();
    }
    Block& block = *std::min_element(blocks.begin(), blocks.end(),
                                     [](const Block& a, const Block& b) { return a.lastUse < b.lastUse; });
    block.index = index;
    block.lastUse = uses;
    // Resetting valid before the fill means a failed pread leaves an empty block rather than the
    // previous index's bytes under the new index.
    block.valid = 0;
    const auto start = static_cast<off_t>(index * blockSize);
    while (block.valid < blockSize) {
        ssize_t got = ::pread(fd, block.data.data() + block.valid, blockSize - block.valid,
                              start + static_cast<off_t>(block.valid));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of file, or any error other than EINTR, stops the fill, and valid keeps the count
        // actually read.
        if (got <= 0) {
            break;
        }
        block.valid += static_cast<std::size_t>(got);
    }
    return &block;
}

} // namespace Photo
