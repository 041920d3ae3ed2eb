#include "core/save_memory.h"

#include <algorithm>

#include "boards/board_battery.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "core/state_stream.h"
#include "disk/disk_system.h"

namespace kaplor {

std::vector<uint8_t> batteryFileImage;

namespace {

constexpr uint32_t kCartRamSize = 0x2000;

// The disk image copy and its write map have the same length; never trust either alone.
uint32_t diskBytes() { return mem.diskWriteMapSize < mem.chrSize ? mem.diskWriteMapSize : mem.chrSize; }

uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void applyDiskChanges(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 4) return;
    const int32_t count = static_cast<int32_t>(getU32(bytes.data()));  // a negative count reads nothing
    const uint32_t n = diskBytes();
    size_t at = 4;
    for (int32_t k = 0; k < count && bytes.size() - at >= 5; ++k, at += 5) {
        const uint32_t offset = getU32(bytes.data() + at);
        if (offset >= n) continue;
        mem.diskWriteMap[offset] = 1;
        mem.chrRom[offset] = bytes[at + 4];
    }
}

}  // namespace

bool savesDiskChanges() { return rom.mapper == 20 && mem.diskWriteMap && mem.chrRom; }

BatteryMemory batteryMemory() {
    if (!mem.cpu || !rom.hasBattery || rom.mapper == 20) return {nullptr, 0};
    // A serial EEPROM or a sound chip's RAM, for the images whose board keeps its saves there.
    const BatteryArea chip = boardBatteryData();
    if (chip.data) return {chip.data, chip.size};
    return {mem.cpu + 0x6000, kCartRamSize};
}

void applyBatteryFileImage(const std::vector<uint8_t>& bytes) {
    if (savesDiskChanges()) {
        applyDiskChanges(bytes);
        return;
    }
    const BatteryMemory m = batteryMemory();
    if (!m.data) return;
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), m.size)), m.data);
}

std::vector<uint8_t> batteryContents() {
    if (savesDiskChanges()) {
        std::vector<uint8_t> out;
        StateWriter w(out);
        diskWriteChangedList(w);
        return out;
    }
    const BatteryMemory m = batteryMemory();
    if (!m.data) return {};
    return std::vector<uint8_t>(m.data, m.data + m.size);
}

void restoreBatteryContents(const std::vector<uint8_t>& contents) {
    if (savesDiskChanges()) {
        StateReader in(contents.data(), contents.size());
        diskReadChangedList(in);
        return;
    }
    const BatteryMemory m = batteryMemory();
    if (m.data && contents.size() == m.size) std::copy(contents.begin(), contents.end(), m.data);
}

}  // namespace kaplor
