// The CPU bus: default handlers, I/O registers, sprite DMA and the machine and CPU resets.
#include <cstring>

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/pad_port.h"
#include "core/save_memory.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "ppu/ppu.h"
#include "sound/apu.h"

namespace kaplor {

// The CPU address space is split into sixteen pages, each with its own read and write handler. By
// default, pages 0-1 go to the 2 KB internal RAM, page 2 to the PPU registers and page 4 to I/O,
// while the rest read through eight 8 KB windows. Window and pattern pointers are derived from the
// offsets and source flags in state, so rebuildWindowPointers must follow any change to them.
// resetMachine clears memory and resets the board before the CPU.
MemoryBlocks mem;
MachineState state;
CpuMemoryMap cpuMap;
PpuMemoryMap ppuMap;
int32_t cpuStopRequest = 0;
int32_t frameIrqEnabled = 0;
int32_t padReadIndex[2] = {0, 0};
int32_t cycleCounter = 0;
uint8_t padButtons[kPadCount] = {};

// Masking with 0x7FF mirrors the 2 KB RAM, so $0800 and $1800 both read $0000.
uint8_t readInternalRam(uint16_t address) { return mem.cpu[address & 0x7FF]; }

void writeInternalRam(uint16_t address, uint8_t value) { mem.cpu[address & 0x7FF] = value; }

// Bits 13-15 pick the window and the low 13 bits the byte; e.g. $C123 is window 6, offset $0123.
uint8_t readThroughWindow(uint16_t address) { return cpuMap.window[address >> 13][address & 0x1FFF]; }

// Below $8000 the CPU block is always at least 32 KB, so the plain store never leaves it; pages
// 8-15 reach this only on 64 KB machines (disk system, NSF) whose boards install it there.
void writePlain(uint16_t address, uint8_t value) {
    if (address < mem.cpuSize) mem.cpu[address] = value;
}

void writeNothing(uint16_t, uint8_t) {}

uint8_t readIo(uint16_t address) {
    if (address == 0x4016 || address == 0x4017) {
        const int port = address - 0x4016;
        const uint8_t v = padSerialRead(port, padReadIndex[port]);
        mem.cpu[address] = v;
        // The index wraps at eight, so the ninth read starts again at the first bit.
        padReadIndex[port] = (padReadIndex[port] + 1) & 7;
        return v;
    }
    // Other addresses above $4017 go to the board when it has an expansion reader; otherwise the
    // stored byte is returned.
    if (address > 0x4017 && hooks.onExpansionRead) return hooks.onExpansionRead(address);
    return mem.cpu[address];
}

static void spriteDma(uint8_t page) {
    // The 513-cycle stall and the stop request end the current CPU run, and emulationPass then
    // holds the CPU idle.
    state.dmaStall = 513;
    cpuStopRequest = 1;
    const uint16_t base = static_cast<uint16_t>(page << 8);
    // Pages from $8000 up may be banked, so they are read through cpuRead; lower pages are copied
    // straight from the CPU block.
    if (base >= 0x8000) {
        for (int i = 0; i < 256; ++i) mem.spriteRam[i] = cpuRead(static_cast<uint16_t>(base + i));
    } else {
        mem.cpu[0x4014] = page;
        std::memcpy(mem.spriteRam, mem.cpu + base, 256);
    }
}

void writeIo(uint16_t address, uint8_t value) {
    if (address <= 0x4013 || address == 0x4015) {
        apuWrite(address, value);
    } else if (address == 0x4014) {
        spriteDma(value);
    } else if (address == 0x4016) {
        // Any $4016 write restarts both pads at their first bit.
        padReadIndex[0] = padReadIndex[1] = 0;
    } else if (address == 0x4017) {
        // The frame IRQ stays on only when bits 6 and 7 are both clear; e.g. $40 turns it off.
        frameIrqEnabled = (value & 0xC0) == 0 ? 1 : 0;
    } else if (hooks.onExpansionWrite) {
        hooks.onExpansionWrite(address, value);
    }
}

void installDefaultHandlers() {
    for (int p = 0; p < 16; ++p) {
        cpuMap.readHandler[p] = readThroughWindow;
        cpuMap.writeHandler[p] = writePlain;
    }
    // These assignments override the defaults set by the loop, so they must come after it.
    cpuMap.readHandler[0] = cpuMap.readHandler[1] = readInternalRam;
    cpuMap.writeHandler[0] = cpuMap.writeHandler[1] = writeInternalRam;
    cpuMap.readHandler[2] = ppuReadRegister;
    cpuMap.writeHandler[2] = ppuWriteRegister;
    cpuMap.readHandler[4] = readIo;
    cpuMap.writeHandler[4] = writeIo;
    // Pages 8-15 belong to the board; until it installs its own, writes there go nowhere.
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = nullptr;
}

static bool rangeInside(int32_t offset, uint32_t length, uint32_t blockSize) {
    // The offset is checked first, so blockSize - offset cannot wrap; e.g. offset equal to
    // blockSize leaves zero room, and an 8 KB length fails.
    return offset >= 0 && static_cast<uint32_t>(offset) <= blockSize && length <= blockSize - offset;
}

bool windowOffsetsValid(const MachineState& s) {
    for (int w = 0; w < 8; ++w) {
        const bool rom = s.prgFromRom[w] != 0;
        if (rom && !mem.prgRom) return false;
        if (!rangeInside(s.prgOffset[w], kCpuWindowSize, rom ? mem.prgSize : mem.cpuSize)) return false;
    }
    for (int k = 0; k < 8; ++k) {
        const bool rom = s.chrFromRom[k] != 0;
        if (rom && !mem.chrRom) return false;
        if (!rangeInside(s.chrOffset[k], kPatternWindowSize, rom ? mem.chrSize : kPpuMemorySize)) return false;
    }
    for (int n = 0; n < 4; ++n) {
        const bool rom = s.ntFromRom[n] != 0;
        if (rom && !mem.chrRom) return false;
        if (!rangeInside(s.ntOffset[n], kPatternWindowSize, rom ? mem.chrSize : kPpuMemorySize)) return false;
    }
    return true;
}

void rebuildWindowPointers() {
    for (int w = 0; w < 8; ++w)
        cpuMap.window[w] = (state.prgFromRom[w] ? mem.prgRom : mem.cpu) + state.prgOffset[w];
    for (int k = 0; k < 8; ++k)
        ppuMap.pattern[k] = (state.chrFromRom[k] ? mem.chrRom : mem.ppu) + state.chrOffset[k];
    for (int n = 0; n < 4; ++n)
        ppuMap.nametable[n] = (state.ntFromRom[n] ? mem.chrRom : mem.ppu) + state.ntOffset[n];
    ppuRebuildPaletteColours();
}

void resetMachine() {
    std::memset(mem.frameBuffer, 0, kFrameBufferSize);
    std::memset(PaletteColours, 0, sizeof PaletteColours);
    // Only $0000-$5FFF is cleared, which leaves cartridge RAM for the battery image applied next.
    std::memset(mem.cpu, 0, 0x6000);
    mem.cpu[0x4015] = 0x40;
    applyBatteryFileImage(batteryFileImage);
    state.scanline = 0;
    state.renderAddr = 0;
    state.tempAddr = 0;
    state.writeToggle = 0;
    state.cyclesPerLine = 114;
    ppuInitBanks();
    // The board must map its banks before resetCpu reads the start address at $FFFC through them.
    resetMapper();
    resetCpu();
}

void resetCpu() {
    cpu.A = cpu.X = cpu.Y = 0;
    // 0x22 sets the zero flag and bit 5, with interrupts left enabled.
    cpu.P = 0x22;
    cpu.S = 0xFF;
    cpu.PC = static_cast<uint16_t>(cpuRead(0xFFFC) | (cpuRead(0xFFFD) << 8));
    renderThisFrame = 1;
    std::memset(padButtons, 0, sizeof padButtons);
    ppuResetDetector();
    state.dmaStall = 0;
    frameIrqEnabled = 0;
    nmiDelayPending = 0;
    nmiDelayThisFrame = 1;
}

}  // namespace kaplor
