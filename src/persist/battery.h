// Battery-backed cartridge RAM (.sav) and disk changes (.sad).
#pragma once

namespace kaplor {

class DODERID;

void readBatteryFile(DODERID& emulator);
void writeBatteryFile(DODERID& emulator);

}  // namespace kaplor
