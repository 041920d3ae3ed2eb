// Reset routines of the boards without an interrupt counter.
#pragma once

namespace kaplor {

// discrete.cpp
void resetNrom();

}  // namespace kaplor
