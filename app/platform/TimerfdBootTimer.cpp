#include "app/platform/TimerfdBootTimer.h"

#include "core/Log.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

std::int64_t bootNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

} // namespace

TimerfdBootTimer::TimerfdBootTimer()
    : timer(::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (!timer) {
        Logger("app").error("No boot-clock timer: %s", std::strerror(errno));
        return;
    }
    notifier = std::make_unique<QSocketNotifier>(timer.get(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] { fireDue(); });
}

void TimerfdBootTimer::schedule(std::chrono::system_clock::time_point until, std::function<void()> fired) {
    auto remaining =
        std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::system_clock::now());
    pending.emplace(bootNanoseconds() + remaining.count(), std::move(fired));
    arm();
}

void TimerfdBootTimer::fireDue() {
    std::uint64_t expirations = 0;
    [[maybe_unused]] ssize_t got = ::read(timer.get(), &expirations, sizeof expirations);

    // One at a time, looking again after each call: a call may schedule
    // another deadline, or destroy this object.
    std::weak_ptr<char> stillAlive = alive;
    while (!pending.empty() && pending.begin()->first <= bootNanoseconds()) {
        std::function<void()> fired = std::move(pending.begin()->second);
        pending.erase(pending.begin());
        fired();
        if (stillAlive.expired()) {
            return;
        }
    }
    arm();
}

void TimerfdBootTimer::arm() {
    if (!timer) {
        return;
    }
    itimerspec setting{};
    if (!pending.empty()) {
        // A deadline already past makes the timer expire at once, so the
        // call still comes from the event loop. Zero would disarm: at least 1 ns.
        std::int64_t deadline = std::max<std::int64_t>(pending.begin()->first, 1);
        setting.it_value.tv_sec = static_cast<time_t>(deadline / 1'000'000'000);
        setting.it_value.tv_nsec = static_cast<long>(deadline % 1'000'000'000);
    }
    ::timerfd_settime(timer.get(), TFD_TIMER_ABSTIME, &setting, nullptr);
}
