// A periodic timer on its own thread. Deadlines are absolute: each one is the previous deadline
// plus the period, so the time the callback takes and the lateness of the wake-ups do not add up
// to drift. A timer that falls far behind (the process was suspended) starts a fresh schedule
// instead of firing a burst of missed periods.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kaplor {

using TimerCallback = void (*)(void* context);

struct PeriodicTimer {
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool stopRequested = false;
};

// Largest lag, in periods, that the schedule catches up by firing missed periods back to back.
constexpr int64_t kTimerMaxCatchUpPeriods = 100;

// The deadline after `previous` for a timer of `period` when it is now `now`: previous + period,
// unless that lies more than kTimerMaxCatchUpPeriods periods in the past, then now + period.
std::chrono::steady_clock::time_point nextTimerDeadline(std::chrono::steady_clock::time_point previous,
                                                        std::chrono::steady_clock::duration period,
                                                        std::chrono::steady_clock::time_point now);

// Starts calling `callback(context)` every `periodMs` milliseconds (at least 1) on a new thread.
// Returns false when the timer is already running.
bool timerStart(PeriodicTimer& timer, uint32_t periodMs, TimerCallback callback, void* context);
// Stops the timer and waits for its thread; a callback in progress completes first. Does nothing
// when the timer is not running. Must not be called from the callback.
void timerStop(PeriodicTimer& timer);
bool timerRunning(const PeriodicTimer& timer);

}  // namespace kaplor
