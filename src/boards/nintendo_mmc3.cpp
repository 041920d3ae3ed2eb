// The MMC3 (mappers 4 and 256) and its licensed variants TxSROM (118) and TQROM (119), plus the
// MMC3 parts that the derived boards share.
//
// The counter here is not a model of the PPU address line A12: the frame scheduler clocks it once
// per visible line and it reloads at the start of vertical blank, so its only inputs are the line
// calls and the rendering bits of $2001.
#include "boards/boards.h"
#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "boards/mmc3.h"
#include "core/machine.h"

namespace kaplor {

int mmc3ChrCount() { return mem.chrRom ? chrBanks1() : 8; }

int mmc3SecondLastBank() { return prgBanks16() * 2 - 2; }

void mmc3UpdatePrg(int mode) {
    const int secondLast = mmc3SecondLastBank();
    if (mode) {
        mapPrg8(0, secondLast);
        mapPrg8(2, regs.prgReg[0]);
    } else {
        mapPrg8(0, regs.prgReg[0]);
        mapPrg8(2, secondLast);
    }
    mapPrg8(1, regs.prgReg[1]);
    mapPrg8(3, secondLast + 1);
}

// Windows of R0..R5 in mode 0: R0 and R1 are 2 KB at windows 0 and 2, R2-R5 1 KB at 4-7. Mode 1
// adds 4 modulo 8.
static void applyChrLayout(int mode, const int32_t r[6]) {
    const int flip = mode ? 4 : 0;
    mapChr1(0 ^ flip, r[0]);
    mapChr1(1 ^ flip, r[0] + 1);
    mapChr1(2 ^ flip, r[1]);
    mapChr1(3 ^ flip, r[1] + 1);
    for (int i = 0; i < 4; ++i) mapChr1((4 + i) ^ flip, r[2 + i]);
}

void mmc3UpdateChr(int mode) {
    const int32_t r[6] = {regs.chrReg[0], regs.chrReg[1], regs.chrReg[2],
                          regs.chrReg[3], regs.chrReg[4], regs.chrReg[5]};
    applyChrLayout(mode, r);
}

void mmc3UpdateChrWide(int mode, const int32_t wide[6]) { applyChrLayout(mode, wide); }

void mmc3StartChrRegs() {
    static const uint8_t chrStart[6] = {0, 2, 4, 5, 6, 7};
    for (int i = 0; i < 6; ++i) regs.chrReg[i] = chrStart[i];
}

void mmc3StartChr() {
    mmc3StartChrRegs();
    if (mem.chrRom)
        mmc3UpdateChr(0);
    else
        state.chrRamWritable = 1;
}

void mmc3StartState() {
    regs.command = 0;
    regs.prgReg[0] = 0;
    regs.prgReg[1] = 1;
    mmc3UpdatePrg(0);
    mmc3StartChr();
    regs.irqEnabled = 0;
}

// The windows always show the layout of the current registers, so after a write only the windows
// of the register it changed need mapping again; the result is the same as applying both layouts
// in full, and bank switching stays cheap for the programs that switch many times a frame.
void mmc3DataWrite(uint8_t v) {
    const int r = regs.command & 7;
    const int n = mmc3ChrCount();
    const int chrFlip = (regs.command & 0x80) ? 4 : 0;
    if (r < 2) {
        regs.chrReg[r] = static_cast<uint8_t>((v % n) & ~1);
        mapChr1((r * 2) ^ chrFlip, regs.chrReg[r]);
        mapChr1((r * 2 + 1) ^ chrFlip, regs.chrReg[r] + 1);
    } else if (r < 6) {
        regs.chrReg[r] = static_cast<uint8_t>(v % n);
        mapChr1((r + 2) ^ chrFlip, regs.chrReg[r]);
    } else {
        regs.prgReg[r - 6] = static_cast<uint8_t>(v % prgBanks8());
        if (r == 7)
            mapPrg8(1, regs.prgReg[1]);
        else
            mapPrg8((regs.command & 0x40) ? 2 : 0, regs.prgReg[0]);
    }
}

void mmc3CommandWrite(uint8_t v) {
    const uint8_t changed = regs.command ^ v;
    regs.command = v;
    if (changed & 0x40) mmc3UpdatePrg(v & 0x40);
    if (changed & 0x80) mmc3UpdateChr(v & 0x80);
}

void (*mmc3CounterOverride)(uint16_t reg, uint8_t v) = nullptr;

int mmc3ClockCounter(int) {
    if (!renderingOn() || !regs.irqEnabled) return 0;
    const int32_t c = regs.irqCounter;
    regs.irqCounter = decrementWrapping(c);
    if (c != 0) return 0;
    regs.irqCounter = regs.irqLatch;
    return 1;
}

void mmc3ReloadCounter() { regs.irqCounter = regs.irqLatch; }

void mmc3InstallCounter() {
    hooks.onVisibleLine = mmc3ClockCounter;
    hooks.onVblankStart = mmc3ReloadCounter;
}

void mmc3SaveHead(StateWriter& out) {
    out.u8(regs.command);
    // R6, R7 and the two bytes that follow them in the register record (R0, R1).
    out.u8(regs.prgReg[0]);
    out.u8(regs.prgReg[1]);
    out.u8(regs.chrReg[0]);
    out.u8(regs.chrReg[1]);
}

void mmc3LoadHead(StateReader& in) {
    regs.command = in.u8();
    regs.prgReg[0] = in.u8();
    regs.prgReg[1] = in.u8();
    regs.chrReg[0] = in.u8();
    regs.chrReg[1] = in.u8();
}

void mmc3SaveCounter(StateWriter& out) {
    out.i32(regs.irqEnabled);
    out.i32(regs.irqCounter);
    out.i32(regs.irqLatch);
}

void mmc3LoadCounter(StateReader& in) {
    regs.irqEnabled = in.i32();
    regs.irqCounter = in.i32();
    regs.irqLatch = in.i32();
}

void mmc3SaveBlock(StateWriter& out) {
    mmc3SaveHead(out);
    out.bytes(regs.chrReg, 8);
    mmc3SaveCounter(out);
}

void mmc3LoadBlock(StateReader& in) {
    mmc3LoadHead(in);
    in.bytes(regs.chrReg, 8);
    mmc3LoadCounter(in);
}

void mmc3InstallBoard(void (*write)(uint16_t, uint8_t), void (*save)(StateWriter&),
                      void (*load)(StateReader&), int firstPage) {
    for (int p = firstPage; p < 16; ++p) cpuMap.writeHandler[p] = write;
    mmc3InstallCounter();
    hooks.saveState = save;
    hooks.loadState = load;
}

// --- direct variant ---------------------------------------------------------------------------

void mmc3DirectCommand(uint8_t v, bool prgFollows) {
    if (prgFollows) mapPrg8((v & 0x40) ? 0 : 2, mmc3SecondLastBank());
    if ((v ^ regs.command) & 0x80) swapPatternHalves();
    regs.command = v & 0xC7;
}

bool mmc3DirectChrTarget(int reg, int& window, int& count) {
    const int flip = (regs.command & 0x80) ? 4 : 0;
    if (reg < 2) {
        window = (reg * 2) ^ flip;
        count = 2;
        return true;
    }
    if (reg < 6) {
        window = (reg + 2) ^ flip;
        count = 1;
        return true;
    }
    return false;
}

void mmc3DirectPrg(int reg, uint8_t v) {
    if (reg == 6)
        mapPrg8((regs.command & 0x40) ? 2 : 0, v % prgBanks8());
    else if (reg == 7)
        mapPrg8(1, v % prgBanks8());
}

void mmc3DirectData(int reg, uint8_t v, bool prgFollows) {
    int window = 0, count = 0;
    if (mmc3DirectChrTarget(reg, window, count)) {
        const int n = mmc3ChrCount();
        const int bank = count == 2 ? (v % n) & ~1 : v % n;
        for (int i = 0; i < count; ++i) mapChr1(window + i, bank + i);
        return;
    }
    if (prgFollows) mmc3DirectPrg(reg, v);
}

// --- mappers 4 and 256: the MMC3 ------------------------------------------------------------------

static void writeMmc3(uint16_t a, uint8_t v) {
    switch (a & 0xF001) {
    case 0x8000:
    case 0x9000: mmc3CommandWrite(v); break;
    case 0x8001:
    case 0x9001: mmc3DataWrite(v); break;
    case 0xA000: mirrorHv(v); break;
    // The counter registers; $A001, $B000-$BFFF, $D000-$DFFF and $F000-$FFFF do nothing.
    default: mmc3CounterWrite(a & 0xF001, v, kMmc3CounterPlain); break;
    }
}

void resetMmc3() {
    mmc3StartState();
    mmc3InstallBoard(writeMmc3, mmc3SaveBlock, mmc3LoadBlock);
}

// --- mapper 118: TxSROM, nametables chosen by bit 7 of the CHR bank written to R2 -------------------

static void writeTxsrom(uint16_t a, uint8_t v) {
    switch (a) {
    case 0x8000:
    case 0x8800: mmc3CommandWrite(v); break;
    case 0x8001:
    case 0x8801:
        if ((regs.command & 7) == 2) {
            if (v & 0x80)
                mirrorScreenB();
            else
                mirrorScreenA();
        }
        mmc3DataWrite(v);
        break;
    case 0xA000:
    case 0xA800: mirrorScreenA(); break;
    default: mmc3CounterWrite(a & 0xF7FF, v, kMmc3CounterPlain); break;
    }
}

void resetMmc3Txsrom() {
    mmc3StartState();
    mirrorScreenA();
    mmc3InstallBoard(writeTxsrom, mmc3SaveBlock, mmc3LoadBlock);
}

// --- mapper 119: TQROM, CHR ROM and 8 KB of CHR RAM side by side --------------------------------------

// A CHR value with bit 6 set selects the pattern RAM in video memory instead of CHR ROM.
static void tqromChr(int reg, uint8_t v) {
    int window = 0, count = 0;
    if (!mmc3DirectChrTarget(reg, window, count)) return;
    if (v & 0x40) {
        const int bank = count == 2 ? ((v & 7) / 2) * 2 : (v & 7);
        for (int i = 0; i < count; ++i) mapChrRam1(window + i, bank + i);
    } else {
        mmc3DirectData(reg, v, false);
    }
}

static void writeTqrom(uint16_t a, uint8_t v) {
    switch (a & 0xE001) {
    case 0x8000: mmc3DirectCommand(v, true); break;
    case 0x8001:
        if ((regs.command & 7) < 6)
            tqromChr(regs.command & 7, v);
        else
            mmc3DirectPrg(regs.command & 7, v);
        break;
    case 0xA000: mirrorScreenBOrHv(v); break;
    default: mmc3CounterWrite(a & 0xE001, v, kMmc3OffReloads | kMmc3LatchReloads); break;
    }
}

static void saveTqrom(StateWriter& out) {
    out.u8(regs.command);
    mmc3SaveCounter(out);
}

static void loadTqrom(StateReader& in) {
    regs.command = in.u8();
    mmc3LoadCounter(in);
}

void resetMmc3Tqrom() {
    mmc3StartState();
    state.chrRamWritable = 1;
    mmc3InstallBoard(writeTqrom, saveTqrom, loadTqrom);
}

}  // namespace kaplor
