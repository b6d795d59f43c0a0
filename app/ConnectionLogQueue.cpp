/*
 * Bounded, lock-guarded hand-off: push() appends a line and drops the oldest when the queue is
 * full, while take() swaps the whole deque out under the lock and builds the batch after releasing
 * it.
 */
#include "app/ConnectionLogQueue.h"

#include <algorithm>
#include <utility>

ConnectionLogQueue::ConnectionLogQueue(std::size_t capacity)
    : limit(std::max<std::size_t>(capacity, 1)) {}

bool ConnectionLogQueue::push(TranscriptLine line) {
    // The line that goes is destroyed after the lock is released.
    TranscriptLine oldest;
    bool wake;
    {
        std::lock_guard guard(lock);
        // With a limit of 3 and three lines queued, a fourth push drops the first line and counts
        // one drop.
        if (lines.size() >= limit) {
            oldest = std::move(lines.front());
            lines.pop_front();
            ++dropped;
        }
        lines.push_back(std::move(line));
        wake = !std::exchange(wakePending, true);
    }
    return wake;
}

ConnectionLogQueue::Batch ConnectionLogQueue::take() {
    std::deque<TranscriptLine> taken;
    Batch batch;
    {
        std::lock_guard guard(lock);
        taken.swap(lines);
        batch.dropped = std::exchange(dropped, 0);
        wakePending = false;
    }
    batch.lines.assign(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
    return batch;
}
