#include "tools/cheat_list.h"

namespace kaplor {

void clearCheatList() {}

}  // namespace kaplor
