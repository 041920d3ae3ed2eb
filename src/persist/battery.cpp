// Battery files. Every read is bounded by the memory it fills: a short .sav fills only its length,
// a .sad record count never reads past the end of the file, and a record outside the disk image is
// skipped.
#include "persist/battery.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "boards/board_battery.h"
#include "core/doderid.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "core/state_stream.h"
#include "disk/disk_system.h"
#include "persist/failure_text.h"
#include "persist/file_io.h"

namespace kaplor {

namespace {

constexpr uint32_t kCartRamSize = 0x2000;

bool isDiskImage() { return rom.mapper == 20 && mem.diskWriteMap && mem.chrRom; }

// The disk image copy and its write map have the same length; never trust either alone.
uint32_t diskBytes() { return mem.diskWriteMapSize < mem.chrSize ? mem.diskWriteMapSize : mem.chrSize; }

uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The same count-and-pairs list that save states carry.
std::vector<uint8_t> diskChangedList() {
    std::vector<uint8_t> out;
    StateWriter w(out);
    diskWriteChangedList(w);
    return out;
}

bool writeWhole(const std::string& path, const void* data, size_t size, std::string* why) {
    errno = 0;
    if (writeFileAtomic(path, data, size)) return true;
    setReason(why, fileErrorText(errno));
    return false;
}

bool writeDiskChanges(const DODERID& emu, std::string* why) {
    const std::vector<uint8_t> out = diskChangedList();
    // A disk the game never wrote leaves any earlier file as it is.
    if (out.size() <= 4) return true;
    return writeWhole(sadFilePath(emu), out.data(), out.size(), why);
}

void readDiskChanges(const DODERID& emu) {
    std::FILE* f = openRegularFile(sadFilePath(emu));
    if (!f) return;
    uint8_t head[4];
    if (std::fread(head, 1, 4, f) == 4) {
        const int32_t count = static_cast<int32_t>(getU32(head));  // a negative count reads nothing
        const uint32_t n = diskBytes();
        uint8_t rec[5];
        for (int32_t k = 0; k < count && std::fread(rec, 1, 5, f) == 5; ++k) {
            const uint32_t offset = getU32(rec);
            if (offset >= n) continue;
            mem.diskWriteMap[offset] = 1;
            mem.chrRom[offset] = rec[4];
        }
    }
    std::fclose(f);
}

}  // namespace

std::string savFilePath(const DODERID& emu) { return emu.saveDir + emu.romBaseName + ".sav"; }
std::string sadFilePath(const DODERID& emu) { return emu.saveDir + emu.romBaseName + ".sad"; }
std::string batteryFilePath(const DODERID& emu) { return isDiskImage() ? sadFilePath(emu) : savFilePath(emu); }

BatteryMemory batteryMemory() {
    if (!mem.cpu || !rom.hasBattery || rom.mapper == 20) return {nullptr, 0};
    // A serial EEPROM or a sound chip's RAM, for the images whose board keeps its saves there.
    const BatteryArea chip = boardBatteryData();
    if (chip.data) return {chip.data, chip.size};
    return {mem.cpu + 0x6000, kCartRamSize};
}

bool batteryFilesOn = true;

void readBatteryFile(DODERID& emu) {
    if (!batteryFilesOn) return;
    if (isDiskImage()) {
        readDiskChanges(emu);
        return;
    }
    const BatteryMemory m = batteryMemory();
    if (!m.data) return;
    // A short file fills only its length; the rest keeps its content. Bytes beyond the size are
    // ignored.
    std::vector<uint8_t> bytes;
    if (!readFileLimited(savFilePath(emu), m.size, bytes)) return;
    std::copy(bytes.begin(), bytes.end(), m.data);
}

bool writeBatteryFile(DODERID& emu, std::string* why) {
    if (!batteryFilesOn) return true;
    if (isDiskImage()) return writeDiskChanges(emu, why);
    const BatteryMemory m = batteryMemory();
    if (!m.data) return true;
    return writeWhole(savFilePath(emu), m.data, m.size, why);
}

std::vector<uint8_t> batteryContents() {
    if (isDiskImage()) return diskChangedList();
    const BatteryMemory m = batteryMemory();
    if (!m.data) return {};
    return std::vector<uint8_t>(m.data, m.data + m.size);
}

void restoreBatteryContents(const std::vector<uint8_t>& contents) {
    if (isDiskImage()) {
        StateReader in(contents.data(), contents.size());
        diskReadChangedList(in);
        return;
    }
    const BatteryMemory m = batteryMemory();
    if (m.data && contents.size() == m.size) std::copy(contents.begin(), contents.end(), m.data);
}

}  // namespace kaplor
