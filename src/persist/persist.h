// Save states, screenshots and the installed palette, as the emulation thread's actions use them.
#pragma once

#include "persist/save_state.h"
#include "persist/screenshot.h"
#include "video/palette.h"
