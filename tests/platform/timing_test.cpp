// Events, the millisecond clock and the periodic timer. Nothing here asserts how fast or how
// precisely time passes; waits that must end are bounded generously only to keep a broken build
// from hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/periodic_timer.h"

using namespace kaplor;

TEST(AutoResetEvent, OneSignalReleasesOneWaitAndIsConsumed) {
    AutoResetEvent ev;
    eventCreate(ev);
    EXPECT_FALSE(eventTest(ev));
    eventSet(ev);
    eventSet(ev);  // signals do not count up
    EXPECT_TRUE(eventTest(ev));
    EXPECT_FALSE(eventTest(ev));
    eventSet(ev);
    EXPECT_TRUE(eventWait(ev, 0));
    EXPECT_FALSE(eventWait(ev, 0));
    // Re-creating an open event resets it.
    eventSet(ev);
    eventCreate(ev);
    EXPECT_FALSE(eventTest(ev));
    eventClose(ev);
}

TEST(AutoResetEvent, ClosedEventIgnoresSignalsAndNeverBlocks) {
    AutoResetEvent ev;
    EXPECT_FALSE(eventIsOpen(ev));
    eventSet(ev);
    EXPECT_FALSE(eventTest(ev));
    EXPECT_FALSE(eventWait(ev, kWaitForever));  // returns at once instead of blocking for ever
    eventCreate(ev);
    eventSet(ev);
    eventClose(ev);
    EXPECT_FALSE(eventTest(ev));  // the pending signal went with the close
}

TEST(AutoResetEvent, SignalFromAnotherThreadWakesAnUnlimitedWait) {
    AutoResetEvent ev;
    eventCreate(ev);
    std::thread signaller([&] { eventSet(ev); });
    EXPECT_TRUE(eventWait(ev, kWaitForever));
    signaller.join();
    eventClose(ev);
}

TEST(AutoResetEvent, CloseWakesAWaiterWithFalse) {
    AutoResetEvent ev;
    eventCreate(ev);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = eventWait(ev, kWaitForever) ? 1 : 0; });
    // Close until the waiter has returned (it may not be waiting yet at the first close).
    while (result == -1) {
        eventClose(ev);
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_EQ(result, 0);
}

TEST(MillisecondClock, ComparisonsHoldAcrossTheWrap) {
    EXPECT_TRUE(timeReached(100, 100));
    EXPECT_TRUE(timeReached(101, 100));
    EXPECT_FALSE(timeReached(99, 100));
    // Due just before the counter wraps, now just after it.
    EXPECT_TRUE(timeReached(5u, 0xFFFFFFF0u));
    EXPECT_FALSE(timeReached(0xFFFFFFF0u, 5u));
    EXPECT_EQ(millisecondsSince(3u, 0xFFFFFFFEu), 5u);
    const uint32_t a = clockMilliseconds();
    const uint32_t b = clockMilliseconds();
    EXPECT_TRUE(timeReached(b, a));  // monotonic
}

TEST(PeriodicTimer, DeadlinesAdvanceFromThePreviousDeadline) {
    using namespace std::chrono;
    const steady_clock::time_point t0{};
    const auto period = milliseconds(1);
    // On time or a little late: the next deadline is the previous one plus the period, even when
    // that is already past, so late wake-ups catch up instead of drifting.
    EXPECT_EQ(nextTimerDeadline(t0, period, t0), t0 + period);
    EXPECT_EQ(nextTimerDeadline(t0, period, t0 + milliseconds(30)), t0 + period);
    // Hopelessly late (the process was stopped): start a fresh schedule from now.
    const auto late = t0 + milliseconds(1000);
    EXPECT_EQ(nextTimerDeadline(t0, period, late), late + period);
}

namespace {
struct Counter {
    std::atomic<int> calls{0};
    AutoResetEvent reached;
    int target = 0;
};
void countCall(void* context) {
    auto* c = static_cast<Counter*>(context);
    if (++c->calls == c->target) eventSet(c->reached);
}
}  // namespace

TEST(PeriodicTimer, CallsBackUntilStoppedAndRestarts) {
    PeriodicTimer timer;
    timerStop(timer);  // stopping a timer that never ran is harmless
    Counter counter;
    eventCreate(counter.reached);
    counter.target = 5;
    ASSERT_TRUE(timerStart(timer, 1, countCall, &counter));
    EXPECT_FALSE(timerStart(timer, 1, countCall, &counter));  // already running
    EXPECT_TRUE(timerRunning(timer));
    ASSERT_TRUE(eventWait(counter.reached, 10000));
    timerStop(timer);
    EXPECT_FALSE(timerRunning(timer));
    const int afterStop = counter.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.calls, afterStop);  // no call once stop has returned

    counter.target = afterStop + 3;
    ASSERT_TRUE(timerStart(timer, 1, countCall, &counter));
    EXPECT_TRUE(eventWait(counter.reached, 10000));
    timerStop(timer);
    eventClose(counter.reached);
}
