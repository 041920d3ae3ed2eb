// The disk system (mapper 20): 32 KB of RAM at $6000-$DFFF, the 8 KB BIOS at $E000-$FFFF, a
// one-shot timer interrupt and a drive that serves the current side's bytes through $4020-$4033.
#pragma once

#include <cstdint>
#include <string>

#include "core/state_stream.h"

namespace kaplor {

constexpr int kDiskSideSize = 65500;
constexpr int kDiskBiosSize = 8192;
// Bytes of the disk state block before its list of changed bytes: 15 int32 fields, one byte and
// the 32 KB of $8000-$FFFF.
constexpr int kDiskStateFixedSize = 15 * 4 + 1 + 0x8000;

struct DiskDrive {
    int32_t sideBase;
    int32_t position;
    int32_t savedPosition;
    uint8_t savedByte;
    int32_t ejected;
    int32_t timerCount;
    int32_t timerEnabled;
    int32_t writeArmed;
    int32_t atGap;
    int32_t status;
    int32_t side;
    int32_t notReady;
    int32_t readyDelay;
    int32_t timerLow;
    int32_t timerHigh;
};
extern DiskDrive disk;

// Takes the first 8192 bytes of a BIOS file's content; sets diskBiosLoaded. False (and no BIOS)
// when the content is shorter.
bool setDiskBios(const uint8_t* data, size_t size);
// The BIOS bytes held in memory (kDiskBiosSize bytes).
const uint8_t* diskBios();

// The mapper 20 reset routine.
void resetDiskSystem();

// Side changes for the hot-key actions (disk/disk_sides.h) eject the disk and re-arm the ready
// delay.
// "Disk side N is inserted" / "Disk side N is not inserted" for the game screen.
std::string diskStatusMessage();

uint8_t diskReadRegister(uint16_t address);
void diskWriteRegister(uint16_t address, uint8_t value);
// A machine that times the drive and its timer itself takes the reads that acknowledge their IRQs
// ($4030, $4031) after the drive has answered them; null while the line machine runs.
extern void (*diskReadHandOff)(uint16_t address);

// The changed disk bytes as a count and (offset, value) pairs in increasing offset order, shared
// by save states and the .sad battery file.
void diskWriteChangedList(StateWriter& out);
// Clears the changed-byte map and applies the pairs of a list; pairs outside the disk data are
// skipped. False when the list is short or its count impossible.
bool diskReadChangedList(StateReader& in);

}  // namespace kaplor
