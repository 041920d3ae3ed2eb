// The board contract: callback slots, the shared board registers, the reset sequence, the table
// of supported boards and the bank-mapping helpers every board uses.
//
// A board is a reset routine that installs write (and sometimes read) handlers on the CPU pages
// it owns, maps the PRG and CHR windows and fills the slots of `hooks`. Every mapping goes
// through the helpers below, which reduce the bank number modulo the image's bank count and keep
// each window's pointer, offset and source flag in step (a state load rebuilds pointers from
// offset and source alone).
#pragma once

#include <cstdint>

#include "core/state_stream.h"

namespace kaplor {

struct MapperHooks {
    int (*onVisibleLine)(int line);   // before visible line 0-239 is rendered; nonzero requests an IRQ
    void (*onVblankStart)();          // at line 240, before the runner polls the input
    int (*onLineEnd)();               // after each of the 262 lines; nonzero requests an IRQ
    void (*onPpuAddress)(uint16_t address);  // $2007 memory writes and renderer pattern fetches
    void (*onExpansionWrite)(uint16_t address, uint8_t value);  // $4018-$4FFF
    uint8_t (*onExpansionRead)(uint16_t address);               // $4018-$4FFF
    void (*saveState)(StateWriter& out);
    void (*loadState)(StateReader& in);
    // Board values that the state block above leaves out (its layout is fixed by the state file
    // format). Only in-memory machine snapshots keep them (core/machine_snapshot.h); they are read
    // after the state block.
    void (*saveExtras)(StateWriter& out);
    void (*loadExtras)(StateReader& in);
};
extern MapperHooks hooks;

// Board registers shared by all boards; each board uses the fields it needs.
struct MapperRegs {
    int32_t prgWindow[4];  // byte offsets in PRG ROM of $8000, $A000, $C000, $E000; mapped by the reset tail
    int32_t irqEnabled;
    int32_t irqMode;
    int32_t irqCounter;
    int32_t irqCountLow;
    int32_t irqCountHigh;
    int32_t irqCyclesPerLine;
    int32_t irqLatch;
    uint8_t command;
    uint8_t prgReg[2];
    uint8_t chrReg[8];
};
extern MapperRegs regs;

// -1 means none; otherwise every $2007 read returns its low byte.
extern int32_t ppuReadOverride;

// One row per supported mapper number. `reset` is the board's routine (step 5 of the reset
// sequence); `stateSize` is the byte count its saveState writes.
struct BoardInfo {
    int mapper;
    const char* name;
    void (*reset)();
    int stateSize;
    // Why the accurate machine (accurate/accurate.h) leaves this board to the line machine, or
    // nullptr when it runs there: its counter is modelled per scanline only.
    const char* accurateFallback = nullptr;
};
// The table of supported boards, sorted by mapper number; `boardCount` rows.
extern const BoardInfo boardTable[];
extern const int boardCount;
const BoardInfo* findBoard(int mapper);

// Whether the disk BIOS was found at start-up (mapper 20 needs it).
extern bool diskBiosLoaded;

// True when the parsed image's mapper is supported and its board is built in.
bool isMapperSupported();
// The board reset: common steps, the board's routine, then windows 4-7 from regs.prgWindow.
void resetMapper();

// --- bank counts of the loaded image (never 0 for PRG; CHR counts are 0 without CHR ROM)
int prgBanks8();
int prgBanks16();
int prgBanks32();
int chrBanks1();
int chrBanks2();
int chrBanks4();
int chrBanks8();

// --- PRG mapping. `slot` is the 8 KB window index 0-3 for $8000, $A000, $C000, $E000.
// Bank numbers are reduced modulo the image's count of that size.
void mapPrg8(int slot, int bank);
void mapPrg16(int slot, int bank);  // slot 0 ($8000) or 2 ($C000)
void mapPrg32(int bank);
// Maps PRG ROM at a byte offset (reduced modulo the PRG size, 8 KB aligned) into a slot.
void mapPrgOffset(int slot, int32_t offset);
// Maps the 8 KB of PRG bank `bank` (reduced) into CPU window 3 ($6000-$7FFF).
void mapPrg8At6000(int bank);
// Points CPU window 3 back at the CPU memory block (cartridge RAM).
void mapCartRamAt6000();

// --- CHR mapping. `window` is the 1 KB pattern window index 0-7.
// With CHR ROM the bank is reduced modulo the CHR count; without CHR ROM these map video memory
// (8 KB of pattern RAM, so 1 KB banks reduce modulo 8).
void mapChr1(int window, int bank);
void mapChr2(int window, int bank);  // window 0, 2, 4 or 6
void mapChr4(int window, int bank);  // window 0 or 4
void mapChr8(int bank);
// Maps 1 KB of pattern RAM (video memory $0000-$1FFF) bank `bank` & 7 into `window`.
void mapChrRam1(int window, int bank);
// The C8 layout: first 8 KB of CHR ROM, or chrRamWritable = 1 without CHR ROM.
void mapInitialChr();

// Maps nametable window n to CHR ROM 1 KB bank `bank` (reduced) or to video memory area `area` 0-3.
void mapNametableRom(int n, int bank);
void mapNametableRam(int n, int area);

// Board reset routines are declared in boards/boards.h.

}  // namespace kaplor
