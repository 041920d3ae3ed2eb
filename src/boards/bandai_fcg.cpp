// Bandai FCG boards (mapper 16): 1 KB CHR banks, a 16 KB PRG switch, a 16-bit CPU-cycle counter
// (stepped here by lines) and, on most boards, a serial EEPROM whose data line is read in bit 4
// of $6000-$7FFF. The barcode reader of the Datach-style games shares those reads in bit 3.
//
// Three set-ups by image: up to 256 KB with the EEPROM (registers on $6000-$FFFF); above 256 KB
// with an outer 256 KB register and plain cartridge RAM; and one image that has plain cartridge
// RAM instead of the EEPROM.
#include "boards/bandai_fcg.h"

#include <cstring>

#include "boards/boards.h"
#include "boards/counter_util.h"
#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"

namespace kaplor {

uint8_t BarcodeSignal[kBarcodeCapacity];
int32_t BarcodeLength = 0;

uint8_t EepromVariant = 0;
uint8_t eepromImage[256];
EepromPort eepromPort;

// --- the serial EEPROM port ---------------------------------------------------------------------

void eepromResetPort() {
    std::memset(eepromPort.window, 0xFF, sizeof eepromPort.window);
    eepromPort.windowPos = 0;
    eepromPort.bitCount = 0;
    eepromPort.dataByte = 0;
    eepromPort.controlByte = 0;
    eepromPort.readBit = 0;
    eepromPort.shiftByte = 0;
    eepromPort.readAddress = 0;
}

namespace {

constexpr int kAny = -1;

enum class Rule { Start, Stop, One, StopRead, AckClock, ReadClock, Zero, DropTwo, DropOne, None };

struct Pattern {
    Rule rule;
    int values[5];
};

// Checked in this order; the first match applies.
constexpr Pattern kPatterns[] = {
    {Rule::Start, {0x00, 0x40, 0x60, 0x20, 0x00}},
    {Rule::Stop, {0x00, 0x20, 0x60, 0x40, 0x00}},
    {Rule::One, {0x00, 0x40, 0x60, 0x40, 0x00}},
    {Rule::StopRead, {0x00, 0x20, 0x60, 0x40, 0xC0}},
    {Rule::AckClock, {0x00, 0x20, 0xA0, 0x00, kAny}},
    {Rule::ReadClock, {0x00, 0x20, 0xA0, kAny, kAny}},  // variant 1 only
    {Rule::Zero, {0x00, 0x20, 0x00, kAny, kAny}},
    {Rule::DropTwo, {0x60, 0xE0, kAny, kAny, kAny}},
    {Rule::DropOne, {0x40, kAny, kAny, kAny, kAny}},
};

bool matches(const Pattern& p) {
    for (int i = 0; i < 5; ++i)
        if (p.values[i] != kAny && p.values[i] != eepromPort.window[i]) return false;
    return true;
}

// Keeps entries from..4 as the new entries 0.., fills the rest with $FF, position 0.
void shiftWindow(int from) {
    uint8_t next[5];
    std::memset(next, 0xFF, sizeof next);
    for (int i = from; i < 5; ++i) next[i - from] = eepromPort.window[i];
    std::memcpy(eepromPort.window, next, sizeof next);
    eepromPort.windowPos = 0;
}

void countStep() {
    EepromPort& e = eepromPort;
    ++e.bitCount;
    switch (EepromVariant) {
    case 0:
        if (e.bitCount == 8) {
            e.shiftByte = 0;
            if (e.controlByte & 1) e.readBit = 0;
        } else if (e.bitCount == 16) {
            if (e.controlByte & 1) e.readAddress = e.shiftByte;
            e.dataByte = 0;
        } else if (e.bitCount == 24) {
            eepromImage[e.shiftByte] = e.dataByte;
            e.dataByte = 0;
            e.shiftByte = 0;
        }
        break;
    case 1:
        if (e.bitCount == 8) {
            e.controlByte = e.shiftByte;
            e.readAddress = e.shiftByte & 0x7F;
        } else if (e.bitCount == 16) {
            eepromImage[e.shiftByte] = e.dataByte;
            e.dataByte = 0;
        }
        break;
    default:
        if (e.bitCount == 8) {
            e.controlByte = e.shiftByte & 0x80;
        } else if (e.bitCount == 16) {
            eepromImage[e.shiftByte & 0x7F] = e.dataByte;
            ++e.shiftByte;
            e.dataByte = 0;
            e.bitCount = 8;
        }
        break;
    }
}

void bitOne() {
    EepromPort& e = eepromPort;
    const int b = e.bitCount;
    if (EepromVariant == 0) {
        if (b < 8)
            e.controlByte |= static_cast<uint8_t>(1 << (7 - b));
        else if (b < 16)
            e.shiftByte |= static_cast<uint8_t>(1 << (15 - b));
        else if (b < 24)
            e.dataByte |= static_cast<uint8_t>(1 << (23 - b));
    } else {
        if (b < 8)
            e.shiftByte |= static_cast<uint8_t>(1 << b);
        else if (b < 16)
            e.dataByte |= static_cast<uint8_t>(1 << (b - 8));
        // bits beyond the data byte are lost
    }
    countStep();
}

void act(Rule rule) {
    EepromPort& e = eepromPort;
    const int variant = EepromVariant;
    switch (rule) {
    case Rule::Start:
        if (variant == 1) e.controlByte = e.shiftByte = 0;
        if (variant != 2) e.dataByte = 0;
        e.readBit = 0;
        e.bitCount = 0;
        break;
    case Rule::Stop:
        if (variant == 0) {
            e.dataByte = 0;
            e.bitCount = 0;
        } else {
            e.shiftByte = 0;
            e.dataByte = 0;
        }
        break;
    case Rule::StopRead:
        if (variant == 0) {
            e.dataByte = 0;
            e.bitCount = 0;
        } else if (variant == 1) {
            e.shiftByte = e.dataByte = e.readBit = e.bitCount = 0;
        }
        break;
    case Rule::One: bitOne(); break;
    case Rule::Zero: countStep(); break;
    default: break;
    }
}

}  // namespace

void eepromWritePort(uint8_t v) {
    EepromPort& e = eepromPort;
    if (v == 0x80) {
        e.windowPos = 0;
        return;
    }
    if (e.windowPos > 4) e.windowPos = 0;
    e.window[e.windowPos] = v;
    for (const Pattern& p : kPatterns) {
        if (p.rule == Rule::ReadClock && EepromVariant != 1) continue;
        if (!matches(p)) continue;
        switch (p.rule) {
        case Rule::Start:
        case Rule::Stop:
        case Rule::One:
        case Rule::StopRead: shiftWindow(5); break;
        case Rule::AckClock: shiftWindow(4); break;
        case Rule::ReadClock:
            e.windowPos = static_cast<uint8_t>((e.windowPos + 1) % 5);
            e.readBit = 0;
            break;
        case Rule::Zero: shiftWindow(3); break;
        case Rule::DropTwo: shiftWindow(2); break;
        case Rule::DropOne: shiftWindow(1); break;
        case Rule::None: break;
        }
        act(p.rule);
        return;
    }
    e.windowPos = static_cast<uint8_t>((e.windowPos + 1) % 5);
}

uint8_t eepromReadPort() {
    EepromPort& e = eepromPort;
    int bit = 0;
    switch (EepromVariant) {
    case 0:
        if (!(e.controlByte & 1)) {
            ++e.readBit;
        } else if (e.readBit == 0) {
            e.readBit = 1;
        } else {
            const int k = e.readBit++;
            if (k <= 8) bit = (eepromImage[e.readAddress] >> (8 - k)) & 1;
            if (e.readBit == 9) {
                e.readBit = 0;
                ++e.readAddress;
            }
        }
        break;
    case 1:
        if (e.readBit == 0) {
            e.readBit = 1;
        } else {
            const int k = e.readBit++;
            if (e.readBit == 9) e.readBit = 0;
            if (k <= 8) bit = (eepromImage[e.readAddress] >> (k - 1)) & 1;
        }
        break;
    default:
        if (e.controlByte == 0x80) {
            if (e.readBit == 0) {
                e.readBit = 1;
            } else {
                const int k = e.readBit++;
                if (k <= 8) bit = (eepromImage[e.shiftByte & 0x7F] >> (k - 1)) & 1;
            }
        }
        break;
    }
    return static_cast<uint8_t>(bit << 4);
}

// --- the board ------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kRamImageCrc = 0x3F15D20D;

bool largeImage;     // above 256 KB of PRG: outer 256 KB register, cartridge RAM
uint8_t outerBank;   // 16 while the upper 256 KB is selected, else 0
uint8_t prgBank;     // the 16 KB bank written to register 8

void mapPrg() {
    if (largeImage) {
        mapPrg16(0, outerBank + prgBank);
        mapPrg16(2, outerBank + 15);
    } else {
        mapPrg16(0, prgBank);
    }
}

void writeRegister(uint16_t a, uint8_t v) {
    const int r = a & 0x0F;
    if (r < 8) {
        if (largeImage && r == 0) {
            outerBank = (v & 1) ? 16 : 0;
            mapPrg();
        } else if (mem.chrRom) {
            mapChr1(r, v);
        }
        return;
    }
    switch (r) {
    case 8:
        prgBank = static_cast<uint8_t>(largeImage ? (v & 0x0F) : v % prgBanks16());
        mapPrg();
        break;
    case 9: mirrorFromTwoBits(v); break;
    case 0xA:
        regs.irqEnabled = v & 1;
        regs.irqCounter = largeImage ? regs.irqLatch : cyclesToLines(regs.irqCountHigh, regs.irqCountLow);
        break;
    case 0xB:
    case 0xC:
        if (r == 0xB)
            regs.irqCountLow = v;
        else
            regs.irqCountHigh = v;
        if (largeImage)
            regs.irqLatch = cyclesToLines(regs.irqCountHigh, regs.irqCountLow);
        else
            regs.irqCounter = cyclesToLines(regs.irqCountHigh, regs.irqCountLow);
        break;
    case 0xD:
        if (!largeImage && rom.crc != kRamImageCrc) eepromWritePort(v);
        break;
    default: break;
    }
}

// $6000-$7FFF reads: a pending barcode is read first, from its last sample towards the first.
uint8_t readDataLines(uint16_t) {
    if (BarcodeLength > kBarcodeCapacity) BarcodeLength = kBarcodeCapacity;
    if (BarcodeLength > 0) {
        --BarcodeLength;
        return BarcodeSignal[BarcodeLength] ? 8 : 0;
    }
    return eepromReadPort();
}

int step() {
    if (!regs.irqEnabled) return 0;
    if (regs.irqCounter > 0) {
        --regs.irqCounter;
        return 0;
    }
    regs.irqCounter = 0x30000;
    regs.irqEnabled = 0;
    return 1;
}

void save(StateWriter& out) {
    out.u8(outerBank);
    out.u8(prgBank);
    saveCounterWords(out, regs.irqCyclesPerLine);
    out.i32(regs.irqLatch);
    out.bytes(eepromImage, sizeof eepromImage);
}

void load(StateReader& in) {
    outerBank = in.u8() ? 16 : 0;
    prgBank = in.u8();
    loadCounterWords(in, regs.irqCyclesPerLine);
    regs.irqLatch = in.i32();
    in.bytes(eepromImage, sizeof eepromImage);
}

}  // namespace

void resetBandaiFcg() {
    largeImage = mem.prgSize > 0x40000;
    outerBank = 0;
    prgBank = 0;
    regs.irqCyclesPerLine = 114;
    eepromResetPort();
    mapPrg16(0, 0);
    mapPrg16(2, largeImage ? 15 : prgBanks16() - 1);
    mapInitialChr();
    const bool withEeprom = !largeImage && rom.crc != kRamImageCrc;
    const int firstPage = withEeprom ? 6 : 8;
    for (int p = firstPage; p < 16; ++p) cpuMap.writeHandler[p] = writeRegister;
    if (withEeprom) cpuMap.readHandler[6] = cpuMap.readHandler[7] = readDataLines;
    hooks.onLineEnd = step;
    hooks.saveState = save;
    hooks.loadState = load;
}

}  // namespace kaplor
