#include "tools/cheat_list.h"

namespace kaplor {

// No cheat list yet: nothing to clear or apply.
void clearCheatList() {}
void applyCheats() {}

}  // namespace kaplor
