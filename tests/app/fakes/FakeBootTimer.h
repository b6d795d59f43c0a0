#pragma once

#include "app/platform/BootTimer.h"

#include <QObject>

#include <deque>
#include <memory>
#include <vector>

// A boot timer under the test's control. Manual: deadlines wait until the
// test fires them, oldest first, whatever their time. Real time: each fires
// at its instant on the main thread through a Qt timer (a passed one on the
// next turn of the event loop); those die with the timer.
class FakeBootTimer : public BootTimer {
public:
    using Clock = std::chrono::system_clock;
    enum class Mode { manual, realTime };

    struct State {
        Mode mode = Mode::manual;
        std::vector<Clock::time_point> scheduled; // every deadline asked for, in order
        std::deque<std::function<void()>> pending;

        // Runs the oldest pending deadline's callback; false when none waits.
        bool fireNext();
    };

    explicit FakeBootTimer(std::shared_ptr<State> state)
        : state(std::move(state)) {}

    void schedule(Clock::time_point until, std::function<void()> fired) override;

private:
    std::shared_ptr<State> state;
    QObject context;
};
