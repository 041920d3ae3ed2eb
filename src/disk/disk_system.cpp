// The disk system board and drive.
//
// The drive is not a bit-level model: it follows the control values the BIOS writes to $4025 and
// moves a byte position over the side, one byte per data-register access. The side count of the
// header is never trusted: every disk access is checked against the disk data, so a side beyond
// the data, a truncated last side or a position run off either end reads 0 and drops writes.
#include "disk/disk_system.h"

#include "disk/disk_sides.h"

#include <cstdio>
#include <cstring>

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "ppu/ppu.h"

namespace kaplor {

DiskDrive disk;

namespace {

uint8_t biosImage[kDiskBiosSize];

constexpr int32_t kReadyDelay = 69632;

int32_t timerReload() { return (disk.timerHigh * 256 + disk.timerLow) / 114; }

uint8_t lastControl() { return mem.cpu[0x4025]; }

// Offset in the disk data of the byte at the current position, or -1 when outside the data.
int64_t dataOffset(int32_t position) {
    const int64_t off = static_cast<int64_t>(disk.sideBase) + position;
    if (position < 0 || off < 0 || off >= static_cast<int64_t>(mem.chrSize)) return -1;
    return off;
}

uint8_t diskByte(int32_t position) {
    const int64_t off = dataOffset(position);
    return off < 0 ? 0 : mem.chrRom[off];
}

void storeDiskByte(int32_t position, uint8_t v) {
    const int64_t off = dataOffset(position);
    if (off < 0) return;
    mem.chrRom[off] = v;
    if (static_cast<uint64_t>(off) < mem.diskWriteMapSize) mem.diskWriteMap[off] = 1;
}

void writeRam(uint16_t address, uint8_t value) { mem.cpu[address] = value; }

int driveTick() {
    if (regs.irqEnabled && state.scanline >= 0 && state.scanline <= 239) {
        disk.status = 2;
        return 1;
    }
    if (disk.timerEnabled) {
        if (disk.timerCount > 0) --disk.timerCount;
        if (disk.timerCount == 0) {
            disk.timerCount = timerReload();
            disk.timerEnabled = 0;
            disk.status = 1;
            return 1;
        }
    }
    return 0;
}

void saveDisk(StateWriter& out) {
    out.i32(disk.sideBase);
    out.i32(disk.position);
    out.i32(disk.savedPosition);
    out.u8(disk.savedByte);
    out.i32(disk.ejected);
    out.i32(disk.timerCount);
    out.i32(disk.timerEnabled);
    out.i32(disk.writeArmed);
    out.i32(disk.atGap);
    out.i32(disk.status);
    out.i32(disk.side);
    out.i32(disk.notReady);
    out.i32(disk.readyDelay);
    out.i32(regs.irqEnabled);
    out.i32(disk.timerLow);
    out.i32(disk.timerHigh);
    out.bytes(mem.cpu + 0x8000, 0x8000);
    diskWriteChangedList(out);
}

void loadDisk(StateReader& in) {
    disk.sideBase = in.i32();
    disk.position = in.i32();
    disk.savedPosition = in.i32();
    disk.savedByte = in.u8();
    disk.ejected = in.i32();
    disk.timerCount = in.i32();
    disk.timerEnabled = in.i32();
    disk.writeArmed = in.i32();
    disk.atGap = in.i32();
    disk.status = in.i32();
    disk.side = in.i32();
    disk.notReady = in.i32();
    disk.readyDelay = in.i32();
    regs.irqEnabled = in.i32();
    disk.timerLow = in.i32();
    disk.timerHigh = in.i32();
    in.bytes(mem.cpu + 0x8000, 0x8000);
    diskReadChangedList(in);
}

void sideChanged() {
    disk.ejected = 1;
    disk.atGap = 1;
    disk.position = 0;
    disk.notReady = 1;
    disk.readyDelay = kReadyDelay;
}

}  // namespace

bool setDiskBios(const uint8_t* data, size_t size) {
    diskBiosLoaded = size >= static_cast<size_t>(kDiskBiosSize);
    if (diskBiosLoaded) std::memcpy(biosImage, data, kDiskBiosSize);
    return diskBiosLoaded;
}

const uint8_t* diskBios() { return biosImage; }

void resetDiskSystem() {
    for (int s = 0; s < 4; ++s) regs.prgWindow[s] = s * 0x2000;  // RAM of the upper half
    std::memcpy(mem.cpu + 0xE000, biosImage, kDiskBiosSize);
    state.chrRamWritable = 1;
    std::memset(&disk, 0, sizeof disk);
    disk.atGap = 1;
    regs.irqEnabled = 0;
    for (int p = 8; p <= 13; ++p) cpuMap.writeHandler[p] = writeRam;
    cpuMap.writeHandler[14] = cpuMap.writeHandler[15] = diskWriteRegister;  // the BIOS is not writable
    hooks.onExpansionWrite = diskWriteRegister;
    hooks.onExpansionRead = diskReadRegister;
    hooks.onLineEnd = driveTick;
    hooks.saveState = saveDisk;
    hooks.loadState = loadDisk;
}

void diskWriteRegister(uint16_t address, uint8_t v) {
    switch (address) {
    case 0x4020:
        disk.timerLow = v;
        disk.timerCount = timerReload();
        break;
    case 0x4021:
        disk.timerHigh = v;
        disk.timerCount = timerReload();
        break;
    case 0x4022: disk.timerEnabled = v & 2; break;
    case 0x4024: {
        const uint8_t c = lastControl();
        if (c & 0x04) break;  // read mode
        if (c == 0xE9 || c == 0xE1) {
            if (disk.writeArmed) {
                disk.savedByte = diskByte(disk.position);
                disk.savedPosition = disk.position;
                storeDiskByte(disk.position, v);
                ++disk.position;
            } else {
                disk.writeArmed = 1;  // the first data write after a control write is dropped
            }
        } else {
            if (c == 0xF1 || c == 0xF9) {
                --disk.savedPosition;
                disk.atGap = 1;
            }
            disk.writeArmed = 0;
        }
        break;
    }
    case 0x4025:
        if (v & 0x08)
            mirrorHorizontal();
        else
            mirrorVertical();
        regs.irqEnabled = (v >> 7) & 1;
        if (v & 0x02) disk.position = 0;
        if (v & 0x01) disk.writeArmed = 0;
        if (v == 0x26 || v == 0x2E) disk.atGap = 1;
        if ((v == 0x2D || v == 0x25 || v == 0x21 || v == 0x29) && disk.atGap == 0) --disk.position;
        if (v == 0xF1 || v == 0xF9) {
            storeDiskByte(disk.savedPosition, disk.savedByte);
            --disk.position;
        }
        mem.cpu[0x4025] = v;
        break;
    default: break;
    }
}

void (*diskReadHandOff)(uint16_t address) = nullptr;

namespace {

uint8_t readDriveRegister(uint16_t address) {
    switch (address) {
    case 0x4030: {
        const uint8_t s = static_cast<uint8_t>(disk.status);
        disk.status = 0;
        return s;
    }
    case 0x4031: {
        if (!regs.irqEnabled) return 0;
        const uint8_t v = diskByte(disk.position);
        const uint8_t c = lastControl();
        if (c == 0xE5 || c == 0xED) {
            ++disk.position;
            disk.atGap = 0;
        } else if (c == 0xF1 || c == 0xF5 || c == 0xF9 || c == 0xFD) {
            --disk.position;
            disk.atGap = 1;
        }
        return v;
    }
    case 0x4032: {
        if (disk.atGap == 0) {
            --disk.position;
            disk.atGap = 1;
        }
        const uint8_t v = static_cast<uint8_t>((disk.ejected & 1) | ((disk.notReady & 1) << 1) | (disk.ejected ? 4 : 0) | 0x40);
        if (!disk.ejected && disk.readyDelay > 0 && --disk.readyDelay == 0) disk.notReady = 0;
        return v;
    }
    case 0x4033: return 0x80;
    default: return 0;
    }
}

}  // namespace

uint8_t diskReadRegister(uint16_t address) {
    const uint8_t v = readDriveRegister(address);
    if (diskReadHandOff && (address == 0x4030 || address == 0x4031)) diskReadHandOff(address);
    return v;
}

void diskNextSide() {
    ++disk.side;
    if (disk.side < rom.diskSides)
        disk.sideBase = disk.side * kDiskSideSize;
    else
        disk.side = rom.diskSides > 0 ? rom.diskSides - 1 : 0;
    sideChanged();
}

void diskPreviousSide() {
    --disk.side;
    if (disk.side < 0)
        disk.side = 0;
    else
        disk.sideBase = disk.side * kDiskSideSize;
    sideChanged();
}

void diskToggleInsert() {
    disk.ejected = 1 - disk.ejected;
    disk.atGap = 1;
    disk.position = 0;
    disk.notReady = 1;
    disk.readyDelay = kReadyDelay;
}

int diskSideNumber() { return disk.side; }
bool diskInserted() { return disk.ejected == 0; }

std::string diskStatusMessage() {
    return "Disk side " + std::to_string(disk.side) + (disk.ejected ? " is not inserted" : " is inserted");
}

void diskWriteChangedList(StateWriter& out) {
    int32_t count = 0;
    for (uint32_t i = 0; i < mem.diskWriteMapSize; ++i) count += mem.diskWriteMap[i] != 0;
    out.i32(count);
    for (uint32_t i = 0; i < mem.diskWriteMapSize; ++i) {
        if (!mem.diskWriteMap[i]) continue;
        out.i32(static_cast<int32_t>(i));
        out.u8(mem.chrRom[i]);
    }
}

bool diskReadChangedList(StateReader& in) {
    const int32_t count = in.i32();
    if (!in.ok() || count < 0 || static_cast<uint64_t>(count) * 5 > in.remaining()) return false;
    // Start from the disk as the image file holds it, so bytes changed after the list was made do
    // not survive as unflagged changes.
    if (rom.image.size() >= mem.chrSize && mem.chrRom) std::memcpy(mem.chrRom, rom.image.data(), mem.chrSize);
    if (mem.diskWriteMap) std::memset(mem.diskWriteMap, 0, mem.diskWriteMapSize);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t off = in.i32();
        const uint8_t v = in.u8();
        if (off < 0 || static_cast<uint32_t>(off) >= mem.chrSize || static_cast<uint32_t>(off) >= mem.diskWriteMapSize)
            continue;
        mem.chrRom[off] = v;
        mem.diskWriteMap[off] = 1;
    }
    return in.ok();
}

}  // namespace kaplor
