// Unlicensed and multicart boards built from MMC3 parts: registers at other addresses, permuted
// indexes or bank bits, presets, block-select sequences and protection registers. Each keeps the
// MMC3 counter unless noted.
#include "boards/boards.h"
#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "boards/mmc3.h"
#include "core/machine.h"

namespace kaplor {

// Mirroring writes of these boards: bit 6 one-screen B, else bit 0 horizontal/vertical.

// --- mapper 74: CHR banks mapped at once, pattern writes land in the mapped CHR ------------------
// The board carries a little CHR RAM behind some bank numbers; it is modelled by letting pattern
// writes store into the mapped copy of CHR ROM, which the state then has to carry.

namespace {

// Set from bit 5 of each command write; while it is 1, an R0/R1 write in the low-half layout maps
// only the first 1 KB of its 2 KB pair, and the second window keeps whatever bank it already
// showed.
uint8_t chrNarrow74;

// Maps the written CHR register at once instead of storing it, but stores R6/R7 and re-applies the
// PRG layout on every data write, including the CHR ones.
void data74(uint8_t v) {
    const int n = mmc3ChrCount();
    const int r = regs.command & 7;
    const bool high = (regs.command & 0x80) != 0;
    if (r < 2) {
        // R0/R1 address 2 KB pairs: v = 7 with n = 256 gives b = 3, so 1 KB banks 6 and 7 are
        // mapped to the pair.
        const int b = (v % n) / 2;
        // Command bit 7 selects which half the 2 KB registers land in: R1 goes to windows 2-3
        // normally, 6-7 with bit 7 set.
        const int window = high ? 4 + r * 2 : r * 2;
        mapChr1(window, 2 * b);
        if (high || !chrNarrow74) mapChr1(window + 1, 2 * b + 1);
    } else if (r < 6) {
        // R2-R5 fill the half that R0/R1 do not use: R2 goes to window 4 normally, window 0 with
        // command bit 7.
        mapChr1((high ? 0 : 4) + r - 2, v % n);
    } else {
        regs.prgReg[r - 6] = static_cast<uint8_t>(v % prgBanks8());
    }
    // The mode argument is command bit 6 as written (0 or $40), not shifted down to 0/1.
    mmc3UpdatePrg(regs.command & 0x40);
}

void write74(uint16_t a, uint8_t v) {
    // Only these exact addresses act; the counter fallback passes the address unmasked, so only
    // $C000, $C001, $E000 and $E001 reach a counter register.
    switch (a) {
    case 0x8000:
    case 0x8F00:
        regs.command = v;
        chrNarrow74 = (v >> 5) & 1;
        break;
    case 0x8001:
    case 0x8F01: data74(v); break;
    case 0xA000: mirrorScreenBOrHv(v); break;
    default: mmc3CounterWrite(a, v, kMmc3OffReloads); break;
    }
}

// The pattern windows are saved because pattern writes change the mapped CHR contents, which the
// bank registers alone cannot rebuild.
void save74(StateWriter& out) {
    mmc3SaveHead(out);
    mmc3SaveCounter(out);
    out.u8(chrNarrow74);
    savePatternWindows(out);
}

void load74(StateReader& in) {
    mmc3LoadHead(in);
    mmc3LoadCounter(in);
    chrNarrow74 = in.u8();
    loadPatternWindows(in);
}

}  // namespace

void resetMmc3Pirate74() {
    chrNarrow74 = 0;
    mmc3StartState();
    // Lets pattern writes store into the mapped CHR, as the section comment describes.
    state.chrRamWritable = 1;
    mmc3InstallBoard(write74, save74, load74);
}

// --- mapper 112: command and data at $8000/$A000, no counter, fixed layout mode 0 -----------------

namespace {

void write112(uint16_t a, uint8_t v) {
    // Both the command and the data write fall through to re-apply both layouts below; mirroring
    // and unknown addresses return without touching them.
    switch (a) {
    case 0x8000:
        regs.command = v;
        break;
    case 0xA000: {
        // On this board indexes 0-1 are the two PRG registers and 2-7 the six CHR registers, so
        // command 3 stores into chrReg[1].
        const int r = regs.command & 7;
        if (r < 2)
            regs.prgReg[r] = static_cast<uint8_t>(v % prgBanks8());
        else
            regs.chrReg[r - 2] = static_cast<uint8_t>(v % mmc3ChrCount());
        break;
    }
    case 0xE000: mirrorHv(v); return;
    default: return;
    }
    // The layout is always mode 0, so command bits 6 and 7 have no effect here.
    mmc3UpdatePrg(0);
    mmc3UpdateChr(0);
}

}  // namespace

void resetMmc3Pirate112() {
    mmc3StartState();
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = write112;
    // Same 13 leading bytes as the MMC3 block minus the counter: command, R6, R7, R0, R1, R0-R7.
    hooks.saveState = [](StateWriter& out) {
        mmc3SaveHead(out);
        out.bytes(regs.chrReg, 8);
    };
    hooks.loadState = [](StateReader& in) {
        mmc3LoadHead(in);
        in.bytes(regs.chrReg, 8);
    };
}

// --- mapper 117: direct bank registers and a line counter of its own -----------------------------
// The accurate machine clocks the same count from A12 and takes $C001-$C003 itself
// (accurate_boards.cpp).

namespace {

// $8000-$8003 map the four 8 KB PRG slots and $A000-$A007 the eight 1 KB pattern windows, each
// straight from the written value with no stored register.
void write117(uint16_t a, uint8_t v) {
    if (a >= 0x8000 && a <= 0x8003) {
        mapPrg8(a - 0x8000, v);
        return;
    }
    if (a >= 0xA000 && a <= 0xA007) {
        mapChr1(a - 0xA000, v % mmc3ChrCount());
        return;
    }
    switch (a) {
    case 0xC001: regs.irqCounter = v; break;
    case 0xC002: regs.irqEnabled = 0; break;
    // Enabling only takes effect while the mode written at $E000 has bit 0 set; otherwise the
    // write disables the counter.
    case 0xC003: regs.irqEnabled = regs.irqMode == 1 ? 1 : 0; break;
    case 0xD000: mirrorFromTwoBits(v); break;
    case 0xE000: regs.irqMode = v & 1; break;
    default: break;
    }
}

// The value before the decrement is tested, so the line that finds the counter at 0 is the one
// that returns 1; it then reloads 255 and disables the counter, and a new $C003 write is needed
// before it runs again.
int clock117(int) {
    if (!renderingOn() || !regs.irqEnabled) return 0;
    const int32_t c = regs.irqCounter;
    regs.irqCounter = decrementWrapping(c);
    if (c != 0) return 0;
    regs.irqCounter = 255;
    regs.irqEnabled = 0;
    return 1;
}

}  // namespace

void resetPirate117() {
    // Start layout: first 16 KB at $8000, last 16 KB at $C000, the first 8 KB of CHR ROM, or
    // writable pattern RAM without CHR ROM.
    mapPrg16(0, 0);
    mapPrg16(2, prgBanks16() - 1);
    if (mem.chrRom)
        mapChr8(0);
    else
        state.chrRamWritable = 1;
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = write117;
    hooks.onVisibleLine = clock117;
}

// --- mapper 187: PRG presets, wide CHR registers and a protection read at $5000 -------------------

namespace {

// Wide CHR registers R0-R5 (R6/R7 entries unused by the layout), kept as 32-bit values so R0/R1
// can carry the +256 that a byte could not.
int32_t wide187[8];
uint8_t protectValue187;
uint8_t reg5000;
uint8_t reg8003;

// Without CHR ROM nothing is remapped, so the pattern RAM layout stays as reset left it.
void updateChr187() {
    if (mem.chrRom) mmc3UpdateChrWide(regs.command & 0x80, wide187);
}

void mapOffsets(int32_t a, int32_t b, int32_t c, int32_t d) {
    mapPrgOffset(0, a);
    mapPrgOffset(1, b);
    mapPrgOffset(2, c);
    mapPrgOffset(3, d);
}

void data187(uint8_t v) {
    // Data writes are ignored unless $8003 last received 6 or $5000 last received 0; after reset
    // ($5000 = 1, $8003 = 0) they stay ignored until one of those writes happens.
    if (reg8003 != 6 && reg5000 != 0) return;
    const int r = regs.command & 7;
    const int n = mmc3ChrCount();
    if (r < 2) {
        // R0/R1 are forced even and, when CHR ROM has more than 32 8 KB banks, moved 256 1 KB
        // banks up: v = 5 becomes 4, then 260.
        wide187[r] = (v % n) & ~1;
        if (mem.chrRom && chrBanks8() > 32) wide187[r] += 256;
        updateChr187();
    } else if (r < 6) {
        wide187[r] = v % n;
        updateChr187();
    } else {
        regs.prgReg[r - 6] = static_cast<uint8_t>(v % prgBanks8());
        mmc3UpdatePrg(regs.command & 0x40);
    }
}

void write187(uint16_t a, uint8_t v) {
    switch (a) {
    // Exact $5xxx addresses are matched first; every other write below $8000 is dropped at the
    // check after this switch.
    case 0x5000:
        reg5000 = v;
        // $E0 maps the first 32 KB; $EE and the $5001/$8003 presets map four fixed 8 KB PRG ROM
        // offsets through mapOffsets; other values only record reg5000.
        if (v == 0xE0)
            mapPrg32(0);
        else if (v == 0xEE)
            mapOffsets(0x18000, 0x1A000, 0x1C000, 0x1E000);
        return;
    case 0x5001:
        if (reg5000 == 0) mapOffsets(0x38000, 0x3A000, 0x3C000, 0x3E000);
        return;
    // The value chosen here is what the next read of $5000 returns through read187.
    case 0x5080:
        if (v == 1)
            protectValue187 = 0x83;
        else if (v == 2)
            protectValue187 = 0x42;
        else if (v == 3)
            protectValue187 = 0;
        return;
    default: break;
    }
    if (a < 0x8000) return;
    // Above $8000 the address is decoded with mask $E003, so the mirrors of each register across
    // its 8 KB range act alike.
    switch (a & 0xE003) {
    case 0x8000: regs.command = v; break;
    case 0x8001: data187(v); break;
    case 0x8003:
        reg8003 = v;
        if (v == 6)
            mapOffsets(0x3C000, 0x3E000, 0x3E000, 0x3E000);
        else if (v == 0x28)
            mapOffsets(0x3E000, 0x3E000, 0x2E000, 0x3E000);
        else if (v == 0x2A)
            mapOffsets(0x3E000, 0x1E000, 0x2E000, 0x3E000);
        break;
    case 0xA000: mirrorScreenBOrHv(v); break;
    default: mmc3CounterWrite(a & 0xE001, v, kMmc3CounterPlain); break;  // $C000-$E003
    }
}

uint8_t read187(uint16_t a) {
    // Only the exact address $5000 answers the protection value; the rest of the page reads
    // through the mapped window.
    if (a == 0x5000) return protectValue187;
    return readThroughWindow(a);
}

// The state block keeps three overlapping 8-byte runs of the byte sequence protectValue, reg5000,
// reg8003, 0, wide R0, wide R1 (little-endian), starting at its bytes 0, 1 and 2.
void packTail(uint8_t seq[12]) {
    // Byte 3 is always written as 0, and the wide values follow it in little-endian order.
    seq[0] = protectValue187;
    seq[1] = reg5000;
    seq[2] = reg8003;
    seq[3] = 0;
    for (int i = 0; i < 4; ++i) {
        seq[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(wide187[0]) >> (8 * i));
        seq[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(wide187[1]) >> (8 * i));
    }
}

int32_t le32(const uint8_t* p) {
    // The top byte is widened to unsigned before shifting so that a byte with bit 7 set can move
    // into bit 31 of the result.
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

void save187(StateWriter& out) {
    mmc3SaveHead(out);
    for (int32_t r : wide187) out.i32(r);
    uint8_t seq[12];
    packTail(seq);
    // Each run is 8 bytes starting one byte later, so 24 bytes are written from the 12-byte
    // sequence.
    for (int start = 0; start < 3; ++start) out.bytes(seq + start, 8);
    mmc3SaveCounter(out);
}

void load187(StateReader& in) {
    mmc3LoadHead(in);
    for (int32_t& r : wide187) r = in.i32();
    uint8_t seq[12];
    // Filling seq first from the values just loaded at the previous line provides bytes 10-11,
    // which none of the three runs covers.
    packTail(seq);
    // Later runs overwrite the overlapping bytes of earlier ones, so byte 0 comes from the first
    // run, byte 1 from the second and bytes 2-9 from the third.
    for (int start = 0; start < 3; ++start) in.bytes(seq + start, 8);
    protectValue187 = seq[0];
    reg5000 = seq[1];
    reg8003 = seq[2];
    wide187[0] = le32(seq + 4);
    wide187[1] = le32(seq + 8);
    // Real register values stay below 512 + 256; a foreign value must not overflow R0 + 1.
    for (int32_t& r : wide187) r &= 0xFFFF;
    mmc3LoadCounter(in);
}

}  // namespace

void resetMmc3Pirate187() {
    // Matches the MMC3 start values R0-R5 = 0, 2, 4, 5, 6, 7 so that updateChr187 maps the same
    // layout that mmc3StartState set.
    static const int32_t start[8] = {0, 2, 4, 5, 6, 7, 0, 0};
    for (int i = 0; i < 8; ++i) wide187[i] = start[i];
    protectValue187 = 0;
    reg5000 = 1;
    reg8003 = 0;
    mmc3StartState();  // maps the same start layout through the byte registers
    updateChr187();
    // Page 5 receives the $5000-$5080 registers and the protection read; pages 8-15 come from
    // mmc3InstallBoard.
    cpuMap.writeHandler[5] = write187;
    cpuMap.readHandler[5] = read187;
    mmc3InstallBoard(write187, save187, load187);
}

// --- mapper 248: no bank modes, a PRG preset at $6000 ----------------------------------------------

namespace {

void write248(uint16_t a, uint8_t v) {
    switch (a) {
    case 0x6000: {
        const int count = prgBanks8();
        if (v == 0x8E) {
            // The double modulo keeps the result non-negative for tiny images: with 8 16 KB banks
            // and 16 8 KB banks, $8E selects 8 KB banks 12 and 13.
            regs.prgReg[0] = static_cast<uint8_t>(((2 * prgBanks16() - 4) % count + count) % count);
            regs.prgReg[1] = static_cast<uint8_t>(((2 * prgBanks16() - 3) % count + count) % count);
        } else {
            regs.prgReg[0] = 0;
            // With a single 8 KB bank, 1 % count gives 0, so both registers select that bank.
            regs.prgReg[1] = static_cast<uint8_t>(1 % count);
        }
        mmc3UpdatePrg(0);
        break;
    }
    case 0x8000:
    case 0x8F00: regs.command = v; break;
    case 0x8001:
    case 0x8F01: {
        const int r = regs.command & 7;
        const int n = mmc3ChrCount();
        // No mode bits: R0/R1 always fill windows 0-3 and R2-R5 windows 4-7.
        if (r < 2) {
            const int b = (v % n) & ~1;
            mapChr1(r * 2, b);
            mapChr1(r * 2 + 1, b + 1);
        } else if (r < 6) {
            mapChr1(4 + r - 2, v % n);
        } else {
            regs.prgReg[r - 6] = static_cast<uint8_t>(v % prgBanks8());
            mmc3UpdatePrg(0);
        }
        break;
    }
    case 0xA000: mirrorScreenBOrHv(v); break;
    // Mask $E001 folds $E002/$E003 onto $E000/$E001, so disable and enable answer at both pairs.
    case 0xC000:
    case 0xC001:
    case 0xE002:
    case 0xE003: mmc3CounterWrite(a & 0xE001, v, kMmc3OffReloads); break;
    default: break;
    }
}

// Only the command and the counter are kept; the mapped banks come back through the machine's own
// window state.
void save248(StateWriter& out) {
    out.u8(regs.command);
    mmc3SaveCounter(out);
}

void load248(StateReader& in) {
    regs.command = in.u8();
    mmc3LoadCounter(in);
}

}  // namespace

void resetMmc3Pirate248() {
    regs.command = 0;
    // Both 16 KB halves start on the last bank, and mmc3InstallBoard starts at page 5 so the $6000
    // preset is decoded as well.
    mapPrg16(0, prgBanks16() - 1);
    mapPrg16(2, prgBanks16() - 1);
    mmc3StartChrRegs();
    mmc3UpdateChr(0);
    if (!mem.chrRom) state.chrRamWritable = 1;
    hooks.onExpansionWrite = write248;
    mmc3InstallBoard(write248, save248, load248, 5);
}

// --- mapper 249: bank numbers with permuted bits -----------------------------------------------------

namespace {

uint8_t scramble249;

// New bits 7..0 are the old bits 5, 4, 2, 6, 7, 3, 1, 0.
int permuteChr(int c) {
    // Example: c = 8 (old bit 3) lands in new bit 2 because from[2] = 3, giving 4.
    static const int from[8] = {0, 1, 3, 7, 6, 2, 4, 5};  // new bit i takes old bit from[i]
    int out = 0;
    for (int i = 0; i < 8; ++i) out |= ((c >> from[i]) & 1) << i;
    return out;
}

// Five bits: new bits 4..0 are the old bits 2, 1, 3, 4, 0.
int permutePrg(int p) {
    // Example: p = 2 (old bit 1) lands in new bit 3 because from[3] = 1, giving 8.
    static const int from[5] = {0, 4, 3, 1, 2};
    int out = 0;
    for (int i = 0; i < 5; ++i) out |= ((p >> from[i]) & 1) << i;
    return out;
}

void write249(uint16_t a, uint8_t v) {
    switch (a) {
    // Only the value 2 turns scrambling on; any other write to $5000 turns it off.
    case 0x5000: scramble249 = v == 2 ? 1 : 0; break;
    case 0x8000:
    case 0x8800: regs.command = v; break;
    case 0x8001:
    case 0x8801: {
        const int r = regs.command & 7;
        const int n = mmc3ChrCount();
        if (r < 2) {
            int c = (v % n) & ~1;
            // The even bank is permuted and the second window takes the permuted value plus 1, not
            // the permutation of the odd bank.
            if (scramble249) c = permuteChr(c);
            // The permutation can name banks beyond the image; mapChr1 reduces them again.
            mapChr1(r * 2, c);
            mapChr1(r * 2 + 1, c + 1);
        } else if (r < 6) {
            int c = v % n;
            if (scramble249) c = permuteChr(c);
            mapChr1(4 + r - 2, c);
        } else {
            int p = v % prgBanks8();
            if (scramble249) p = permutePrg(p);
            mapPrg8(r - 6, p);
        }
        break;
    }
    case 0xA000:
    case 0xA800: mirrorScreenBOrHv(v); break;
    // Mask $F7FF folds the $x800 mirrors onto the base counter addresses.
    default: mmc3CounterWrite(a & 0xF7FF, v, kMmc3OffReloads); break;  // $C000-$E801
    }
}

void save249(StateWriter& out) {
    out.u8(regs.command);
    out.u8(scramble249);
    mmc3SaveCounter(out);
}

void load249(StateReader& in) {
    regs.command = in.u8();
    scramble249 = in.u8();
    mmc3LoadCounter(in);
}

}  // namespace

void resetMmc3Pirate249() {
    scramble249 = 0;
    mmc3StartState();
    cpuMap.writeHandler[5] = write249;
    mmc3InstallBoard(write249, save249, load249);
}

// --- mapper 250: register index and value on the address lines -------------------------------------

namespace {

void write250(uint16_t a, uint8_t v) {
    if (a >= 0x8000 && a < 0x8C00) {
        // The low four address bits become the index, so indexes 8-15 can be stored; data writes
        // for them match no branch below and map nothing.
        regs.command = a & 0x0F;
        return;
    }
    if (a >= 0x8C00 && a < 0x9000) {
        // The value comes from the low address byte, not from v: with index 1, a write to $8C13
        // gives d = 19 and b = 9 for n = 256, so 2 KB bank 9 is mapped at window 2.
        const int d = a & 0xFF;
        const int r = regs.command;
        const int n = mmc3ChrCount();
        if (r < 2) {
            const int b = (d % n) / 2;
            mapChr2(r * 2, b);
        } else if (r < 6) {
            mapChr1(4 + r - 2, d % n);
        } else if (r < 8) {
            mapPrg8(r - 6, d % prgBanks8());
        }
        return;
    }
    if (a >= 0xA000 && a < 0xB000) {
        mirrorScreenBOrHv(v);
        return;
    }
    // The counter's registers take their value from the address lines as well.
    if (a >= 0xC000 && a < 0xCC00) {
        mmc3CounterWrite(0xC000, static_cast<uint8_t>(a), kMmc3CounterPlain);
        return;
    }
    if (a >= 0xCC00 && a < 0xD000) {
        mmc3CounterWrite(0xC001, static_cast<uint8_t>(a), kMmc3CounterPlain);
        return;
    }
    if ((a & 0xF000) == 0xE000) mmc3CounterWrite(a & 0xE001, v, kMmc3CounterPlain);
}

}  // namespace

void resetMmc3Pirate250() {
    mapPrg16(0, 0);
    mapPrg16(2, prgBanks16() - 1);
    if (mem.chrRom)
        mapChr8(0);
    else
        state.chrRamWritable = 1;
    regs.command = 0;
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = write250;
    // No state slots are installed here; the index lives only in regs.command.
    mmc3InstallCounter();
}

// --- mapper 251: multicart with a block-select sequence at $6000 ------------------------------------

namespace {

int32_t writeHistory[10];
int32_t writeCount;
int32_t chrBlock;
int32_t prgBlock;

// Every CHR bank of the block; the reduction of mapChr1 keeps blocks beyond the image inside it.
void chr251(int window, int bank) {
    // Computed in 64 bits so that a large bank plus the block's 256-bank step cannot overflow
    // before the reduction.
    const int64_t b = static_cast<int64_t>(bank) + static_cast<int64_t>(chrBlock & 0xFF) * 256;
    mapChr1(window, static_cast<int>(b % 0x10000));
}

void mapOffset251(int slot, int64_t offset) {
    // Reducing below $40000000 keeps the offset inside int32_t; mapPrgOffset receives whatever is
    // left.
    mapPrgOffset(slot, static_cast<int32_t>(offset % 0x40000000));
}

void selectBlock(int k) {
    // Blocks 1 and 3 exchange their CHR blocks; the others use their own number.
    static const int chrOf[8] = {0, 2, 3, 1, 4, 5, 6, 7};
    // Each block is 128 KB of PRG: block 2 puts $8000 and $A000 at $40000, $C000 at $5C000, $E000
    // at $5E000, with CHR block 3.
    const int64_t base = static_cast<int64_t>(k) * 0x20000;
    mapOffset251(0, base);
    mapOffset251(1, base);
    mapOffset251(2, base + 0x1C000);
    mapOffset251(3, base + 0x1E000);
    prgBlock = k;
    chrBlock = chrOf[k];
}

void sequence251(uint8_t v) {
    // Only four history entries are used; the guard also catches a count left out of range by a
    // load.
    if (writeCount < 0 || writeCount > 3) writeCount = 0;
    writeHistory[writeCount++] = v;
    // A single write of 2 while block 0 is selected remaps the upper two windows at once and
    // restarts the sequence.
    if (writeCount == 1 && prgBlock == 0 && v == 2) {
        writeCount = 0;
        mapOffset251(2, 0x1C000);
        mapOffset251(3, 0x1E000);
        return;
    }
    if (writeCount < 4) return;
    writeCount = 0;
    const int32_t* h = writeHistory;
    if (h[0] == 0x88 && h[1] == 0x30 && h[2] == 0x3F && h[3] == 0xB0) {
        mapOffset251(0, 0x60000);
        chrBlock = 1;
        return;
    }
    if (h[0] == 0x00 && h[1] == 0x00 && h[2] == 0x0F && h[3] == 0xF0) {
        mapOffset251(2, 0x7C000);
        mapOffset251(3, 0x7E000);
        chrBlock = 0;
        prgBlock = 0;
        return;
    }
    // Block k is chosen by 00, k0, kF, F0 in hexadecimal: 00, 30, 3F, F0 selects block 3. An
    // unmatched group of four just starts over.
    for (int k = 1; k <= 7; ++k)
        if (h[0] == 0x00 && h[1] == k * 0x10 && h[2] == k * 0x10 + 0x0F && h[3] == 0xF0) {
            selectBlock(k);
            return;
        }
}

int prgBank251(uint8_t v) {
    const int p = v % 64;
    // prgBlock is -1 until a sequence selects a block, and banks are then used as written, up to
    // 63.
    if (prgBlock == -1) return p;
    const int low = p % 16;
    if ((low == 13 && prgBlock == 0) || (low == 12 && prgBlock == 3)) return 8;
    if (low == 11 && prgBlock == 1) return 18;
    // Inside a block, only the low four bits count: block 2 with v = $25 gives 32 + 5 = 37, while
    // the three exceptions above map fixed banks.
    return static_cast<int>((16 * static_cast<int64_t>(prgBlock) + low) % 0x10000);
}

void write251(uint16_t a, uint8_t v) {
    const bool high = (regs.command & 0x80) != 0;
    switch (a) {
    case 0x6000: sequence251(v); break;
    case 0x8000:
    case 0x8800: regs.command = v; break;
    case 0x8001:
    case 0x8801: {
        const int r = regs.command & 7;
        if (r < 2) {
            const int window = (high ? 4 : 0) + r * 2;
            chr251(window, (v / 2) * 2);
            chr251(window + 1, (v / 2) * 2 + 1);
        } else if (r < 6) {
            chr251((high ? 0 : 4) + r - 2, v);
        } else {
            mapPrg8(r - 6, prgBank251(v));
        }
        break;
    }
    case 0xA000:
    case 0xA001: mirrorScreenBOrHv(v); break;
    case 0xC000:
        // The chip's latch; the line machine loads the count itself, with a correction for the
        // block whose game needs it.
        mmc3CounterHandOff(0xC000, v);
        // For block 4 the counter becomes 1 while the current scanline is below 240, and v - 11
        // otherwise; other blocks take v directly.
        if (prgBlock == 4)
            regs.irqCounter = state.scanline < 240 ? 1 : v - 11;
        else
            regs.irqCounter = v;
        break;
    case 0xC001:
    case 0xE000:
    case 0xE001:
    case 0xE002:
    case 0xE003: mmc3CounterWrite(a & 0xE001, v, kMmc3OffReloads); break;
    default: break;
    }
}

void save251(StateWriter& out) {
    out.u8(regs.command);
    for (int32_t h : writeHistory) out.i32(h);
    out.i32(writeCount);
    out.i32(chrBlock);
    out.i32(prgBlock);
    mmc3SaveCounter(out);
}

void load251(StateReader& in) {
    regs.command = in.u8();
    for (int32_t& h : writeHistory) h = in.i32();
    writeCount = in.i32();
    chrBlock = in.i32();
    prgBlock = in.i32();
    mmc3LoadCounter(in);
    // Only four history entries take part in the sequence; a foreign count restarts it.
    if (writeCount < 0 || writeCount > 3) writeCount = 0;
}

}  // namespace

void resetMmc3Multicart251() {
    for (int32_t& h : writeHistory) h = 0;
    writeCount = 0;
    chrBlock = 0;
    // -1 leaves PRG bank numbers unmodified until a block-select sequence completes.
    prgBlock = -1;
    regs.command = 0;
    mapPrg16(0, 0);
    mapOffset251(2, 0x7C000);
    mapOffset251(3, 0x7E000);
    mmc3StartChr();
    // Page 6 takes the $6000 sequence register; pages 8-15 are installed by mmc3InstallBoard.
    cpuMap.writeHandler[6] = write251;
    mmc3InstallBoard(write251, save251, load251);
}

// --- mapper 254: MMC3 with a read lock on $6000-$6FFF ---------------------------------------------

namespace {

int32_t readLock254;
int32_t unlockSeen254;

void write254(uint16_t a, uint8_t v) {
    switch (a) {
    case 0x8000:
    case 0x8800: mmc3CommandWrite(v); break;
    case 0x8001:
    case 0x8801: mmc3DataWrite(v); break;
    case 0xA000:
    case 0xA800: mirrorScreenBOrHv(v); break;
    case 0xA001:
        // 0 always locks; the first $80 also locks and marks it as seen, a later $80 unlocks;
        // other values change nothing.
        if (v == 0) {
            readLock254 = 1;
        } else if (v == 0x80) {
            if (!unlockSeen254) {
                readLock254 = 1;
                unlockSeen254 = 1;
            } else {
                readLock254 = 0;
            }
        }
        break;
    default: mmc3CounterWrite(a & 0xF7FF, v, kMmc3OffReloads | kMmc3LatchReloads); break;  // $C000-$E801
    }
}

// While locked, every read of $6000-$6FFF returns 0.
uint8_t read254(uint16_t a) { return readLock254 ? 0 : readThroughWindow(a); }

// The layout is the plain 25-byte MMC3 block with the two lock words inserted after the command.
void save254(StateWriter& out) {
    out.u8(regs.command);
    out.i32(readLock254);
    out.i32(unlockSeen254);
    out.u8(regs.prgReg[0]);
    out.u8(regs.prgReg[1]);
    out.u8(regs.chrReg[0]);
    out.u8(regs.chrReg[1]);
    out.bytes(regs.chrReg, 8);
    mmc3SaveCounter(out);
}

void load254(StateReader& in) {
    regs.command = in.u8();
    readLock254 = in.i32();
    unlockSeen254 = in.i32();
    regs.prgReg[0] = in.u8();
    regs.prgReg[1] = in.u8();
    regs.chrReg[0] = in.u8();
    regs.chrReg[1] = in.u8();
    in.bytes(regs.chrReg, 8);
    mmc3LoadCounter(in);
}

}  // namespace

void resetMmc3Pirate254() {
    readLock254 = 0;
    unlockSeen254 = 0;
    mmc3StartState();
    cpuMap.readHandler[6] = read254;
    mmc3InstallBoard(write254, save254, load254);
}

// --- mapper 258: MMC3-style CHR registers with a 32 KB PRG select ----------------------------------

namespace {

void write258(uint16_t a, uint8_t v) {
    if (a >= 0x6000 && a < 0x8000) {
        // The low two address bits of $6100-$61FF select the 32 KB bank.
        if (a >= 0x6100 && a < 0x6200)
            mapPrg32(a & 3);
        else
            writePlain(a, v);  // the rest of $6000-$7FFF stays cartridge RAM
        return;
    }
    switch (a) {
    case 0x8000: regs.command = v; break;
    case 0x8001: {
        const int r = regs.command & 7;
        if (r < 6) {
            const int n = mmc3ChrCount();
            regs.chrReg[r] = static_cast<uint8_t>(r < 2 ? (v % n) & ~1 : v % n);
            mmc3UpdateChr(0);
        } else if (r == 6) {
            mapPrg32((v >> 2) & 3);
        }
        break;
    }
    case 0xA000: mirrorHv(v); break;
    default: break;
    }
}

}  // namespace

void resetMmc3Pirate258() {
    // Starts on the last 32 KB bank; only the command survives a state save through these hooks.
    mapPrg32(prgBanks32() - 1);
    mmc3StartChr();
    cpuMap.writeHandler[6] = write258;
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = write258;
    hooks.saveState = [](StateWriter& out) { out.u8(regs.command); };
    hooks.loadState = [](StateReader& in) { regs.command = in.u8(); };
}

}  // namespace kaplor
