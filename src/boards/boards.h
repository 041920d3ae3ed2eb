// Reset routines of the built-in boards, one group per board family file.
#pragma once

namespace kaplor {

// discrete.cpp: boards without registers or with a single latch.
void resetNrom();

}  // namespace kaplor
