// Konami VRC2b/VRC4 (mappers 21, 23, 25), VRC6 (24, 26), VRC7 (85) and VRC3 (73).
//
// The Konami chips count CPU cycles through a prescaler; here the counter is stepped once per
// line after the line has run (VRC3: once per visible line). The VRC2/4 boards of the three
// mapper numbers wire the chip's register-select pins to different address lines, so each number
// has its own address table.
#include "boards/boards.h"
#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "sound/expansion.h"
#include "core/machine.h"

namespace kaplor {

namespace {

// --- the Konami counter ----------------------------------------------------------------------------

// Up-counter: on passing 255 it reloads from the latch and interrupts; the VRC4 of mapper 25
// stays enabled, the others keep running only when the control write asked for it (irqMode).
int konamiStep() {
    if (!regs.irqEnabled) return 0;
    regs.irqCounter = incrementWrapping(regs.irqCounter);
    // A latch assembled from a high byte above $0F is beyond 255; such a count fires at once
    // rather than never.
    if (regs.irqCounter < 256) return 0;
    regs.irqCounter = regs.irqLatch;
    regs.irqEnabled = regs.irqMode != 0;
    return 1;
}

int konamiStepKeepEnabled() {
    if (!regs.irqEnabled) return 0;
    regs.irqCounter = incrementWrapping(regs.irqCounter);
    if (regs.irqCounter < 256) return 0;
    regs.irqCounter = regs.irqLatch;
    return 1;
}

void konamiControl(uint8_t v) {
    regs.irqEnabled = v & 2;
    regs.irqMode = v & 1;
    if (v & 2) regs.irqCounter = regs.irqLatch;
}

void konamiAcknowledge() { regs.irqEnabled = regs.irqMode != 0; }

// Reset layout shared by the Konami boards: the first 16 KB at $8000, the last 16 KB at $C000
// (so $C000 holds the second-to-last 8 KB bank that the chips fix there), the first 8 KB of CHR.
void konamiStartLayout() {
    mapPrg16(0, 0);
    mapPrg16(2, prgBanks16() - 1);
    mapInitialChr();
}

// --- VRC2b / VRC4 (21, 23, 25) -------------------------------------------------------------------

int32_t chrLow[8];
int32_t chrHigh[8];
uint8_t prgMode25;

enum VrcReg : uint8_t {
    kNone,
    kPrg0,
    kMirror,
    kPrgMode,
    kPrg1,
    kChrLowA,   // low nibble of the even window of a pair
    kChrHighA,  // high nibble of the even window
    kChrLowB,   // low nibble of the odd window
    kChrHighB,
    kIrqLow,
    kIrqHigh,
    kIrqControl,
    kIrqAck,
};

struct AddrReg {
    uint16_t offset;  // address & $0FFF within its $1000 page
    VrcReg reg;
};

// The CHR pair registers of the $B000 page; $C000-$E000 repeat them for the other pairs.
constexpr AddrReg kChr21[] = {{0x000, kChrLowA}, {0x002, kChrHighA}, {0x040, kChrHighA}, {0x004, kChrLowB},
                              {0x080, kChrLowB}, {0x006, kChrHighB}, {0x0C0, kChrHighB}};
constexpr AddrReg kChr23[] = {{0x000, kChrLowA}, {0x001, kChrHighA}, {0x004, kChrHighA}, {0x002, kChrLowB},
                              {0x008, kChrLowB}, {0x003, kChrHighB}, {0x00C, kChrHighB}};
constexpr AddrReg kChr25[] = {{0x000, kChrLowA}, {0x002, kChrHighA}, {0x008, kChrHighA}, {0x001, kChrLowB},
                              {0x004, kChrLowB}, {0x003, kChrHighB}, {0x00C, kChrHighB}};
// The $F000 page.
constexpr AddrReg kIrq21[] = {{0x000, kIrqLow},     {0x002, kIrqHigh}, {0x040, kIrqHigh}, {0x004, kIrqControl},
                              {0x080, kIrqControl}, {0x006, kIrqAck},  {0x0C0, kIrqAck}};
constexpr AddrReg kIrq23[] = {{0x000, kIrqLow}, {0x004, kIrqHigh}, {0x008, kIrqControl}, {0x00C, kIrqAck}};
constexpr AddrReg kIrq25[] = {{0x000, kIrqLow},     {0x002, kIrqHigh}, {0x008, kIrqHigh}, {0x001, kIrqControl},
                              {0x004, kIrqControl}, {0x003, kIrqAck},  {0x00C, kIrqAck}};

template <size_t N>
VrcReg lookup(const AddrReg (&table)[N], uint16_t offset) {
    for (const AddrReg& e : table)
        if (e.offset == offset) return e.reg;
    return kNone;
}

int vrcMapper;  // 21, 23 or 25

VrcReg decodeVrc4(uint16_t a) {
    const uint16_t page = a & 0xF000;
    const uint16_t off = a & 0x0FFF;
    switch (page) {
    case 0x8000:
        if (off == 0) return kPrg0;
        return (vrcMapper != 21 && off == 0xFFF) ? kPrg0 : kNone;
    case 0x9000:
        if (off == 0) return kMirror;
        return (vrcMapper == 25 && off == 0x004) ? kPrgMode : kNone;
    case 0xA000:
        if (off == 0) return kPrg1;
        return (vrcMapper != 21 && off == 0xFFF) ? kPrg1 : kNone;
    case 0xB000:
    case 0xC000:
    case 0xD000:
    case 0xE000:
        return vrcMapper == 21 ? lookup(kChr21, off) : vrcMapper == 23 ? lookup(kChr23, off) : lookup(kChr25, off);
    default:
        return vrcMapper == 21 ? lookup(kIrq21, off) : vrcMapper == 23 ? lookup(kIrq23, off) : lookup(kIrq25, off);
    }
}

void mapVrcChr(int k) {
    if (!mem.chrRom) return;  // CHR bank writes mean nothing with CHR RAM
    mapChr1(k, chrLow[k] + chrHigh[k]);
}

void writeVrc4(uint16_t a, uint8_t v) {
    const int pair = ((a >> 12) - 0xB) * 2;  // first window of the CHR pair, for $B000-$E000
    switch (decodeVrc4(a)) {
    case kPrg0:
        // With mode bit 1 set the $8000 register drives the $C000 window (mapper 25's swap).
        mapPrg8((vrcMapper == 25 && (prgMode25 & 2)) ? 2 : 0, v);
        break;
    case kPrg1: mapPrg8(1, v); break;
    case kMirror:
        if (vrcMapper == 23 && v == 0xFF)
            mirrorHorizontal();
        else
            mirrorFromTwoBits(v);
        break;
    case kPrgMode:
        // The two windows trade places whenever the mode bit changes, so that $C000 or $8000 holds
        // the fixed second-to-last bank as the mode says.
        if ((v ^ prgMode25) & 2) {
            const int32_t w0 = regs.prgWindow[0];
            mapPrgOffset(0, regs.prgWindow[2]);
            mapPrgOffset(2, w0);
        }
        prgMode25 = v;
        break;
    case kChrLowA:
    case kChrLowB: {
        const int k = pair + (decodeVrc4(a) == kChrLowB ? 1 : 0);
        chrLow[k] = v & 0x0F;
        mapVrcChr(k);
        break;
    }
    case kChrHighA:
    case kChrHighB: {
        const int k = pair + (decodeVrc4(a) == kChrHighB ? 1 : 0);
        chrHigh[k] = (v & 0x0F) * 16;
        mapVrcChr(k);
        break;
    }
    case kIrqLow:
        regs.irqCountLow = v & 0x0F;
        regs.irqLatch = regs.irqCountHigh + regs.irqCountLow;
        break;
    case kIrqHigh:
        regs.irqCountHigh = v * 16;
        regs.irqLatch = regs.irqCountHigh + regs.irqCountLow;
        break;
    case kIrqControl: konamiControl(v); break;
    case kIrqAck: konamiAcknowledge(); break;
    case kNone: break;
    }
}

void saveVrc4(StateWriter& out) {
    out.i32(regs.irqEnabled);
    out.i32(regs.irqMode);
    out.i32(regs.irqCounter);
    out.i32(regs.irqCountLow);
    out.i32(regs.irqCountHigh);
    out.i32(regs.irqLatch);
    for (int k = 0; k < 8; ++k) {
        out.i32(chrLow[k]);
        out.i32(chrHigh[k]);
    }
    if (vrcMapper == 25) out.u8(prgMode25);
}

void loadVrc4(StateReader& in) {
    regs.irqEnabled = in.i32();
    regs.irqMode = in.i32();
    regs.irqCounter = in.i32();
    // The latch halves keep their width so that their sum stays small.
    regs.irqCountLow = in.i32() & 0x0F;
    regs.irqCountHigh = in.i32() & 0xFF0;
    regs.irqLatch = in.i32();
    for (int k = 0; k < 8; ++k) {
        // Each register holds one nibble; keeping them to their width keeps the sum in range.
        chrLow[k] = in.i32() & 0x0F;
        chrHigh[k] = in.i32() & 0xF0;
    }
    if (vrcMapper == 25) prgMode25 = in.u8();
}

void resetVrc4(int mapper) {
    vrcMapper = mapper;
    prgMode25 = 0;
    for (int k = 0; k < 8; ++k) {
        chrLow[k] = k;
        chrHigh[k] = 0;
    }
    konamiStartLayout();
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = writeVrc4;
    hooks.onLineEnd = mapper == 25 ? konamiStepKeepEnabled : konamiStep;
    hooks.saveState = saveVrc4;
    hooks.loadState = loadVrc4;
}

// --- VRC6 (24, 26) ------------------------------------------------------------------------------

bool vrc6Swapped;  // mapper 26 has address lines A0 and A1 exchanged

void writeVrc6(uint16_t address, uint8_t v) {
    uint16_t a = address & 0xF003;
    if (vrc6Swapped) a = static_cast<uint16_t>((a & 0xF000) | ((a & 1) << 1) | ((a >> 1) & 1));
    if (a < 0x9000) a = 0x8000;
    switch (a) {
    case 0x8000: mapPrg16(0, v); break;
    case 0x9000:
    case 0x9001:
    case 0x9002:
    case 0x9003: vrc6Write(a - 0x9000, v); break;
    case 0xA000:
    case 0xA001:
    case 0xA002: vrc6Write(4 + (a - 0xA000), v); break;
    case 0xB000:
    case 0xB001:
    case 0xB002: vrc6Write(7 + (a - 0xB000), v); break;
    case 0xB003:
        switch (v & 0x2C) {
        case 0x20: mirrorVertical(); break;
        case 0x24: mirrorHorizontal(); break;
        case 0x28: mirrorScreenA(); break;
        case 0x08:
        case 0x2C: mirrorScreenB(); break;
        default: break;
        }
        break;
    case 0xC000: mapPrg8(2, v); break;
    case 0xD000:
    case 0xD001:
    case 0xD002:
    case 0xD003:
        if (mem.chrRom) mapChr1(a - 0xD000, v);
        break;
    case 0xE000:
    case 0xE001:
    case 0xE002:
    case 0xE003:
        if (mem.chrRom) mapChr1(4 + (a - 0xE000), v);
        break;
    case 0xF000: regs.irqLatch = v; break;
    case 0xF001: konamiControl(v); break;
    case 0xF002:
        // The mapper-24 board only acknowledges with a nonzero value.
        if (vrc6Swapped || v != 0) konamiAcknowledge();
        break;
    default: break;
    }
}

void saveVrc6(StateWriter& out) {
    out.i32(regs.irqEnabled);
    out.i32(regs.irqMode);
    out.i32(regs.irqCounter);
    out.i32(regs.irqLatch);
}

void loadVrc6(StateReader& in) {
    regs.irqEnabled = in.i32();
    regs.irqMode = in.i32();
    regs.irqCounter = in.i32();
    regs.irqLatch = in.i32();
}

void resetVrc6(bool swapped) {
    vrc6Swapped = swapped;
    konamiStartLayout();
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = writeVrc6;
    hooks.onLineEnd = konamiStep;
    hooks.saveState = saveVrc6;
    hooks.loadState = loadVrc6;
}

// --- VRC7 (85) ------------------------------------------------------------------------------------

void mapVrc7Chr(int k, uint8_t v) {
    if (mem.chrRom)
        mapChr1(k, v);
    else
        mapChrRam1(k, v & 7);
}

void writeVrc7(uint16_t a, uint8_t v) {
    switch (a) {
    case 0x8000: mapPrg8(0, v); break;
    case 0x8008:
    case 0x8010: mapPrg8(1, v); break;
    case 0x9000: mapPrg8(2, v); break;
    case 0xA000: mapVrc7Chr(0, v); break;
    case 0xA008:
    case 0xA010: mapVrc7Chr(1, v); break;
    case 0xB000: mapVrc7Chr(2, v); break;
    case 0xB008:
    case 0xB010: mapVrc7Chr(3, v); break;
    case 0xC000: mapVrc7Chr(4, v); break;
    case 0xC008:
    case 0xC010: mapVrc7Chr(5, v); break;
    case 0xD000: mapVrc7Chr(6, v); break;
    case 0xD008:
    case 0xD010: mapVrc7Chr(7, v); break;
    case 0xE000: mirrorFromTwoBits(v); break;
    case 0xE008:
    case 0xE010: regs.irqLatch = v; break;
    case 0xF000: konamiControl(v); break;
    case 0xF008:
    case 0xF010: konamiAcknowledge(); break;
    default: break;
    }
}

// --- VRC3 (73) ------------------------------------------------------------------------------------
// A 16-bit cycle counter on the real chip; here a count of visible lines, reloaded with v + 32.

void writeVrc3(uint16_t a, uint8_t v) {
    if (a >= 0xF000) {
        mapPrg16(0, v);
    } else if (a == 0xC000) {
        regs.irqEnabled = 1;
    } else if (a == 0xD000) {
        regs.irqCounter = v + 32;
        regs.irqEnabled = 0;
    }
}

int vrc3Step(int) {
    if (!regs.irqEnabled) return 0;
    if (regs.irqCounter <= 0) {
        regs.irqEnabled = 0;
        return 1;
    }
    --regs.irqCounter;
    return 0;
}

}  // namespace

// The counter registers as each Konami board decodes them.
KonamiCounterReg konamiCounterRegister(int mapper, uint16_t address) {
    switch (mapper) {
    case 21:
    case 23:
    case 25:
        if (address < 0xF000) return KonamiCounterReg::none;
        switch (decodeVrc4(address)) {
        case kIrqLow: return KonamiCounterReg::latchLow;
        case kIrqHigh: return KonamiCounterReg::latchHigh;
        case kIrqControl: return KonamiCounterReg::control;
        case kIrqAck: return KonamiCounterReg::acknowledge;
        default: return KonamiCounterReg::none;
        }
    case 24:
    case 26: {
        uint16_t a = address & 0xF003;
        if (vrc6Swapped) a = static_cast<uint16_t>((a & 0xF000) | ((a & 1) << 1) | ((a >> 1) & 1));
        if (a == 0xF000) return KonamiCounterReg::latch;
        if (a == 0xF001) return KonamiCounterReg::control;
        if (a == 0xF002) return KonamiCounterReg::acknowledge;
        return KonamiCounterReg::none;
    }
    case 85:
        if (address == 0xE008 || address == 0xE010) return KonamiCounterReg::latch;
        if (address == 0xF000) return KonamiCounterReg::control;
        if (address == 0xF008 || address == 0xF010) return KonamiCounterReg::acknowledge;
        return KonamiCounterReg::none;
    case 252: {
        // The pirate VRC4 copy (pirate_counters.cpp) selects its registers with A2 and A3, as its
        // CHR registers show: $F000 latch low, $F004 latch high, $F008 control, $F00C acknowledge.
        if (address < 0xF000) return KonamiCounterReg::none;
        constexpr KonamiCounterReg kByA3A2[4] = {KonamiCounterReg::latchLow, KonamiCounterReg::latchHigh,
                                                 KonamiCounterReg::control, KonamiCounterReg::acknowledge};
        return kByA3A2[(address >> 2) & 3];
    }
    default: return KonamiCounterReg::none;
    }
}

void resetVrc4Mapper21() { resetVrc4(21); }
void resetVrc4Mapper23() { resetVrc4(23); }
void resetVrc4Mapper25() { resetVrc4(25); }

void resetVrc6Mapper24() {
    resetVrc6(false);
    state.cyclesPerLine = 118;
}

void resetVrc6Mapper26() { resetVrc6(true); }

void resetVrc7() {
    konamiStartLayout();
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = writeVrc7;
    hooks.onLineEnd = konamiStep;
    hooks.saveState = [](StateWriter& out) {
        out.i32(regs.irqLatch);
        out.i32(regs.irqMode);
        out.i32(regs.irqCounter);
        out.i32(regs.irqEnabled);
    };
    hooks.loadState = [](StateReader& in) {
        regs.irqLatch = in.i32();
        regs.irqMode = in.i32();
        regs.irqCounter = in.i32();
        regs.irqEnabled = in.i32();
    };
}

void resetVrc3() {
    mapPrg16(0, 0);
    mapPrg16(2, prgBanks16() - 1);
    state.chrRamWritable = 1;
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = writeVrc3;
    hooks.onVisibleLine = vrc3Step;
    hooks.saveState = [](StateWriter& out) {
        out.i32(regs.irqEnabled);
        out.i32(regs.irqCounter);
    };
    hooks.loadState = [](StateReader& in) {
        regs.irqEnabled = in.i32();
        regs.irqCounter = in.i32();
    };
}

}  // namespace kaplor
