/*
 * Checks TimerfdBootTimer from outside: callbacks are scheduled at wall-clock time points and must
 * run from the event loop, in deadline order and never before they are due. A deadline already
 * past still waits for the next loop turn instead of running inside schedule. Callbacks may
 * schedule another deadline or destroy the timer, and destroying it drops every pending callback.
 */
#include "app/platform/TimerfdBootTimer.h"

#include <QTest>

#include <map>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

class TimerfdBootTimerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firesInDeadlineOrderNeverEarly() {
        TimerfdBootTimer timer;
        const std::map<int, Clock::duration> dueAfter{{1, 30ms}, {2, 60ms}, {3, 90ms}};
        std::vector<std::pair<int, Clock::time_point>> firings;
        const Clock::time_point start = Clock::now();
        // Scheduled out of order (3, 1, 2), so the firing order must come from the deadlines, not
        // from the order of scheduling.
        for (int label : {3, 1, 2}) {
            timer.schedule(start + dueAfter.at(label),
                           [&firings, label] { firings.emplace_back(label, Clock::now()); });
        }
        // Nothing runs inside schedule itself.
        QVERIFY(firings.empty());

        QTRY_COMPARE_WITH_TIMEOUT(firings.size(), std::size_t{3}, 5000);
        for (int expected = 1; expected <= 3; ++expected) {
            auto [label, at] = firings[static_cast<std::size_t>(expected - 1)];
            QCOMPARE(label, expected);
            // Firing times come from the same clock as start, so a callback run before its
            // deadline shows as early.
            QVERIFY2(at >= start + dueAfter.at(label),
                     qPrintable(QStringLiteral("%1 fired early").arg(label)));
        }
    }

    void pastDeadlineFiresFromTheEventLoop() {
        TimerfdBootTimer timer;
        int calls = 0;
        // An hour overdue, yet still not run synchronously: calls stays 0 until the loop turns.
        timer.schedule(Clock::now() - 1h, [&calls] { ++calls; });
        QCOMPARE(calls, 0);
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
    }

    void callbackMayScheduleTheNext() {
        TimerfdBootTimer timer;
        std::vector<int> order;
        timer.schedule(Clock::now() + 10ms, [&] {
            order.push_back(1);
            timer.schedule(Clock::now() - 1s, [&order] { order.push_back(2); });
        });
        QTRY_COMPARE_WITH_TIMEOUT(order, (std::vector<int>{1, 2}), 5000);
    }

    void destroyingCancelsPendingDeadlines() {
        auto timer = std::make_unique<TimerfdBootTimer>();
        int calls = 0;
        timer->schedule(Clock::now() - 1s, [&calls] { ++calls; });
        timer->schedule(Clock::now() + 20ms, [&calls] { ++calls; });
        timer.reset();
        // 200 ms covers both deadlines, and the overdue one would have run at the first loop turn.
        QTest::qWait(200);
        QCOMPARE(calls, 0);
    }

    void callbackMayDestroyTheTimer() {
        auto timer = std::make_unique<TimerfdBootTimer>();
        int calls = 0;
        // Both are due when the loop next turns; the earlier one ends the timer.
        timer->schedule(Clock::now() - 2s, [&] {
            ++calls;
            timer.reset();
        });
        timer->schedule(Clock::now() - 1s, [&calls] { ++calls; });
        QTRY_VERIFY_WITH_TIMEOUT(!timer, 5000);
        // The second callback was due as well; the extra wait gives it a chance to run after the
        // timer is gone, which it must not.
        QTest::qWait(100);
        QCOMPARE(calls, 1);
    }
};

QTEST_GUILESS_MAIN(TimerfdBootTimerTest)

#include "TimerfdBootTimerTest.moc"
