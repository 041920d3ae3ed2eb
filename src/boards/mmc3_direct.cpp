// Pirate MMC3 boards of the "direct" kind (no R0-R7 kept; each data write maps its bank at once)
// with PRG overrides: mapper 114 (scrambled addresses and register indexes), 115 (outer CHR bit)
// and 257 (override at $8003 and a protection read at $5000-$5FFF).
#include <algorithm>

#include "boards/boards.h"
#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "boards/mmc3.h"
#include "core/machine.h"

namespace kaplor {

namespace {

// --- the $6000 PRG override of boards 114 and 115 ------------------------------------------------
// While the override is on, a 16 KB bank shows at both $8000 and $C000 and the MMC3 PRG registers
// are ignored; ending it brings back the windows the MMC3 registers had mapped.

int32_t mmc3Prg;         // 1 while the MMC3 registers control $8000-$BFFF
int32_t remembered8000;  // PRG ROM offsets of the windows saved by the override, -1 for none
int32_t rememberedA000;
int32_t outerChr;  // board 115: adds 256 KB to CHR ROM banks mapped afterwards

void overrideWrite(uint8_t v, int bank16) {
    if (v & 0x80) {
        // Only the first enabling write saves the windows: a second one while the override is on
        // would otherwise save the override's own bank and lose the MMC3 layout.
        if (remembered8000 < 0) {
            remembered8000 = regs.prgWindow[0];
            rememberedA000 = regs.prgWindow[1];
        }
        mapPrg16(0, bank16);
        mapPrg16(2, bank16);
        mmc3Prg = 0;
    } else {
        if (remembered8000 >= 0) mapPrgOffset(0, remembered8000);
        if (rememberedA000 >= 0) mapPrgOffset(1, rememberedA000);
        mapPrg16(2, prgBanks16() - 1);
        mmc3Prg = 1;
        remembered8000 = rememberedA000 = -1;
    }
}

void resetOverride() {
    mmc3Prg = 1;
    remembered8000 = rememberedA000 = -1;
    outerChr = 0;
}

// The $A000 window saved by the override, which the state blocks of 114 and 115 leave out.
void saveOverrideExtras(StateWriter& out) { out.i32(rememberedA000); }
void loadOverrideExtras(StateReader& in) { rememberedA000 = std::max(in.i32(), -1); }

// --- mapper 114 -------------------------------------------------------------------------------------

// A written register index acts as this MMC3 register.
constexpr int kIndex114[8] = {0, 3, 1, 5, 6, 7, 2, 4};

void write114(uint16_t a, uint8_t v) {
    switch (a & 0xE001) {
    case 0x6000: overrideWrite(v, (v & 0x20) ? (v & ~1) : v); break;
    case 0x8001: mirrorHv(v); break;
    case 0xA000: mmc3DirectCommand(v, mmc3Prg != 0); break;
    case 0xC000: mmc3DirectData(kIndex114[regs.command & 7], v, mmc3Prg != 0); break;
    case 0xA001: regs.irqCounter = v - 1; break;
    case 0xC001:
        regs.irqLatch = v - 1;
        if (!regs.irqEnabled) regs.irqCounter = regs.irqLatch;
        break;
    // $E000/$E001; $8000 and the odd addresses of $6000-$7FFF do nothing.
    default: mmc3CounterWrite(a & 0xE001, v, kMmc3OffReloads); break;
    }
}

void save114(StateWriter& out) {
    out.u8(regs.command);
    out.i32(mmc3Prg);
    out.i32(remembered8000);
    mmc3SaveCounter(out);
}

// The $A000 window saved by the override is not in the state; after a load, ending the override
// leaves $A000 as it is.
void loadOverride(StateReader& in) {
    mmc3Prg = in.i32();
    remembered8000 = in.i32();
    if (remembered8000 < 0) remembered8000 = -1;
    rememberedA000 = -1;
}

void load114(StateReader& in) {
    regs.command = in.u8();
    loadOverride(in);
    mmc3LoadCounter(in);
}

// --- mapper 115 -------------------------------------------------------------------------------------

void chr115(int reg, uint8_t v) {
    int window = 0, count = 0;
    if (!mmc3DirectChrTarget(reg, window, count)) return;
    const int n = mmc3ChrCount();
    // The outer bit can name CHR beyond the image; mapChr1 reduces it back inside.
    const int bank = (count == 2 ? (v % n) & ~1 : v % n) + (outerChr & 1) * 256;
    for (int i = 0; i < count; ++i) mapChr1(window + i, bank + i);
}

void write115(uint16_t a, uint8_t v) {
    if (a < 0x8000) {
        switch (a & 0xF001) {
        case 0x6000: overrideWrite(v, v); break;
        case 0x6001: outerChr = v & 1; break;
        default: break;
        }
        return;
    }
    switch (a & 0xE001) {
    case 0x8000: mmc3DirectCommand(v, mmc3Prg != 0); break;
    case 0x8001: {
        const int r = regs.command & 7;
        if (r < 6)
            chr115(r, v);
        else if (mmc3Prg)
            mmc3DirectPrg(r, v);
        break;
    }
    case 0xA000: mirrorHv(v); break;
    default: mmc3CounterWrite(a & 0xE001, v, kMmc3OffReloads | kMmc3LatchReloads); break;
    }
}

void save115(StateWriter& out) {
    out.u8(regs.command);
    out.i32(mmc3Prg);
    out.i32(remembered8000);
    out.i32(outerChr);
    out.i32(-1);  // reserved
    mmc3SaveCounter(out);
}

void load115(StateReader& in) {
    regs.command = in.u8();
    loadOverride(in);
    outerChr = in.i32() & 1;
    in.i32();  // reserved
    mmc3LoadCounter(in);
}

// --- mapper 257 -------------------------------------------------------------------------------------
// $8003 = $26 puts the last 8 KB bank at $8000-$DFFF and moves the $C000 window to $E000; any
// other value undoes that. Reads of $5000-$5FFF answer a four-value protection sequence.

int32_t prgOverride257;
int32_t protectCounter257;
int32_t saved257[3];  // PRG ROM offsets of $8000, $A000, $C000 saved by the override, -1 for none

void override257(uint8_t v) {
    const int last = prgBanks8() - 1;
    if (v == 0x26) {
        // As for 114/115, a repeated $26 keeps the windows saved by the first one.
        if (saved257[0] < 0)
            for (int s = 0; s < 3; ++s) saved257[s] = regs.prgWindow[s];
        mapPrgOffset(3, saved257[2]);
        for (int s = 0; s < 3; ++s) mapPrg8(s, last);
        prgOverride257 = 1;
    } else {
        if (saved257[0] >= 0) {
            for (int s = 0; s < 3; ++s) mapPrgOffset(s, saved257[s]);
            mapPrg8(3, last);
            saved257[0] = saved257[1] = saved257[2] = -1;
        }
        prgOverride257 = 0;
    }
}

void write257(uint16_t a, uint8_t v) {
    switch (a) {
    case 0x5080: protectCounter257 = v; break;
    case 0x8000:
    case 0x870F:
        if (!prgOverride257) mmc3DirectCommand(v, true);
        break;
    case 0x8001:
    case 0x870D:
        if (!prgOverride257)
            mmc3DirectData(regs.command & 7, v, true);
        else if (v == 0x2A)
            mapPrgOffset(3, 0x2A000);
        break;
    case 0x8003: override257(v); break;
    case 0xA000:
    case 0xA800: mirrorScreenBOrHv(v); break;
    default: mmc3CounterWrite(a & 0xF7FF, v, kMmc3OffReloads | kMmc3LatchReloads); break;
    }
}

// Board 257 has no state block: everything of its own is kept by machine snapshots only.
void save257Extras(StateWriter& out) {
    out.i32(prgOverride257);
    out.i32(protectCounter257);
    for (int32_t s : saved257) out.i32(s);
}

void load257Extras(StateReader& in) {
    prgOverride257 = in.i32() ? 1 : 0;
    protectCounter257 = in.i32();
    for (int32_t& s : saved257) s = std::max(in.i32(), -1);
}

uint8_t read257(uint16_t) {
    static const uint8_t answers[4] = {0x53, 0x93, 0x52, 0x10};
    protectCounter257 &= 3;
    return answers[protectCounter257];
}

}  // namespace

void resetMmc3Pirate114() {
    resetOverride();
    mmc3StartState();
    mmc3InstallBoard(write114, save114, load114, 6);
    hooks.saveExtras = saveOverrideExtras;
    hooks.loadExtras = loadOverrideExtras;
}

void resetMmc3Pirate115() {
    resetOverride();
    mmc3StartState();
    mmc3InstallBoard(write115, save115, load115, 6);
    hooks.saveExtras = saveOverrideExtras;
    hooks.loadExtras = loadOverrideExtras;
}

void resetMmc3Pirate257() {
    prgOverride257 = 0;
    protectCounter257 = 0;
    saved257[0] = saved257[1] = saved257[2] = -1;
    mmc3StartState();
    for (int p = 5; p < 16; ++p) cpuMap.writeHandler[p] = write257;
    hooks.onExpansionWrite = write257;
    cpuMap.readHandler[5] = read257;
    mmc3InstallCounter();
    hooks.saveExtras = save257Extras;
    hooks.loadExtras = load257Extras;
}

}  // namespace kaplor
