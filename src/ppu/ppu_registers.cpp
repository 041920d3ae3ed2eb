// The CPU's side of the picture processor: the eight registers at $2000-$2007, the $2007 data
// port into video memory (pattern memory, nametables, palette RAM) and the palette colour table
// that keeps the renderer free of colour translation.
//
// Register bytes live in the CPU memory block ($2000 control, $2001 mask, $2002 status, $2003
// sprite address) because the frame scheduler and the renderer read them directly; the scroll and
// address registers live in the machine state block so that a save state carries them.
//
//   reg    read                                   write
//   $2000  0                                      control (first write of 0x80 after reset = 0)
//   $2001  0                                      mask
//   $2002  status; clears vblank and the toggle   dropped
//   $2003  0                                      sprite address
//   $2004  0                                      sprite RAM byte, address + 1
//   $2005  0                                      scroll X then Y (shared toggle)
//   $2006  0                                      address high then low (shared toggle)
//   $2007  buffered video memory byte             video memory byte
#include "boards/mapper.h"
#include "core/machine.h"
#include "ppu/ppu.h"

namespace kaplor {

uint8_t ColourLut[64];
uint8_t lineEmphasis[240];
uint8_t frameEmphasis;
uint8_t PaletteColours[32];

namespace {

// Some programs write $80 to $2000 as their very first PPU access, before they are ready for an
// interrupt; enabling the NMI there would crash them, so that one write is taken as 0.
bool firstCtrlWritePending = true;

// Mid-frame scroll changes through $2006 alone: a program that rewrites the same address pair
// on consecutive lines expects the picture to move down one pixel row per line, which the
// per-line reload from the second write would otherwise undo.
struct AddrRepeatDetector {
    int32_t currentFirst = -1;
    int32_t currentSecond = -1;
    int32_t currentLine = -1;
    int32_t recordedFirst = -1;
    int32_t recordedSecond = -1;
    int32_t recordedLine = -1;
};
AddrRepeatDetector detector;

constexpr uint16_t kNametableSelectBits = 0x0C00;
constexpr uint16_t kCoarseXBits = 0x001F;
constexpr uint16_t kCoarseYBits = 0x03E0;
constexpr uint16_t kFineYBits = 0x7000;

inline uint8_t& control() { return mem.cpu[0x2000]; }
inline uint8_t& status() { return mem.cpu[0x2002]; }
inline uint8_t& spriteAddress() { return mem.cpu[0x2003]; }

// vramAddr is kept unwrapped (a program may run it past $3FFF) and may come from a save state,
// so it is advanced in unsigned arithmetic and masked at every use.
inline void advanceVramAddr() {
    const uint32_t step = (control() & 0x04) ? 32u : 1u;
    state.vramAddr = static_cast<int32_t>(static_cast<uint32_t>(state.vramAddr) + step);
}

inline uint16_t vramAddr14() { return static_cast<uint16_t>(state.vramAddr & 0x3FFF); }

void writeAddressSecond(uint8_t value) {
    const int32_t line = state.scanline;
    detector.currentSecond = value;
    detector.currentLine = line;
    if (line >= 20 && line < 220) {
        if (line == detector.recordedLine + 1 && detector.currentFirst == detector.recordedFirst &&
            value == detector.recordedSecond) {
            state.tempAddr = ppuFineYStep(state.tempAddr);
        } else {
            detector.recordedFirst = detector.currentFirst;
            detector.recordedSecond = value;
            detector.recordedLine = line;
        }
    }
    state.writeToggle &= ~1;
    state.vramAddr = ((state.addrHighLatch << 8) | value) & 0x3FFF;
    state.tempAddr = static_cast<uint16_t>((state.tempAddr & 0x7F00) | value);
    state.renderAddr = state.tempAddr;
}

// The byte the data port would read at a 14-bit address, as the PPU map shows it now.
uint8_t readVram(uint16_t a) {
    if (a < 0x2000) return ppuMap.pattern[a >> 10][a & 0x3FF];
    if (a < 0x3F00) return ppuMap.nametable[((a & 0x2FFF) - 0x2000) >> 10][a & 0x3FF];
    return mem.ppu[a & 0x3F1F];
}

}  // namespace

uint8_t ppuReadRegister(uint16_t address) {
    switch (address & 7) {
    case 2: {
        const uint8_t v = status();
        status() = static_cast<uint8_t>(v & 0x7F);
        state.writeToggle &= ~1;
        return v;
    }
    case 7: {
        const uint8_t v = ppuReadOverride != -1 ? static_cast<uint8_t>(ppuReadOverride) : state.readBuffer;
        state.readBuffer = readVram(vramAddr14());
        advanceVramAddr();
        return v;
    }
    default: return 0;
    }
}

void ppuWriteRegister(uint16_t address, uint8_t value) {
    if (address < 0x2000 || address > 0x2007) {
        // The mirrors of the registers are write-only plain storage.
        if (address < mem.cpuSize) mem.cpu[address] = value;
        return;
    }
    uint16_t& t = state.tempAddr;
    switch (address & 7) {
    case 0:
        if (firstCtrlWritePending) {
            firstCtrlWritePending = false;
            if (value == 0x80) value = 0;
        }
        control() = value;
        t = static_cast<uint16_t>((t & ~kNametableSelectBits) | ((value & 3) << 10));
        break;
    case 1: mem.cpu[0x2001] = value; break;
    case 2: break;
    case 3: spriteAddress() = value; break;
    case 4:
        mem.spriteRam[spriteAddress()] = value;
        ++spriteAddress();
        break;
    case 5:
        if ((state.writeToggle & 1) == 0) {
            state.writeToggle |= 1;
            t = static_cast<uint16_t>((t & ~kCoarseXBits) | (value >> 3));
            state.fineX = value & 7;
        } else {
            state.writeToggle &= ~1;
            t = static_cast<uint16_t>((t & ~(kFineYBits | kCoarseYBits)) | ((value & 7) << 12) |
                                      ((value >> 3) << 5));
        }
        break;
    case 6:
        if ((state.writeToggle & 1) == 0) {
            state.writeToggle |= 1;
            state.addrHighLatch = value;
            detector.currentFirst = value;
            t = static_cast<uint16_t>((t & 0x00FF) | ((value & 0x3F) << 8));
        } else {
            writeAddressSecond(value);
        }
        break;
    case 7:
        ppuWriteVram(vramAddr14(), value);
        advanceVramAddr();
        break;
    }
}

void ppuWriteVram(uint16_t address, uint8_t value) {
    uint16_t a = address & 0x3FFF;
    if (hooks.onPpuAddress) hooks.onPpuAddress(a);
    if ((a & 0x3F00) == 0x3F00) {
        a &= 0x3F1F;
        const uint8_t c = value & 0x3F;
        if ((a & 0x3FEF) == 0x3F00) {
            // The backdrop entry and its sprite-side mirror are shared by every palette's
            // colour 0, so all eight copies follow one write.
            for (int i = 0; i < 32; i += 4) {
                mem.ppu[0x3F00 + i] = c;
                PaletteColours[i] = ColourLut[c];
            }
        } else {
            mem.ppu[a] = c;
            PaletteColours[a & 0x1F] = ColourLut[c];
        }
    } else if (a >= 0x2000) {
        a &= 0x2FFF;
        const int slot = (a >> 10) & 3;
        if (!state.ntFromRom[slot]) ppuMap.nametable[slot][a & 0x3FF] = value;
    } else if (state.chrRamWritable) {
        ppuMap.pattern[a >> 10][a & 0x3FF] = value;
    }
}

void ppuRebuildPaletteColours() {
    for (int i = 0; i < 32; ++i) PaletteColours[i] = ColourLut[mem.ppu[0x3F00 + i] & 0x3F];
}

void ppuResetDetector() {
    firstCtrlWritePending = true;
    detector = AddrRepeatDetector{};
}

void ppuWriteExtras(StateWriter& out) {
    out.u8(firstCtrlWritePending ? 1 : 0);
    out.bytes(&detector, sizeof detector);
}

void ppuReadExtras(StateReader& in) {
    firstCtrlWritePending = in.u8() != 0;
    in.bytes(&detector, sizeof detector);
}

}  // namespace kaplor
