#pragma once

#include "app/platform/BootTimer.h"

#include "core/FileDescriptor.h"

#include <QSocketNotifier>

#include <cstdint>
#include <map>
#include <memory>

// Deadlines on CLOCK_BOOTTIME, which keeps counting while the computer is
// suspended: each wall-clock instant becomes a boot-clock deadline when it is
// scheduled, and one timerfd is armed for the earliest. Calls come from the
// event loop of the thread that made the object, in deadline order, never
// from inside schedule(); none after the object is gone.
class TimerfdBootTimer : public BootTimer {
public:
    // Logs an error when no timer can be made; then nothing ever fires.
    TimerfdBootTimer();

    void schedule(std::chrono::system_clock::time_point until, std::function<void()> fired) override;

private:
    void fireDue();
    void arm();

    FileDescriptor timer;
    std::unique_ptr<QSocketNotifier> notifier;
    // Boot-clock deadline in nanoseconds -> what to call.
    std::multimap<std::int64_t, std::function<void()>> pending;
    // Lets fireDue() notice that a call destroyed this object.
    std::shared_ptr<char> alive = std::make_shared<char>();
};
