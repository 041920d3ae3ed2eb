// The expansion sound chips as the boards call them (mappers 19, 24 and 26): the sound code's
// interface (vrc6Write, the n106 functions and the chip's RAM and samples).
#pragma once

#include "sound/expansion.h"
