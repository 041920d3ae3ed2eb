// The board counters that count CPU cycles, run on the accurate machine as the chips run them.
//
// Each counter is stepped once per CPU cycle, before the cycle's bus access, by the function that
// accuratePower() picks for the loaded board (none for a board without such a counter, so those
// pay one test of a null pointer per cycle). The counter's registers are taken here before the
// board's own write handler sees them: the line machine's handlers convert counts into lines,
// while these keep the chip's count, its prescaler, its enable-after-acknowledge bit and its
// IRQ output (acpu.boardIrq, which stays high until the program acknowledges it). Everything the
// counters keep is in `aboard`, which the accurate machine's state block carries.
#include <cstring>

#include "accurate/accurate_parts.h"
#include "boards/boards_counter.h"
#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"

namespace kaplor {

ABoard aboard;
void (*aboardCycle)() = nullptr;
bool (*aboardWrite)(uint16_t address, uint8_t value) = nullptr;

namespace {

inline void raiseIrq() { acpu.boardIrq = 1; }
inline void acknowledgeIrq() { acpu.boardIrq = 0; }

// Passes a write on to the board's own handler (bank registers that share a page with the
// counter's).
inline void boardWrite(uint16_t address, uint8_t value) {
    if (WriteHandler h = cpuMap.writeHandler[address >> 12]) h(address, value);
}

// --- Konami VRC4, VRC6, VRC7 -------------------------------------------------------------------
// An 8-bit up-counter. In line mode a prescaler drops by 3 each cycle and clocks the counter when
// it runs out (341 dots a line = 113 2/3 cycles); in cycle mode every cycle clocks it. A clock at
// 255 reloads the latch and raises the IRQ. Control: bit 0 = enable again after an acknowledge,
// bit 1 = enable (set: the latch is loaded and the prescaler restarts), bit 2 = cycle mode.

void konamiClock() {
    if (aboard.counter >= 0xFF) {
        aboard.counter = aboard.latch;
        raiseIrq();
    } else {
        aboard.counter += 1;
    }
}

void konamiCycle() {
    if (!aboard.enabled) return;
    if (!aboard.mode) {
        aboard.prescaler -= 3;
        if (aboard.prescaler > 0) return;
        aboard.prescaler += 341;
    }
    konamiClock();
}

bool konamiWrite(uint16_t a, uint8_t v) {
    switch (konamiCounterRegister(rom.mapper, a)) {
    case KonamiCounterReg::none: return false;
    case KonamiCounterReg::latchLow: aboard.latch = (aboard.latch & 0xF0) | (v & 0x0F); break;
    case KonamiCounterReg::latchHigh: aboard.latch = (aboard.latch & 0x0F) | ((v & 0x0F) << 4); break;
    case KonamiCounterReg::latch: aboard.latch = v; break;
    case KonamiCounterReg::control:
        aboard.enableAfterAck = v & 1;
        aboard.enabled = (v >> 1) & 1;
        aboard.mode = (v >> 2) & 1;
        if (aboard.enabled) {
            aboard.counter = aboard.latch;
            aboard.prescaler = 341;
        }
        acknowledgeIrq();
        break;
    case KonamiCounterReg::acknowledge:
        aboard.enabled = aboard.enableAfterAck;
        acknowledgeIrq();
        break;
    }
    return true;
}

// --- Konami VRC3 -----------------------------------------------------------------------------------
// A 16-bit up-counter clocked every cycle, its reload value written as four nibbles at $8000,
// $9000, $A000 and $B000. Control ($C000): bit 0 = enable after acknowledge, bit 1 = enable (set:
// the latch is loaded), bit 2 = 8-bit mode (only the low byte counts and reloads). $D000
// acknowledges. Overflow reloads and raises the IRQ.

void vrc3Cycle() {
    if (!aboard.enabled) return;
    if (aboard.mode) {
        const uint32_t low = aboard.counter & 0xFF;
        if (low == 0xFF) {
            aboard.counter = (aboard.counter & 0xFF00) | (aboard.latch & 0xFF);
            raiseIrq();
        } else {
            aboard.counter = (aboard.counter & 0xFF00) | (low + 1);
        }
    } else if (aboard.counter >= 0xFFFF) {
        aboard.counter = aboard.latch;
        raiseIrq();
    } else {
        aboard.counter += 1;
    }
}

bool vrc3Write(uint16_t a, uint8_t v) {
    if (a < 0x8000 || a >= 0xF000) return false;
    const int page = (a >> 12) - 8;
    if (page < 4) {
        const int shift = page * 4;
        aboard.latch = (aboard.latch & ~(0xFu << shift)) | (static_cast<uint32_t>(v & 0x0F) << shift);
    } else if (page == 4) {
        aboard.enableAfterAck = v & 1;
        aboard.enabled = (v >> 1) & 1;
        aboard.mode = (v >> 2) & 1;
        if (aboard.enabled) aboard.counter = aboard.latch;
        acknowledgeIrq();
    } else if (page == 5) {
        aboard.enabled = aboard.enableAfterAck;
        acknowledgeIrq();
    }
    return true;
}

// --- Sunsoft FME-7 ---------------------------------------------------------------------------------
// A 16-bit down-counter. Command 13: bit 7 = count, bit 0 = IRQ enabled, and the write
// acknowledges; commands 14 and 15: the counter's low and high byte. Counting down from 0 wraps
// to $FFFF and raises the IRQ when enabled. Commands go to $8000-$9FFF, parameters to
// $A000-$BFFF.

void fme7Cycle() {
    if (!aboard.enabled) return;
    if (aboard.counter == 0) {
        aboard.counter = 0xFFFF;
        if (aboard.irqEnable) raiseIrq();
    } else {
        aboard.counter -= 1;
    }
}

bool fme7Write(uint16_t a, uint8_t v) {
    if (a < 0x8000 || a >= 0xC000) return false;
    if (a < 0xA000) {
        boardWrite(0x8000, v);
        return true;
    }
    switch (regs.command) {
    case 13:
        aboard.enabled = (v >> 7) & 1;
        aboard.irqEnable = v & 1;
        acknowledgeIrq();
        break;
    case 14: aboard.counter = (aboard.counter & 0xFF00) | v; break;
    case 15: aboard.counter = (aboard.counter & 0x00FF) | (static_cast<uint32_t>(v) << 8); break;
    default: boardWrite(0xA000, v); break;
    }
    return true;
}

// --- Namco 163 -------------------------------------------------------------------------------------
// A 15-bit up-counter, readable at $5000 (low byte) and $5800 (high bits, bit 7 = enabled). While
// enabled it counts every cycle up to $7FFF, where it stops and raises the IRQ. A write to
// either register acknowledges.

inline void namcoShowCounter() {
    mem.cpu[0x5000] = static_cast<uint8_t>(aboard.counter);
    mem.cpu[0x5800] = static_cast<uint8_t>(((aboard.counter >> 8) & 0x7F) | (aboard.enabled << 7));
}

void namcoCycle() {
    if (!aboard.enabled || aboard.counter >= 0x7FFF) return;
    aboard.counter += 1;
    if (aboard.counter == 0x7FFF) raiseIrq();
    namcoShowCounter();
}

bool namcoWrite(uint16_t a, uint8_t v) {
    if ((a & 0xF000) != 0x5000) return false;
    if (a < 0x5800) {
        aboard.counter = (aboard.counter & 0x7F00) | v;
    } else {
        aboard.counter = (aboard.counter & 0x00FF) | (static_cast<uint32_t>(v & 0x7F) << 8);
        aboard.enabled = (v >> 7) & 1;
    }
    acknowledgeIrq();
    namcoShowCounter();
    return true;
}

// --- Bandai FCG -------------------------------------------------------------------------------------
// A 16-bit down-counter; register $xA: bit 0 = count, and the write acknowledges; $xB/$xC the
// low and high byte. The FCG chips (registers at $6000-$7FFF) load those bytes straight into the
// counter; the LZ93D50 (registers at $8000-$FFFF) keeps them in a latch that the $xA write
// copies into the counter. The IRQ rises when the count reaches 0; it goes on counting.

void bandaiCycle() {
    if (!aboard.enabled) return;
    aboard.counter = (aboard.counter - 1) & 0xFFFF;
    if (aboard.counter == 0) raiseIrq();
}

bool bandaiWrite(uint16_t a, uint8_t v) {
    if (a < 0x6000 || cpuMap.writeHandler[a >> 12] == writePlain) return false;
    const bool latched = a >= 0x8000;
    switch (a & 0x0F) {
    case 0xA:
        aboard.enabled = v & 1;
        if (latched) aboard.counter = aboard.latch;
        acknowledgeIrq();
        return true;
    case 0xB:
    case 0xC: {
        const int shift = (a & 0x0F) == 0xB ? 0 : 8;
        uint32_t& target = latched ? aboard.latch : aboard.counter;
        target = (target & ~(0xFFu << shift)) | (static_cast<uint32_t>(v) << shift);
        return true;
    }
    default: return false;
    }
}

// --- Irem H-3001 ----------------------------------------------------------------------------------
// A 16-bit down-counter: $9003 bit 7 = count, $9004 loads the latch into the counter, $9005 and
// $9006 the latch's high and low byte; $9003 and $9004 acknowledge. At 0 the IRQ rises and the
// count stops.

void iremCycle() {
    if (!aboard.enabled || aboard.counter == 0) return;
    aboard.counter -= 1;
    if (aboard.counter == 0) raiseIrq();
}

bool iremWrite(uint16_t a, uint8_t v) {
    switch (a & 0xF00F) {
    case 0x9003:
        aboard.enabled = (v >> 7) & 1;
        acknowledgeIrq();
        return true;
    case 0x9004:
        aboard.counter = aboard.latch;
        acknowledgeIrq();
        return true;
    case 0x9005: aboard.latch = (aboard.latch & 0x00FF) | (static_cast<uint32_t>(v) << 8); return true;
    case 0x9006: aboard.latch = (aboard.latch & 0xFF00) | v; return true;
    default: return false;
    }
}

// --- Jaleco SS88006 --------------------------------------------------------------------------------
// A down-counter of 16, 12, 8 or 4 bits (the bits above the width stay as they are), its reload
// value written as four nibbles at $E000-$E003. $F000 reloads, $F001: bit 0 = count, bits 1-3 the
// width (bit 3: 4 bits, else bit 2: 8, else bit 1: 12, else 16); both acknowledge. The IRQ rises
// when the counted bits reach 0.

void jalecoCycle() {
    if (!aboard.enabled) return;
    const uint32_t mask = aboard.mask;
    const uint32_t low = (aboard.counter - 1) & mask;
    aboard.counter = (aboard.counter & ~mask) | low;
    if (low == 0) raiseIrq();
}

bool jalecoWrite(uint16_t a, uint8_t v) {
    switch (a & 0xF003) {
    case 0xE000:
    case 0xE001:
    case 0xE002:
    case 0xE003: {
        const int shift = (a & 3) * 4;
        aboard.latch = (aboard.latch & ~(0xFu << shift)) | (static_cast<uint32_t>(v & 0x0F) << shift);
        return true;
    }
    case 0xF000:
        aboard.counter = aboard.latch;
        acknowledgeIrq();
        return true;
    case 0xF001:
        aboard.enabled = v & 1;
        aboard.mask = (v & 8) ? 0x000F : (v & 4) ? 0x00FF : (v & 2) ? 0x0FFF : 0xFFFF;
        acknowledgeIrq();
        return true;
    default: return false;
    }
}

// --- Sunsoft-3 -------------------------------------------------------------------------------------
// A 16-bit down-counter written through $C800 as two bytes (high first, then low). $D800: bit 4 =
// count, and the write restarts the byte order; a write to any register address with A11 clear
// acknowledges. Counting down from 0 wraps to $FFFF, raises the IRQ and stops the count.

void sunsoft3Cycle() {
    if (!aboard.enabled) return;
    if (aboard.counter == 0) {
        aboard.counter = 0xFFFF;
        aboard.enabled = 0;
        raiseIrq();
    } else {
        aboard.counter -= 1;
    }
}

bool sunsoft3Write(uint16_t a, uint8_t v) {
    if (a < 0x8000) return false;
    if (!(a & 0x0800)) {
        acknowledgeIrq();
        return true;
    }
    switch (a & 0xF800) {
    case 0xC800:
        if (!aboard.toggle)
            aboard.counter = (aboard.counter & 0x00FF) | (static_cast<uint32_t>(v) << 8);
        else
            aboard.counter = (aboard.counter & 0xFF00) | v;
        aboard.toggle ^= 1;
        return true;
    case 0xD800:
        aboard.enabled = (v >> 4) & 1;
        aboard.toggle = 0;
        return true;
    default: return false;
    }
}

// --- the SMB2 conversion board (mapper 40) -----------------------------------------------------
// A 12-bit cycle counter: a write to $8000-$9FFF stops and clears it and acknowledges, one to
// $A000-$BFFF starts it. After 4096 cycles the IRQ rises and stays until acknowledged.

void smb2Cycle() {
    if (!aboard.enabled) return;
    aboard.counter = (aboard.counter + 1) & 0xFFF;
    if (aboard.counter == 0) raiseIrq();
}

bool smb2Write(uint16_t a, uint8_t v) {
    (void)v;
    if (a < 0x8000 || a >= 0xC000) return false;
    if (a < 0xA000) {
        aboard.enabled = 0;
        aboard.counter = 0;
        acknowledgeIrq();
    } else {
        aboard.enabled = 1;
    }
    return true;
}

// --- Tengen RAMBO-1 -------------------------------------------------------------------------------
// The MMC3's registers ($C000 latch, $C001 reload, $E000 off and acknowledge, $E001 on, taken
// through the MMC3 counter's record), with a second clock: $C001 bit 0 set clocks the counter
// every fourth CPU cycle instead of on A12 rises (the write restarts that prescaler). A reload
// asked for by $C001 loads the latch plus one, so the IRQ comes one clock later than the MMC3's;
// the counter reloading itself at 0 loads the latch.

void ramboCycle() {
    if (!aboard.mode) return;
    aboard.prescaler -= 1;
    if (aboard.prescaler > 0) return;
    aboard.prescaler = 4;
    aboardRamboClock();
}

bool ramboWrite(uint16_t a, uint8_t v) {
    if (a >= 0xC000 && (a & 0xF7FF) == 0xC001) {
        aboard.mode = v & 1;
        aboard.prescaler = 4;
    }
    return false;  // the board's handler takes the register as well
}

// --- Cony (mapper 83) ------------------------------------------------------------------------------
// A 16-bit down-counter: $8100 bit 7 arms it, $8200 stops it and loads the low byte, $8201 loads
// the high byte and starts it when armed; both acknowledge. At 0 the IRQ rises and the count
// stops.

void conyCycle() {
    if (!aboard.enabled) return;
    aboard.counter = (aboard.counter - 1) & 0xFFFF;
    if (aboard.counter == 0) {
        aboard.enabled = 0;
        raiseIrq();
    }
}

bool conyWrite(uint16_t a, uint8_t v) {
    switch (a) {
    case 0x8100: aboard.mode = (v >> 7) & 1; return false;  // the board sets the mirroring
    case 0x8200:
        aboard.enabled = 0;
        aboard.counter = (aboard.counter & 0xFF00) | v;
        acknowledgeIrq();
        return true;
    case 0x8201:
        aboard.counter = (aboard.counter & 0x00FF) | (static_cast<uint32_t>(v) << 8);
        aboard.enabled = aboard.mode;
        acknowledgeIrq();
        return true;
    default: return false;
    }
}

struct CycleCounter {
    int mapper;
    void (*cycle)();
    bool (*write)(uint16_t, uint8_t);
};

constexpr CycleCounter kCycleCounters[] = {
    {16, bandaiCycle, bandaiWrite}, {18, jalecoCycle, jalecoWrite},     {19, namcoCycle, namcoWrite},
    {21, konamiCycle, konamiWrite}, {23, konamiCycle, konamiWrite},     {24, konamiCycle, konamiWrite},
    {25, konamiCycle, konamiWrite}, {26, konamiCycle, konamiWrite},     {40, smb2Cycle, smb2Write},
    {65, iremCycle, iremWrite},     {67, sunsoft3Cycle, sunsoft3Write}, {69, fme7Cycle, fme7Write},
    {73, vrc3Cycle, vrc3Write},     {85, konamiCycle, konamiWrite},     {64, ramboCycle, ramboWrite},
    {83, conyCycle, conyWrite},
};

const CycleCounter* findCycleCounter(int mapper) {
    for (const CycleCounter& c : kCycleCounters)
        if (c.mapper == mapper) return &c;
    return nullptr;
}

}  // namespace

void aboardRamboClock() {
    if (ammc3.reload) {
        ammc3.counter = static_cast<uint8_t>(ammc3.latch + 1);
        ammc3.reload = 0;
    } else if (ammc3.counter == 0) {
        ammc3.counter = ammc3.latch;
    } else {
        ammc3.counter -= 1;
    }
    if (ammc3.counter == 0 && ammc3.enabled) raiseIrq();
}

bool aboardCountsCycles() { return rom.kind == kImageCartridge && findCycleCounter(rom.mapper) != nullptr; }

void aboardPower() {
    std::memset(&aboard, 0, sizeof aboard);
    aboard.mask = 0xFFFF;
    aboard.prescaler = 341;
    const CycleCounter* c = rom.kind == kImageCartridge ? findCycleCounter(rom.mapper) : nullptr;
    aboardCycle = c ? c->cycle : nullptr;
    aboardWrite = c ? c->write : nullptr;
    if (c && c->mapper == 19) namcoShowCounter();
}

void aboardStop() {
    aboardCycle = nullptr;
    aboardWrite = nullptr;
}

bool aboardStateValid(const ABoard& b) {
    return b.counter <= 0xFFFF && b.latch <= 0xFFFF && b.prescaler > -3 && b.prescaler <= 341 &&
           b.enabled <= 1 && b.enableAfterAck <= 1 && b.mode <= 1 && b.toggle <= 1 && b.irqEnable <= 1 &&
           (b.mask == 0x000F || b.mask == 0x00FF || b.mask == 0x0FFF || b.mask == 0xFFFF);
}

}  // namespace kaplor
