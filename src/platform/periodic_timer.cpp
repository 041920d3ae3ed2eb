#include "platform/periodic_timer.h"

namespace kaplor {

using Clock = std::chrono::steady_clock;

Clock::time_point nextTimerDeadline(Clock::time_point previous, Clock::duration period, Clock::time_point now) {
    const Clock::time_point next = previous + period;
    if (now - next > period * kTimerMaxCatchUpPeriods) return now + period;
    return next;
}

static void timerThread(PeriodicTimer* timer, Clock::duration period, TimerCallback callback, void* context) {
    Clock::time_point deadline = Clock::now() + period;
    std::unique_lock<std::mutex> guard(timer->lock);
    while (!timer->stopRequested) {
        if (timer->wake.wait_until(guard, deadline, [timer] { return timer->stopRequested; })) break;
        guard.unlock();
        callback(context);
        deadline = nextTimerDeadline(deadline, period, Clock::now());
        guard.lock();
    }
}

bool timerStart(PeriodicTimer& timer, uint32_t periodMs, TimerCallback callback, void* context) {
    if (timer.thread.joinable()) return false;
    {
        std::lock_guard<std::mutex> guard(timer.lock);
        timer.stopRequested = false;
    }
    const Clock::duration period = std::chrono::milliseconds(periodMs ? periodMs : 1);
    timer.thread = std::thread(timerThread, &timer, period, callback, context);
    return true;
}

void timerStop(PeriodicTimer& timer) {
    if (!timer.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(timer.lock);
        timer.stopRequested = true;
    }
    timer.wake.notify_all();
    timer.thread.join();
}

bool timerRunning(const PeriodicTimer& timer) { return timer.thread.joinable(); }

}  // namespace kaplor
