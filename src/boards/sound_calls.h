// The expansion sound chips as the boards call them (mappers 19, 24 and 26): the VRC6 registers,
// the Namco 106 ports, channel count, RAM and unpacked samples. They belong to the sound code.
#pragma once

#include "sound/expansion.h"
