/*
 * Schedules deadlines two ways: manual mode queues each callback until fireNext runs the oldest,
 * while real time hands it to a Qt timer tied to context, or queues it at once when the deadline
 * has passed.
 */
#include "FakeBootTimer.h"

#include <QMetaObject>
#include <QTimer>

bool FakeBootTimer::State::fireNext() {
    if (pending.empty()) {
        return false;
    }
    auto fired = std::move(pending.front());
    pending.pop_front();
    fired();
    return true;
}

void FakeBootTimer::schedule(Clock::time_point until, std::function<void()> fired) {
    state->scheduled.push_back(until);
    if (state->mode == Mode::manual) {
        state->pending.push_back(std::move(fired));
        return;
    }
    // Rounds up, so a deadline 0.4 ms away waits 1 ms instead of counting as already due.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (wait.count() <= 0) {
        QMetaObject::invokeMethod(&context, std::move(fired), Qt::QueuedConnection);
    } else {
        QTimer::singleShot(wait, Qt::PreciseTimer, &context, std::move(fired));
    }
}
