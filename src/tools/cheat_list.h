// The list of locked memory values (cheats).
#pragma once

namespace kaplor {

void clearCheatList();
// Writes every enabled cheat's value into the machine; the emulation thread calls it once per
// frame at line 240 while cheats are enabled.
void applyCheats();

}  // namespace kaplor
