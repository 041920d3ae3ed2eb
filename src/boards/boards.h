// Reset routines of the built-in boards, declared per board family.
#pragma once

#include "boards/boards_counter.h"
#include "boards/boards_latch.h"
