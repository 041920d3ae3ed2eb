// The machine: memory blocks, the CPU and PPU memory maps, the 200-byte machine state block and
// the bus flags. All of it is process-wide state owned by the emulation thread.
//
// CPU address space, one row per 4 KB page (default handlers; boards replace pages 8-15 and may
// replace others):
//
//   page  range        read                                  write
//   0-1   $0000-$1FFF  internal RAM, repeats every 2 KB      internal RAM (address & $7FF)
//   2     $2000-$2FFF  PPU registers (address & 7)           PPU registers $2000-$2007, else plain store
//   3     $3000-$3FFF  through CPU window 1                  plain store into the CPU memory block
//   4     $4000-$4FFF  I/O: pads, expansion read, else byte  APU, sprite DMA, pad strobe, frame IRQ, expansion
//   5-7   $5000-$7FFF  through CPU windows 2-3               plain store (cartridge RAM at $6000-$7FFF)
//   8-15  $8000-$FFFF  through CPU windows 4-7               installed by the board reset
//
// Opcode and operand fetches, zero page and stack accesses bypass the handlers and go straight to
// the window of the program counter or to the CPU memory block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kaplor {

using ReadHandler = uint8_t (*)(uint16_t address);
using WriteHandler = void (*)(uint16_t address, uint8_t value);

constexpr int kCpuWindowSize = 0x2000;
constexpr int kPatternWindowSize = 0x400;
constexpr int kFrameBufferPitch = 272;
constexpr int kFrameBufferRows = 240;
constexpr int kFrameBufferSize = kFrameBufferPitch * kFrameBufferRows;  // 65,280
constexpr int kPpuMemorySize = 0x4000;
constexpr int kSpriteRamSize = 256;

// The memory blocks. Allocated by loadRom, freed by unloadRom; a missing block is nullptr.
struct MemoryBlocks {
    uint8_t* cpu = nullptr;  // 32 KB, or 64 KB for disk images and NSF tunes
    uint32_t cpuSize = 0;
    uint8_t* ppu = nullptr;  // 16 KB: pattern RAM, four nametables, palette RAM at $3F00
    uint8_t* spriteRam = nullptr;  // 256 bytes
    uint8_t* prgRom = nullptr;     // PRG ROM; for disk images the upper half of the CPU block
    uint32_t prgSize = 0;
    uint8_t* chrRom = nullptr;  // CHR ROM, nullptr when the image uses CHR RAM; disk data for disk images
    uint32_t chrSize = 0;
    uint8_t* diskWriteMap = nullptr;  // one byte per disk byte, disk images only
    uint32_t diskWriteMapSize = 0;
    uint8_t* frameBuffer = nullptr;  // 240 rows of 272 bytes, picture in columns 8-263
    bool prgRomOwned = false;        // false when prgRom points into the CPU block
};
extern MemoryBlocks mem;

// The 200-byte machine state block, saved and loaded as one raw little-endian byte image.
struct MachineState {
    uint16_t renderAddr;
    uint8_t fineX;
    uint8_t reserved3;
    uint16_t tempAddr;
    uint8_t reserved6[2];
    int32_t scanline;
    int32_t vramAddr;
    int32_t writeToggle;
    uint8_t addrHighLatch;
    uint8_t readBuffer;
    uint8_t reserved22[2];
    int32_t chrRamWritable;
    int32_t cyclesPerLine;
    int32_t prgOffset[8];
    int32_t prgFromRom[8];
    int32_t chrOffset[8];
    int32_t chrFromRom[8];
    int32_t ntOffset[4];
    int32_t ntFromRom[4];
    int32_t reserved192;
    int32_t dmaStall;
};
static_assert(sizeof(MachineState) == 200);
static_assert(offsetof(MachineState, fineX) == 2);
static_assert(offsetof(MachineState, tempAddr) == 4);
static_assert(offsetof(MachineState, scanline) == 8);
static_assert(offsetof(MachineState, vramAddr) == 12);
static_assert(offsetof(MachineState, writeToggle) == 16);
static_assert(offsetof(MachineState, addrHighLatch) == 20);
static_assert(offsetof(MachineState, readBuffer) == 21);
static_assert(offsetof(MachineState, chrRamWritable) == 24);
static_assert(offsetof(MachineState, cyclesPerLine) == 28);
static_assert(offsetof(MachineState, prgOffset) == 32);
static_assert(offsetof(MachineState, prgFromRom) == 64);
static_assert(offsetof(MachineState, chrOffset) == 96);
static_assert(offsetof(MachineState, chrFromRom) == 128);
static_assert(offsetof(MachineState, ntOffset) == 160);
static_assert(offsetof(MachineState, ntFromRom) == 176);
static_assert(offsetof(MachineState, dmaStall) == 196);
extern MachineState state;

// The CPU's view: eight 8 KB windows (pointers; offsets and sources live in `state`) and one read
// and one write handler per 4 KB page.
struct CpuMemoryMap {
    uint8_t* window[8];
    ReadHandler readHandler[16];
    WriteHandler writeHandler[16];
};
extern CpuMemoryMap cpuMap;

// The PPU's view: eight 1 KB pattern windows and four 1 KB nametable windows. `chrRamWritable`
// lives in `state`.
struct PpuMemoryMap {
    uint8_t* pattern[8];
    uint8_t* nametable[4];
};
extern PpuMemoryMap ppuMap;

// Bus flags (not saved).
extern int32_t cpuStopRequest;   // leave the current CPU run after this instruction
extern int32_t frameIrqEnabled;  // once-per-frame APU interrupt
extern int32_t padReadIndex[2];  // next serial bit of $4016 and $4017
extern int32_t cycleCounter;     // running count of executed CPU cycles

// Bus entry point for accesses outside the interpreter (reset vector, sprite DMA from ROM).
inline uint8_t cpuRead(uint16_t address) { return cpuMap.readHandler[address >> 12](address); }

void installDefaultHandlers();
// Recomputes every window pointer from its offset and source, then the palette colour table.
// Offsets must already have been checked with windowOffsetsValid().
void rebuildWindowPointers();
// True when every window's offset and source in `s` lies inside the loaded blocks.
bool windowOffsetsValid(const MachineState& s);

void resetMachine();
void resetCpu();

// The default handlers, exposed for boards that install them on other pages.
uint8_t readInternalRam(uint16_t address);
void writeInternalRam(uint16_t address, uint8_t value);
uint8_t readThroughWindow(uint16_t address);
void writePlain(uint16_t address, uint8_t value);
uint8_t readIo(uint16_t address);
void writeIo(uint16_t address, uint8_t value);
void writeNothing(uint16_t address, uint8_t value);

}  // namespace kaplor
