#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

// Tells how far an upload has come: once at its start, then at most once
// per interval while bytes arrive. Made and used by one session thread; a
// call between reports costs one read of the monotonic clock, so the
// receive loop can call it after every receive. Never throws itself.
class UploadProgress {
public:
    using Clock = std::chrono::steady_clock;
    using Report = std::function<void(std::int64_t bytes)>;

    static constexpr Clock::duration interval = std::chrono::milliseconds(250);

    // Reports 0 bytes at once.
    explicit UploadProgress(Report report)
        : report(std::move(report))
        , next(Clock::now() + interval) {
        this->report(0);
    }

    // `bytes` so far; reported when the interval since the last report is over.
    void advance(std::int64_t bytes) {
        const Clock::time_point now = Clock::now();
        if (now >= next) {
            next = now + interval;
            report(bytes);
        }
    }

private:
    Report report;
    Clock::time_point next;
};
