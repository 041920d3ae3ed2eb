// The millisecond clock: a 32-bit count that wraps after about 49.7 days. Times are compared by
// their unsigned difference, so comparisons stay right across the wrap.
#pragma once

#include <cstdint>

namespace kaplor {

// Milliseconds of a monotonic clock, truncated to 32 bits.
uint32_t clockMilliseconds();

// Milliseconds from `since` to `now`, across a wrap of the counter.
inline uint32_t millisecondsSince(uint32_t now, uint32_t since) { return now - since; }

// True when `now` has reached `due`: `due` lies at most 2^31 - 1 ms in the past.
inline bool timeReached(uint32_t now, uint32_t due) { return static_cast<int32_t>(now - due) >= 0; }

}  // namespace kaplor
