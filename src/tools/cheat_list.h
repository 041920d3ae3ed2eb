// The list of locked memory values (cheats).
#pragma once

namespace kaplor {

void clearCheatList();

}  // namespace kaplor
