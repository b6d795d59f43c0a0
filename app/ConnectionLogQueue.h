#pragma once

#include "core/Transcript.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// The hand-over of transcript lines from the server's threads to the main
// thread. A push never waits on the main thread: it takes one short lock,
// moves the line in and, when the queue is full, drops the oldest line and
// counts it. The main thread takes everything in one batch.
//
// Thread-safe.
class ConnectionLogQueue {
public:
    static constexpr std::size_t defaultCapacity = 2000;

    struct Batch {
        std::vector<TranscriptLine> lines; // oldest first
        std::uint64_t dropped = 0;         // lines dropped since the last batch
    };

    explicit ConnectionLogQueue(std::size_t capacity = defaultCapacity);

    // True when the taker must be woken for this line: the first push after
    // a take. Pushes after it return false until the next take, so a flood
    // costs the main thread one wake-up per batch.
    bool push(TranscriptLine line);
    // Everything pushed since the last take, and how many lines were dropped.
    Batch take();

    std::size_t capacity() const { return limit; }

private:
    const std::size_t limit;
    std::mutex lock;
    std::deque<TranscriptLine> lines;
    std::uint64_t dropped = 0;
    bool wakePending = false;
};
