// Namco 106 (mapper 19): 1 KB CHR and nametable banks that can also take the console's nametable
// RAM, three 8 KB PRG banks, a 15-bit up-counter with its bytes readable at $5000/$5800, and the
// wave-table sound chip behind $4800 (data) and $F800 (address).
#include <cstring>

#include "boards/boards.h"
#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "sound/expansion.h"
#include "core/machine.h"
#include "core/rom_image.h"

namespace kaplor {

namespace {

// Images whose counter runs at another speed, and one whose interrupts come from a fixed table.
constexpr uint32_t kCrcStep120 = 0xBC11E61A;
constexpr uint32_t kCrcStep115 = 0x47C2020B;
constexpr uint32_t kCrcLineTable = 0x10C9A789;
constexpr int kTableLines[10] = {40, 56, 64, 72, 80, 88, 104, 128, 168, 234};

int32_t counterStep;
bool lineTable;
uint8_t chrRamOff[2];  // $E800 bits 6 and 7: banks $E0+ of the lower / upper pattern half stay CHR ROM

void showCounter() {
    mem.cpu[0x5000] = static_cast<uint8_t>(regs.irqCounter);
    mem.cpu[0x5800] = static_cast<uint8_t>(regs.irqCounter >> 8);
}

// Bank values $E0 and above select a page of the console's nametable RAM.
void mapPatternBank(int k, uint8_t v) {
    if (v >= 0xE0 && !chrRamOff[k >> 2])
        mapPatternVideo(k, 0x2000 + (v & 1) * 0x400);
    else
        mapChr1(k, v);
}

void mapNametableBank(int n, uint8_t v) {
    if (v >= 0xE0)
        mapNametableRam(n, v & 1);
    else
        mapNametableRom(n, v);
}

void writeBanks(uint16_t a, uint8_t v) {
    if (a < 0xC000) {
        mapPatternBank((a - 0x8000) >> 11, v);
    } else if (a < 0xE000) {
        mapNametableBank((a - 0xC000) >> 11, v);
    } else if (a < 0xE800) {
        mapPrg8(0, v);
    } else if (a < 0xF000) {
        mapPrg8(1, v);
        chrRamOff[0] = (v >> 6) & 1;
        chrRamOff[1] = (v >> 7) & 1;
    } else if (a < 0xF800) {
        mapPrg8(2, v);
    } else {
        n106WriteAddress(v);
    }
}

void writeCounter(uint16_t a, uint8_t v) {
    if (a < 0x5800) {
        regs.irqCountLow = v;
        regs.irqCounter = (regs.irqCounter & 0xFF00) | v;
    } else {
        regs.irqCountHigh = v;
        regs.irqCounter = (v << 8) | (regs.irqCounter & 0xFF);
        regs.irqEnabled = (v >> 7) & 1;
    }
    showCounter();
}

void writeExpansion(uint16_t a, uint8_t v) {
    if (a >= 0x4800) {
        n106WriteData(v);
        n106ReadData();  // the board steps the auto-increment after a data write as after a read
    }
}

uint8_t readExpansion(uint16_t a) { return a >= 0x4800 ? n106ReadData() : mem.cpu[a]; }

int step() {
    if (lineTable) {
        // irqLatch numbers the next interrupt of the frame; the count starts again at line 0.
        // An interrupt is taken on its line while the program keeps the counter enabled.
        if (state.scanline == 0) regs.irqLatch = 0;
        if (!regs.irqEnabled) return 0;
        if (regs.irqLatch >= 0 && regs.irqLatch < 10 && state.scanline == kTableLines[regs.irqLatch]) {
            ++regs.irqLatch;
            return 1;
        }
        return 0;
    }
    if (!regs.irqEnabled) return 0;
    regs.irqCounter = (regs.irqCounter & 0xFFFF) + counterStep;
    if (regs.irqCounter < 0xFFFF) {
        showCounter();
        return 0;
    }
    regs.irqCounter = 0xFFFF;
    regs.irqEnabled = 0;
    showCounter();
    return 1;
}

void save(StateWriter& out) {
    saveCounterWords(out, regs.irqCyclesPerLine);
    out.i32(regs.irqLatch);
    out.u8(chrRamOff[0]);
    out.u8(chrRamOff[1]);
    out.bytes(n106.samples, 192);
    out.bytes(n106.ram, 128);
}

void load(StateReader& in) {
    loadCounterWords(in, regs.irqCyclesPerLine);
    regs.irqLatch = in.i32();
    chrRamOff[0] = in.u8() & 1;
    chrRamOff[1] = in.u8() & 1;
    int8_t samples[192];
    uint8_t ram[128];
    if (in.bytes(samples, sizeof samples) && in.bytes(ram, sizeof ram)) {
        n106LoadRam(ram);
        n106LoadSamples(samples, 192);  // as saved, over the ones unpacked from the RAM
    }
}

}  // namespace

void resetNamco106() {
    regs.irqCyclesPerLine = 114;
    counterStep = rom.crc == kCrcStep120 ? 120 : rom.crc == kCrcStep115 ? 115 : 114;
    lineTable = rom.crc == kCrcLineTable;
    chrRamOff[0] = chrRamOff[1] = 0;
    mapPrg16(0, 0);
    mapPrg16(2, prgBanks16() - 1);
    mapInitialChr();
    showCounter();
    // The battery file may have filled the chip's RAM before this reset; unpack it into samples.
    uint8_t ram[128];
    std::memcpy(ram, n106.ram, sizeof ram);
    n106LoadRam(ram);
    static const uint8_t signature[7] = {0x4B, 0x4E, 0x49, 0x47, 0x48, 0x54, 0x00};
    for (int i = 0; i < 7; ++i) mem.cpu[0x7F80 + i] = signature[i];
    if (rom.crc == 0xEF7996BF || rom.crc == 0x369DA42D)
        n106SetChannelCount(8);
    else if (rom.crc == 0x10C8F2FA)
        n106SetChannelCount(0);
    else
        n106SetChannelCount(4);
    cpuMap.writeHandler[5] = writeCounter;
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = writeBanks;
    hooks.onExpansionWrite = writeExpansion;
    hooks.onExpansionRead = readExpansion;
    hooks.onLineEnd = step;
    hooks.saveState = save;
    hooks.loadState = load;
}

}  // namespace kaplor
