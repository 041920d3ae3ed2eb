// Multicart boards whose latches sit on the address lines (and one on the data bus): the
// 100-in-1 board (mapper 15), the 225/255 and 227 boards, Active Enterprises (228) and the
// address-line PRG latch of mapper 242.
#include "boards/boards.h"
#include "boards/latch_util.h"
#include "ppu/ppu.h"

namespace kaplor {

namespace {

void mirrorHIfElseV(bool horizontal) {
    if (horizontal)
        mirrorHorizontal();
    else
        mirrorVertical();
}

// One 16 KB half (0 lower, 1 upper) of 32 KB bank `bank` at both $8000 and $C000.
void mapHalfOf32Twice(int bank, int half) {
    const int bank16 = (bank % prgBanks32()) * 2 + half;
    mapPrg16(0, bank16);
    mapPrg16(2, bank16);
}

// --- 100-in-1 (mapper 15) -----------------------------------------------------------------------
// A1-A0 choose the mode, the value gives a 16 KB bank (bits 0-5), the mirroring (bit 6) and, in
// the 8 KB mode, the half of that bank (bit 7).
//   $8000  32 KB from the bank, mirroring      $8001  16 KB at $C000
//   $8002  one 8 KB bank in all four windows   $8003  16 KB at $C000, mirroring

void write100in1(uint16_t address, uint8_t value) {
    const int bank = (value & 0x3F) % prgBanks16();
    const bool vertical = (value & 0x40) == 0;
    switch (address & 3) {
        case 0:
            mapPrg16(0, bank);
            mapPrg16(2, bank + 1);
            mirrorHIfElseV(!vertical);
            break;
        case 1:
            mapPrg16(2, bank);
            break;
        case 2:
            for (int s = 0; s < 4; ++s) mapPrg8(s, 2 * bank + (value >> 7));
            break;
        default:
            mapPrg16(2, bank);
            mirrorHIfElseV(!vertical);
            break;
    }
}

// --- mappers 225 and 255 -------------------------------------------------------------------------
// Everything is on the address: A13 mirroring, A12 16 KB mode with A6 picking the half, A7-A11
// the 32 KB bank (A14 a sixth bit on mapper 255), A0-A5 the 8 KB CHR bank.

void writeAddressLatch(uint16_t address, int bank) {
    mirrorHIfElseV((address & 0x2000) != 0);
    mapChr8(address & 0x3F);
    if (address & 0x1000)
        mapHalfOf32Twice(bank, (address >> 6) & 1);
    else
        mapPrg32(bank);
}

void writeMulticart225(uint16_t address, uint8_t) {
    if (!(address & 0x8000)) return;
    writeAddressLatch(address, (address >> 7) & 0x1F);
}

// Mapper 255 keeps four bytes of RAM at $5800-$5FFF (A1-A0 select one). They live in the CPU
// memory block at $5800-$5803, so save states carry them.
constexpr uint16_t kRam255 = 0x5800;

void writeMulticart255(uint16_t address, uint8_t value) {
    if (!(address & 0x8000)) {
        if (address >= 0x5800)
            mem.cpu[kRam255 | (address & 3)] = value;
        else
            writePlain(address, value);
        return;
    }
    writeAddressLatch(address, ((address >> 7) & 0x1F) + ((address >> 14) & 1) * 32);
}

uint8_t readMulticart255(uint16_t address) {
    if (address >= 0x5800) return mem.cpu[kRam255 | (address & 3)];
    return readThroughWindow(address);
}

// --- mapper 227 ----------------------------------------------------------------------------------
// A1 mirroring, A3-A6 the 32 KB bank, A0 32 KB mode; in 16 KB mode A2 picks the half and, when
// A7 is clear, $C000 gets the last-bank preset of the 128 KB block in A5-A6 (A9 moves it 112 KB
// up).

void writeMulticart227(uint16_t address, uint8_t) {
    if (!(address & 0x8000)) return;
    mirrorHIfElseV((address & 2) != 0);
    const int bank = (address >> 3) & 0x0F;
    if (address & 1) {
        mapPrg32(bank);
        return;
    }
    mapHalfOf32Twice(bank, (address >> 2) & 1);
    if (!(address & 0x80)) {
        const int32_t offset = ((address >> 5) & 3) * 0x20000 + ((address & 0x200) ? 0x1C000 : 0);
        mapPrgOffset(2, offset);
        mapPrgOffset(3, offset + 0x2000);
    }
}

// --- Active Enterprises (mapper 228) ------------------------------------------------------------
// A13 mirroring, A7-A12 the 32 KB bank, A5 16 KB mode with A6 the half; the 8 KB CHR bank is
// A0-A3 above the two low data bits.

void writeActive228(uint16_t address, uint8_t value) {
    if (!(address & 0x8000)) return;
    mirrorHIfElseV((address & 0x2000) != 0);
    mapChr8(((address & 0x0F) << 2) | (value & 3));
    const int bank = (address >> 7) & 0x3F;
    if (address & 0x20)
        mapHalfOf32Twice(bank, (address >> 6) & 1);
    else
        mapPrg32(bank);
}

// --- mapper 242 ----------------------------------------------------------------------------------
// $5000 holds a command byte; while it is 0, writes to $8081 + 8k select vertical mirroring and
// 32 KB bank k, writes to $8083 + 8k horizontal mirroring and bank k (k = 0-15).

void writeLatch242(uint16_t address, uint8_t value) {
    if (address < 0x8000) {
        if (address == 0x5000)
            regs.command = value;
        else
            writePlain(address, value);
        return;
    }
    if (regs.command != 0 || address < 0x8081 || address > 0x80FB) return;
    const int step = address - 0x8081;
    if ((step & 7) == 0) {
        mirrorVertical();
        mapPrg32(step >> 3);
    } else if ((step & 7) == 2) {
        mirrorHorizontal();
        mapPrg32(step >> 3);
    }
}

void saveCommand(StateWriter& out) { out.u8(regs.command); }
void loadCommand(StateReader& in) { regs.command = in.u8(); }

}  // namespace

void resetMulticart15() {
    layoutFirst32();
    useChrRam();
    setWriteHandlers(8, 15, write100in1);
}

void resetMulticart225() {
    layoutFirst32();
    mapChrRomIfPresent();
    setWriteHandlers(8, 15, writeMulticart225);
}

void resetMulticart255() {
    layoutFirst32();
    mapChrRomIfPresent();
    setWriteHandlers(5, 5, writeMulticart255);
    setWriteHandlers(8, 15, writeMulticart255);
    cpuMap.readHandler[5] = readMulticart255;
    const uint8_t preset[4] = {0x0F, 0x00, 0x0F, 0x00};
    for (int i = 0; i < 4; ++i) mem.cpu[kRam255 + i] = preset[i];
}

void resetMulticart227() {
    mapPrg16(0, 0);
    mapPrg16(2, 0);
    useChrRam();
    setWriteHandlers(8, 15, writeMulticart227);
}

void resetActive228() {
    layoutFirst32();
    mapChrRomIfPresent();
    setWriteHandlers(8, 15, writeActive228);
}

void resetLatch242() {
    layoutFirst32();
    useChrRam();
    setWriteHandlers(5, 5, writeLatch242);
    setWriteHandlers(8, 15, writeLatch242);
    hooks.saveState = saveCommand;
    hooks.loadState = loadCommand;
}

}  // namespace kaplor
