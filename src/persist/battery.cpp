#include "persist/battery.h"

namespace kaplor {

// Battery files are not kept yet.
void readBatteryFile(DODERID&) {}
void writeBatteryFile(DODERID&) {}

}  // namespace kaplor
