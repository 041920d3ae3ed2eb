#include "core/doderid.h"

namespace kaplor {

DODERID emulator;

}  // namespace kaplor
