#include "boards/board_battery.h"

#include "boards/bandai_fcg.h"
#include "sound/expansion.h"
#include "core/rom_image.h"

namespace kaplor {

BatteryArea boardBatteryData() {
    if (rom.mapper == 16 && rom.crc != 0x3F15D20D) return {eepromImage, sizeof eepromImage};
    if (rom.mapper == 19 && (rom.crc == 0x10C8F2FA || rom.crc == 0xBC11E61A || rom.crc == 0x47C2020B))
        return {n106.ram, sizeof n106.ram};
    return {nullptr, 0};
}

}  // namespace kaplor
