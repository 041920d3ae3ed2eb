// Auto-reset events: one waiter is released per signal and the signal is consumed by that
// release. An event is a plain record that can be opened (created) and closed repeatedly; a
// closed event ignores signals and never blocks a waiter.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kaplor {

struct AutoResetEvent {
    std::mutex lock;
    std::condition_variable wake;
    bool open = false;
    bool signalled = false;
};

// Waits without a time limit.
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// Opens the event in the non-signalled state (an open event is reset).
void eventCreate(AutoResetEvent& event);
// Closes the event: pending signals are dropped and every waiter returns false.
void eventClose(AutoResetEvent& event);
bool eventIsOpen(AutoResetEvent& event);
// Signals the event; does nothing when it is closed.
void eventSet(AutoResetEvent& event);
// Consumes a pending signal without waiting; false when there is none or the event is closed.
bool eventTest(AutoResetEvent& event);
// Waits up to `timeoutMs` milliseconds (kWaitForever: no limit) for a signal and consumes it.
// Returns false on timeout or when the event is or becomes closed.
bool eventWait(AutoResetEvent& event, uint32_t timeoutMs);

}  // namespace kaplor
