#pragma once

#include <chrono>
#include <functional>

// Calls back on the main thread when a wall-clock instant is reached,
// counting the time the computer spends suspended (Qt's own timers stop
// during suspend). One object, any number of pending deadlines.
class BootTimer {
public:
    virtual ~BootTimer() = default;

    // At `until` (at once if it has passed), call `fired` on the main thread.
    virtual void schedule(std::chrono::system_clock::time_point until, std::function<void()> fired) = 0;
};
