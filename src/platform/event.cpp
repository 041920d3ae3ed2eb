#include "platform/event.h"

#include <chrono>

namespace kaplor {

void eventCreate(AutoResetEvent& event) {
    std::lock_guard<std::mutex> guard(event.lock);
    event.open = true;
    event.signalled = false;
}

void eventClose(AutoResetEvent& event) {
    {
        std::lock_guard<std::mutex> guard(event.lock);
        event.open = false;
        event.signalled = false;
    }
    event.wake.notify_all();
}

bool eventIsOpen(AutoResetEvent& event) {
    std::lock_guard<std::mutex> guard(event.lock);
    return event.open;
}

void eventSet(AutoResetEvent& event) {
    {
        std::lock_guard<std::mutex> guard(event.lock);
        if (!event.open) return;
        event.signalled = true;
    }
    event.wake.notify_one();
}

bool eventTest(AutoResetEvent& event) {
    std::lock_guard<std::mutex> guard(event.lock);
    if (!event.open || !event.signalled) return false;
    event.signalled = false;
    return true;
}

bool eventWait(AutoResetEvent& event, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(event.lock);
    auto ready = [&] { return !event.open || event.signalled; };
    if (timeoutMs == kWaitForever) {
        event.wake.wait(guard, ready);
    } else if (!event.wake.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    if (!event.open) return false;
    event.signalled = false;
    return true;
}

}  // namespace kaplor
