// The board reset sequence, the support test and the bank-mapping helpers.
#include "boards/mapper.h"

#include <algorithm>
#include <cstring>

#include "core/machine.h"
#include "core/machine_snapshot.h"
#include "core/rom_image.h"

namespace kaplor {

MapperHooks hooks;
MapperRegs regs;
int32_t ppuReadOverride = -1;
bool diskBiosLoaded = false;

const BoardInfo* findBoard(int mapper) {
    const BoardInfo* end = boardTable + boardCount;
    const BoardInfo* it =
        std::lower_bound(boardTable, end, mapper, [](const BoardInfo& b, int m) { return b.mapper < m; });
    return (it != end && it->mapper == mapper) ? it : nullptr;
}

bool isMapperSupported() {
    if (rom.mapper == 20) return diskBiosLoaded;
    return findBoard(rom.mapper) != nullptr;
}

// --- bank counts ------------------------------------------------------------------------------

static int atLeastOne(uint32_t n) { return n == 0 ? 1 : static_cast<int>(n); }

int prgBanks8() { return atLeastOne(mem.prgSize / 0x2000); }
int prgBanks16() { return atLeastOne(mem.prgSize / 0x4000); }
int prgBanks32() { return atLeastOne(mem.prgSize / 0x8000); }
int chrBanks1() { return static_cast<int>(mem.chrSize / 0x400); }
int chrBanks2() { return static_cast<int>(mem.chrSize / 0x800); }
int chrBanks4() { return static_cast<int>(mem.chrSize / 0x1000); }
int chrBanks8() { return static_cast<int>(mem.chrSize / 0x2000); }

static int reduce(int bank, int count) {
    if (count <= 0) return 0;
    const int r = bank % count;
    return r < 0 ? r + count : r;
}

// --- PRG ----------------------------------------------------------------------------------------

void mapPrgOffset(int slot, int32_t offset) {
    // PRG ROM smaller than 8 KB cannot happen (16 KB units), so an aligned reduced offset always
    // leaves a full window inside the block.
    const int32_t size = static_cast<int32_t>(mem.prgSize);
    int32_t off = size > 0 ? ((offset % size) + size) % size : 0;
    off &= ~0x1FFF;
    regs.prgWindow[slot] = off;
    state.prgOffset[4 + slot] = off;
    state.prgFromRom[4 + slot] = 1;
    cpuMap.window[4 + slot] = mem.prgRom + off;
}

void mapPrg8(int slot, int bank) { mapPrgOffset(slot, reduce(bank, prgBanks8()) * 0x2000); }

void mapPrg16(int slot, int bank) {
    const int32_t off = reduce(bank, prgBanks16()) * 0x4000;
    mapPrgOffset(slot, off);
    mapPrgOffset(slot + 1, off + 0x2000);
}

void mapPrg32(int bank) {
    if (mem.prgSize < 0x8000) {  // a 16 KB image shows its one bank twice
        mapPrg16(0, 0);
        mapPrg16(2, 0);
        return;
    }
    const int32_t off = reduce(bank, prgBanks32()) * 0x8000;
    for (int s = 0; s < 4; ++s) mapPrgOffset(s, off + s * 0x2000);
}

void mapPrg8At6000(int bank) {
    const int32_t off = reduce(bank, prgBanks8()) * 0x2000;
    state.prgOffset[3] = off;
    state.prgFromRom[3] = 1;
    cpuMap.window[3] = mem.prgRom + off;
}

void mapCartRamAt6000() {
    state.prgOffset[3] = 0x6000;
    state.prgFromRom[3] = 0;
    cpuMap.window[3] = mem.cpu + 0x6000;
}

// --- CHR ----------------------------------------------------------------------------------------

void mapChrRam1(int window, int bank) {
    const int32_t off = (bank & 7) * 0x400;
    state.chrOffset[window] = off;
    state.chrFromRom[window] = 0;
    ppuMap.pattern[window] = mem.ppu + off;
}

void mapChr1(int window, int bank) {
    if (!mem.chrRom) {
        mapChrRam1(window, bank);
        return;
    }
    const int32_t off = reduce(bank, chrBanks1()) * 0x400;
    state.chrOffset[window] = off;
    state.chrFromRom[window] = 1;
    ppuMap.pattern[window] = mem.chrRom + off;
}

static void mapChrRun(int window, int bank, int banks, int windows) {
    if (!mem.chrRom) {
        for (int i = 0; i < windows; ++i) mapChrRam1(window + i, bank * windows + i);
        return;
    }
    const int first = reduce(bank, banks) * windows;
    for (int i = 0; i < windows; ++i) mapChr1(window + i, first + i);
}

void mapChr2(int window, int bank) { mapChrRun(window, bank, chrBanks2(), 2); }
void mapChr4(int window, int bank) { mapChrRun(window, bank, chrBanks4(), 4); }
void mapChr8(int bank) { mapChrRun(0, bank, chrBanks8(), 8); }

void mapInitialChr() {
    if (mem.chrRom)
        mapChr8(0);
    else
        state.chrRamWritable = 1;
}

void mapNametableRom(int n, int bank) {
    if (!mem.chrRom || chrBanks1() == 0) return;
    const int32_t off = reduce(bank, chrBanks1()) * 0x400;
    state.ntOffset[n] = off;
    state.ntFromRom[n] = 1;
    ppuMap.nametable[n] = mem.chrRom + off;
}

void mapNametableRam(int n, int area) {
    const int32_t off = 0x2000 + (area & 3) * 0x400;
    state.ntOffset[n] = off;
    state.ntFromRom[n] = 0;
    ppuMap.nametable[n] = mem.ppu + off;
}

// --- reset --------------------------------------------------------------------------------------

void resetMapper() {
    for (int w = 0; w < 4; ++w) {
        state.prgOffset[w] = w * 0x2000;
        state.prgFromRom[w] = 0;
        cpuMap.window[w] = mem.cpu + w * 0x2000;
    }
    hooks = MapperHooks{};
    installDefaultHandlers();
    state.chrRamWritable = 0;
    ppuReadOverride = -1;

    std::memset(&regs, 0, sizeof regs);
    if (const BoardInfo* board = findBoard(rom.mapper); board && board->reset) board->reset();

    // A board that leaves a page of $8000-$FFFF without a write handler gets the no-op one: the
    // interpreter calls the page's handler without testing it.
    for (int p = 8; p < 16; ++p)
        if (!cpuMap.writeHandler[p]) cpuMap.writeHandler[p] = writeNothing;
    for (int s = 0; s < 4; ++s) mapPrgOffset(s, regs.prgWindow[s]);
    recordHandlerCatalogue();
}

}  // namespace kaplor
