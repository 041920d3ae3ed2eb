// The NSF player's machine: the all-RAM memory map, the tune copies and the routine calls. Used by
// the player (nsf_player.cpp) under its lock.
#pragma once

#include <cstdint>

#include "nsf/nsf_player.h"

namespace kaplor {

// The player's own record (nsfTune() is its read-only face).
NsfTune& nsfTuneRecord();

// Allocates the 64 KB RAM block (and the sprite RAM that a $4014 write copies into); frees them.
void nsfAllocateMachine();
void nsfFreeMachine();

// Clears the RAM block, copies the tune in (bank bytes or load page), installs the memory map,
// enables the sound channels and runs the init routine of song n.
void nsfBuildAndInitSong(int n);
// Runs the play routine once with fresh registers.
void nsfCallPlay();
// Lowers the instruction limits of init and play (the fuzz target does, so that a runaway routine
// costs little); the player keeps kNsfInitInstructionLimit and kNsfPlayInstructionLimit.
void nsfSetInstructionLimits(uint32_t init, uint32_t play);

// Copies the tune page `bank` into RAM at $8000 + slot x 4 KB; a page beyond the tune gives zeros.
void nsfCopyBank(int slot, uint32_t bank);

}  // namespace kaplor
