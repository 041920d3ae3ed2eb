// Reset routines of the boards with interrupt counters (MMC3 family, unlicensed MMC3 boards,
// line-stepped counter boards).
#pragma once

namespace kaplor {

}  // namespace kaplor
