// The board counters that count CPU cycles, run on the accurate machine as the chips run them.
//
// A counter steps once per CPU cycle, before the cycle's bus access. It is not stepped cycle by
// cycle: aboardSync() brings it up to the current cycle in one go (closed forms of the chip's
// count) whenever the CPU reads or writes the board, and at the cycle on which its IRQ would
// rise, which it works out after every sync (aboard.wake; never for a board without such a
// counter). So the per-cycle cost is one comparison. Each counter's single step is kept beside
// its closed form as the definition the closed form must match. The counter's registers are taken here before
// the board's own write handler sees them: the line machine's handlers convert counts into lines, while these
// keep the chip's count, its prescaler, its enable-after-acknowledge bit and its IRQ output (acpu.boardIrq,
// which stays high until the program acknowledges it). Everything the counters keep is in `aboard`, which the
// accurate machine's state block carries.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "accurate/accurate_parts.h"
#include "boards/boards_counter.h"
#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "disk/disk_system.h"

namespace kaplor {

// No IRQ coming until a board with a counter is powered on.
ABoard aboard{0, UINT64_MAX};
bool (*aboardWrite)(uint16_t address, uint8_t value) = nullptr;

namespace {

const ACounterOps* counterOps = nullptr;

constexpr uint64_t kNever = UINT64_MAX;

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
        aboard.counter = aboard.latch & 0xFF;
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

// `c` clocks at once.
void konamiClocks(uint64_t c) {
    const uint64_t toIrq = aboard.counter >= 0xFF ? 1 : 0x100 - aboard.counter;
    if (c < toIrq) {
        aboard.counter += static_cast<uint32_t>(c);
        return;
    }
    raiseIrq();
    const uint32_t latch = aboard.latch & 0xFF;
    aboard.counter = latch + static_cast<uint32_t>((c - toIrq) % (0x100 - latch));
}

void konamiAdvance(uint64_t n) {
    if (!aboard.enabled || n == 0) return;
    if (aboard.mode) {
        konamiClocks(n);
        return;
    }
    // Between cycles the prescaler stays in 1-341, so the count of clocks is the one that brings
    // it back into that range.
    const int64_t after = aboard.prescaler - 3 * static_cast<int64_t>(n);
    if (after > 0) {
        aboard.prescaler = static_cast<int32_t>(after);
        return;
    }
    const int64_t clocks = (341 - after) / 341;
    aboard.prescaler = static_cast<int32_t>(after + 341 * clocks);
    konamiClocks(static_cast<uint64_t>(clocks));
}

uint64_t konamiUntilIrq() {
    if (!aboard.enabled) return kNever;
    const int64_t clocks = aboard.counter >= 0xFF ? 1 : 0x100 - aboard.counter;
    if (aboard.mode) return static_cast<uint64_t>(clocks);
    // The cycle on which the prescaler runs out for the clocks-th time.
    const int64_t need = aboard.prescaler + 341 * (clocks - 1);
    return need <= 0 ? 1 : static_cast<uint64_t>((need + 2) / 3);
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

void vrc3Advance(uint64_t n) {
    if (!aboard.enabled || n == 0) return;
    // The 8-bit mode counts and reloads the low byte alone.
    const uint32_t size = aboard.mode ? 0x100 : 0x10000;
    const uint32_t count = aboard.counter & (size - 1);
    const uint32_t latch = aboard.latch & (size - 1);
    const uint64_t toIrq = size - count;
    uint32_t result;
    if (n < toIrq) {
        result = count + static_cast<uint32_t>(n);
    } else {
        raiseIrq();
        result = latch + static_cast<uint32_t>((n - toIrq) % (size - latch));
    }
    aboard.counter = (aboard.counter & ~(size - 1) & 0xFFFF) | result;
}

uint64_t vrc3UntilIrq() {
    if (!aboard.enabled) return kNever;
    return aboard.mode ? 0x100 - (aboard.counter & 0xFF) : 0x10000 - (aboard.counter & 0xFFFF);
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

void fme7Advance(uint64_t n) {
    if (!aboard.enabled || n == 0) return;
    if (n > aboard.counter && aboard.irqEnable) raiseIrq();
    aboard.counter = static_cast<uint32_t>((aboard.counter + 0x10000 - n % 0x10000) & 0xFFFF);
}

uint64_t fme7UntilIrq() { return aboard.enabled && aboard.irqEnable ? aboard.counter + 1u : kNever; }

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

void namcoAdvance(uint64_t n) {
    if (!aboard.enabled || aboard.counter >= 0x7FFF || n == 0) return;
    if (n >= 0x7FFF - aboard.counter) {
        aboard.counter = 0x7FFF;
        raiseIrq();
    } else {
        aboard.counter += static_cast<uint32_t>(n);
    }
    namcoShowCounter();
}

uint64_t namcoUntilIrq() {
    return aboard.enabled && aboard.counter < 0x7FFF ? 0x7FFF - aboard.counter : kNever;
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

// Cycles until a down-counter of `size` steps (a power of two) reaches 0 from `count`.
inline uint64_t stepsToZero(uint32_t count, uint32_t size) { return count == 0 ? size : count; }

void bandaiAdvance(uint64_t n) {
    if (!aboard.enabled || n == 0) return;
    if (n >= stepsToZero(aboard.counter & 0xFFFF, 0x10000)) raiseIrq();
    aboard.counter = static_cast<uint32_t>((aboard.counter + 0x10000 - n % 0x10000) & 0xFFFF);
}

uint64_t bandaiUntilIrq() { return aboard.enabled ? stepsToZero(aboard.counter & 0xFFFF, 0x10000) : kNever; }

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

void iremAdvance(uint64_t n) {
    if (!aboard.enabled || aboard.counter == 0 || n == 0) return;
    if (n >= aboard.counter) {
        aboard.counter = 0;
        raiseIrq();
    } else {
        aboard.counter -= static_cast<uint32_t>(n);
    }
}

uint64_t iremUntilIrq() { return aboard.enabled && aboard.counter > 0 ? aboard.counter : kNever; }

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

void jalecoAdvance(uint64_t n) {
    if (!aboard.enabled || n == 0) return;
    const uint32_t mask = aboard.mask;
    const uint32_t low = aboard.counter & mask;
    if (n >= stepsToZero(low, mask + 1)) raiseIrq();
    const uint32_t next = static_cast<uint32_t>((low + (mask + 1) - n % (mask + 1)) & mask);
    aboard.counter = (aboard.counter & ~mask) | next;
}

uint64_t jalecoUntilIrq() {
    return aboard.enabled ? stepsToZero(aboard.counter & aboard.mask, aboard.mask + 1u) : kNever;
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
// count, and the write restarts the byte order; a write to $8000 acknowledges. Counting down
// from 0 wraps to $FFFF, raises the IRQ and stops the count.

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

void sunsoft3Advance(uint64_t n) {
    if (!aboard.enabled || n == 0) return;
    if (n > aboard.counter) {
        aboard.counter = 0xFFFF;
        aboard.enabled = 0;
        raiseIrq();
    } else {
        aboard.counter -= static_cast<uint32_t>(n);
    }
}

uint64_t sunsoft3UntilIrq() { return aboard.enabled ? aboard.counter + 1u : kNever; }

bool sunsoft3Write(uint16_t a, uint8_t v) {
    if (a < 0x8000) return false;
    // The chip's registers answer with A11 set; $8000-$87FF acknowledges, the other halves
    // without A11 are nothing.
    if (!(a & 0x0800)) {
        if (a < 0x8800) acknowledgeIrq();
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

void smb2Advance(uint64_t n) {
    if (!aboard.enabled || n == 0) return;
    const uint32_t count = aboard.counter & 0xFFF;
    if (n >= 0x1000u - count) raiseIrq();
    aboard.counter = static_cast<uint32_t>((count + n) & 0xFFF);
}

uint64_t smb2UntilIrq() { return aboard.enabled ? 0x1000u - (aboard.counter & 0xFFF) : kNever; }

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
    aboardOwnA12Clock();
}

void ramboAdvance(uint64_t n) {
    if (!aboard.mode || n == 0) return;
    // The prescaler runs 4, 3, 2, 1 and clocks as it would reach 0.
    const uint64_t first = aboard.prescaler > 0 ? static_cast<uint64_t>(aboard.prescaler) : 1;
    if (n < first) {
        aboard.prescaler -= static_cast<int32_t>(n);
        return;
    }
    const uint64_t clocks = 1 + (n - first) / 4;
    aboard.prescaler = static_cast<int32_t>(4 - (n - first) % 4);
    for (uint64_t i = 0; i < clocks; ++i)
        aboardOwnA12Clock();
}

uint64_t ramboUntilIrq() {
    if (!aboard.mode || !ammc3.enabled) return kNever;
    // Clocks until the counter is 0 after a clock: at most a reload and a count from 256.
    uint32_t counter = ammc3.counter, clocks = 0;
    bool reload = ammc3.reload != 0;
    do {
        if (reload) {
            counter = (ammc3.latch + 1u) & 0xFF;
            reload = false;
        } else if (counter == 0) {
            counter = ammc3.latch;
        } else {
            counter -= 1;
        }
        clocks += 1;
    } while (counter != 0 && clocks < 300);
    if (counter != 0) return kNever;
    const uint64_t first = aboard.prescaler > 0 ? static_cast<uint64_t>(aboard.prescaler) : 1;
    return first + 4u * (clocks - 1);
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

void conyAdvance(uint64_t n) {
    if (!aboard.enabled || n == 0) return;
    const uint32_t count = aboard.counter & 0xFFFF;
    if (n >= stepsToZero(count, 0x10000)) {
        aboard.counter = 0;
        aboard.enabled = 0;
        raiseIrq();
    } else {
        aboard.counter = count - static_cast<uint32_t>(n);
    }
}

uint64_t conyUntilIrq() { return aboard.enabled ? stepsToZero(aboard.counter & 0xFFFF, 0x10000) : kNever; }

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

// --- Taito TC0690 (mapper 33) -----------------------------------------------------------------------
// The TC0190's bank registers with the TC0690's counter, which counts A12 rises by the MMC3's rule
// (revision B: a clock that leaves 0 raises the IRQ, whatever it reloaded), kept in the MMC3
// counter's record: $C000 the reload value, written inverted; $C001 (and $E001) a reload at the
// next clock; $C002 ($E002) on; $C003 ($E003) off and acknowledge. The chip raises its IRQ a few
// CPU cycles after the clock that reaches 0; the delay is not documented exactly, and six cycles
// is the figure reported to keep split-screen games steady. This record counts it down:
// `enabled` while an IRQ is on its way, `counter` the cycles left.

constexpr uint32_t kTaitoIrqDelay = 6;

void taitoCycle() {
    if (!aboard.enabled) return;
    if (aboard.counter > 1) {
        aboard.counter -= 1;
        return;
    }
    aboard.counter = 0;
    aboard.enabled = 0;
    raiseIrq();
}

void taitoAdvance(uint64_t n) {
    if (!aboard.enabled || n == 0) return;
    if (n < aboard.counter) {
        aboard.counter -= static_cast<uint32_t>(n);
        return;
    }
    aboard.counter = 0;
    aboard.enabled = 0;
    raiseIrq();
}

uint64_t taitoUntilIrq() { return aboard.enabled ? (aboard.counter > 1 ? aboard.counter : 1u) : kNever; }

void taitoClock() {
    if (ammc3.counter == 0 || ammc3.reload) {
        ammc3.counter = ammc3.latch;
        ammc3.reload = 0;
    } else {
        ammc3.counter -= 1;
    }
    if (ammc3.counter != 0 || !ammc3.enabled) return;
    aboardSync();
    aboard.enabled = 1;
    aboard.counter = kTaitoIrqDelay;
    aboardSync();
}

bool taitoWrite(uint16_t a, uint8_t v) {
    switch (a) {
    case 0xC000: ammc3.latch = static_cast<uint8_t>(v ^ 0xFF); break;
    case 0xC001:
    case 0xE001:
        ammc3.counter = 0;
        ammc3.reload = 1;
        break;
    case 0xC002:
    case 0xE002: ammc3.enabled = 1; break;
    case 0xC003:
    case 0xE003:
        ammc3.enabled = 0;
        aboard.enabled = 0;
        acknowledgeIrq();
        break;
    default: return false;  // $E000: the mirroring, the board's
    }
    appuPlan();
    return true;
}

// --- mapper 117 -----------------------------------------------------------------------------------
// A down-counter of A12 rises (the MMC3's filtered clock), kept in the MMC3 counter's record: each
// clock while enabled takes one off, and the clock that finds 0 raises the IRQ, loads 255 and
// stops the count. $C001 loads the count, $C002 stops it, $C003 starts it while $E000 bit 0 (the
// board's own register) allows; $C001 and $C002 acknowledge. The latch stays 0, so that the PPU's
// plan, which reads the record as the MMC3's, expects the IRQ no later than it comes.

void pirate117Clock() {
    if (!ammc3.enabled) return;
    if (ammc3.counter != 0) {
        ammc3.counter -= 1;
        return;
    }
    ammc3.counter = 255;
    ammc3.enabled = 0;
    raiseIrq();
}

bool pirate117Write(uint16_t a, uint8_t v) {
    switch (a) {
    case 0xC001:
        ammc3.counter = v;
        acknowledgeIrq();
        break;
    case 0xC002:
        ammc3.enabled = 0;
        acknowledgeIrq();
        break;
    case 0xC003: ammc3.enabled = regs.irqMode == 1 ? 1 : 0; break;
    default: return false;
    }
    appuPlan();
    return true;
}

// --- J.Y. Company (mapper 90) -----------------------------------------------------------------------
// An 8-bit counter behind an 8-bit prescaler ($C004 and $C005, both loaded XOR the board's $C006
// value). $C001 chooses what clocks the prescaler (bits 0-1: 0 CPU cycles, 1 rises of PPU A12, 2
// PPU reads, 3 CPU writes), its width (bit 2: 3 bits, the bits above staying as they are; else
// 8) and the direction (bits 6-7: 1 up, 2 down, else no count). Counting up, the counter steps
// when the prescaler's counted bits wrap to 0 and the IRQ rises when the counter wraps to 0;
// counting down, when they wrap to all ones and when it wraps to $FF. $C000 bit 0 and $C002/$C003
// turn the count off and on; turning it off acknowledges. A12 rises are counted without the
// MMC3's filter, so the eight sprite fetches of a line with sprites at $1000 make eight (the
// 3-bit width turns them into one step a line), and with the background at $1000 every tile's
// pattern fetch makes one (the renderer reports each fetch to such a board). The PPU reads and CPU
// writes are not modelled: with those sources the count stands.
// The count's fields: `counter`, `prescaler`, `enabled`, `config` ($C001).

inline uint32_t jyWidth() { return (aboard.config & 4) ? 7u : 0xFFu; }
inline int jySource() { return aboard.config & 3; }
inline int jyDirection() { return aboard.config >> 6; }

// `n` clocks of the prescaler at once.
void jyClocks(uint64_t n) {
    const int direction = jyDirection();
    if (!aboard.enabled || n == 0 || (direction != 1 && direction != 2)) return;
    const uint32_t m = jyWidth();
    const uint32_t low = static_cast<uint32_t>(aboard.prescaler) & m;
    const uint32_t high = static_cast<uint32_t>(aboard.prescaler) & 0xFF & ~m;
    const uint32_t counter = aboard.counter & 0xFF;
    // Clocks to the prescaler's first carry (or borrow), and counter steps to its wrap.
    const uint64_t first = direction == 1 ? m + 1 - low : low + 1;
    const uint32_t toWrap = direction == 1 ? 0x100 - counter : counter + 1;
    if (n < first) {
        aboard.prescaler = static_cast<int32_t>(high | ((direction == 1 ? low + n : low - n) & m));
        aboard.counter = counter;
        return;
    }
    const uint64_t rest = n - first;
    const uint64_t steps = 1 + rest / (m + 1);
    const uint32_t phase = static_cast<uint32_t>(rest % (m + 1));
    aboard.prescaler = static_cast<int32_t>(high | (direction == 1 ? phase : m - phase));
    if (steps >= toWrap) raiseIrq();
    const uint32_t moved = static_cast<uint32_t>(steps & 0xFF);
    aboard.counter = (direction == 1 ? counter + moved : counter - moved) & 0xFF;
}

// Clocks of the prescaler until the one that raises the IRQ.
uint64_t jyClocksUntilIrq() {
    const int direction = jyDirection();
    if (!aboard.enabled || (direction != 1 && direction != 2)) return kNever;
    const uint32_t m = jyWidth();
    const uint32_t low = static_cast<uint32_t>(aboard.prescaler) & m;
    const uint32_t counter = aboard.counter & 0xFF;
    const uint64_t first = direction == 1 ? m + 1 - low : low + 1;
    const uint64_t toWrap = direction == 1 ? 0x100 - counter : counter + 1;
    return first + (m + 1) * (toWrap - 1);
}

// One clock, as the chip takes it: the definition jyClocks must match.
void jyClock() {
    const int direction = jyDirection();
    if (!aboard.enabled || (direction != 1 && direction != 2)) return;
    const uint32_t m = jyWidth();
    const uint32_t p = static_cast<uint32_t>(aboard.prescaler) & 0xFF;
    const uint32_t low = ((direction == 1 ? p + 1 : p - 1) & m);
    aboard.prescaler = static_cast<int32_t>((p & ~m) | low);
    aboard.counter &= 0xFF;
    if (low != (direction == 1 ? 0u : m)) return;
    aboard.counter = (direction == 1 ? aboard.counter + 1 : aboard.counter - 1) & 0xFF;
    if (aboard.counter == (direction == 1 ? 0u : 0xFFu)) raiseIrq();
}

void jyCycle() {
    if (jySource() == 0) jyClock();
}

void jyAdvance(uint64_t n) {
    if (jySource() == 0) jyClocks(n);
}

uint64_t jyUntilIrq() { return jySource() == 0 ? jyClocksUntilIrq() : kNever; }

// While A12 rises clock the count, the PPU catches up no later than the rise that can raise the
// IRQ: the MMC3 record is set so that the PPU's plan (clocks of the MMC3 at least 11 dots apart)
// never comes after it. Rises are at least 8 dots apart while the PPU renders; the CPU's own
// accesses that move A12 happen with the PPU caught up.
void jyPlanA12() {
    const uint64_t rises = jySource() == 1 && !acpu.boardIrq ? jyClocksUntilIrq() : kNever;
    ammc3.enabled = rises != kNever ? 1 : 0;
    ammc3.reload = 0;
    ammc3.latch = 0;
    if (rises != kNever)
        ammc3.counter = static_cast<uint8_t>(std::min<uint64_t>(255, 1 + 8 * (rises - 1) / 11));
    appuPlan();
}

bool jyWrite(uint16_t address, uint8_t v) {
    const uint16_t a = address & 0xF007;
    if ((a & 0xF000) != 0xC000) return false;
    switch (a & 7) {
    case 0:
        aboard.enabled = v & 1;
        if (!aboard.enabled) acknowledgeIrq();
        break;
    case 1: aboard.config = v; break;
    case 2:
        aboard.enabled = 0;
        acknowledgeIrq();
        break;
    case 3: aboard.enabled = 1; break;
    case 4: aboard.prescaler = (v ^ jyCompanyXor()) & 0xFF; break;
    case 5: aboard.counter = (v ^ jyCompanyXor()) & 0xFFu; break;
    case 6: return false;  // the XOR value, the board's
    default: break;        // $C007: not modelled
    }
    jyPlanA12();
    return true;
}

// --- the disk system (mapper 20) -------------------------------------------------------------------
// Two IRQ sources, both counted in CPU cycles here, while the drive's own model (disk_system.cpp)
// goes on serving a byte per access of its data register:
// - the timer: $4020/$4021 the 16-bit reload value; $4022 bit 1 counts (set: the reload value is
//   loaded), bit 0 goes on after an IRQ (else the count stops), and the write acknowledges; a
//   $4023 write with bit 0 clear (the disk registers off) stops it and acknowledges. Each cycle
//   takes one off the count, and the cycle that finds 0 reloads it and raises the IRQ
//   ($4030 bit 0).
// - the transfer: while $4025 has the drive's motor on, its transfer reset off and the transfer
//   started (bits 0, 1, 6 = 1, 0, 1), a byte comes due every kDiskByteCycles cycles (96.4 kbit/s):
//   it sets $4030 bit 1 and, while $4025 bit 7 is on, raises the IRQ until a $4031 read or a
//   $4024 write takes it; turning $4025 bit 7 off drops it.
// A $4030 read acknowledges both. The fields: `counter` and `latch` the timer's count and reload
// value, `enabled` and `enableAfterAck` its counting and going on, `toggle` its IRQ; `mode` the
// transfer running, `prescaler` the cycles to the next byte, `irqEnable` its IRQ.

constexpr int32_t kDiskByteCycles = 149;

inline void diskIrqLine() { acpu.boardIrq = (aboard.toggle | aboard.irqEnable) ? 1 : 0; }

void diskTimerFires() {
    aboard.counter = aboard.latch;
    if (!aboard.enableAfterAck) aboard.enabled = 0;
    aboard.toggle = 1;
    disk.status |= 1;
    raiseIrq();
}

void diskByteDue() {
    disk.status |= 2;
    if (!regs.irqEnabled) return;  // $4025 bit 7, which the drive's register keeps
    aboard.irqEnable = 1;
    raiseIrq();
}

void diskCycle() {
    if (aboard.enabled) {
        if (aboard.counter == 0)
            diskTimerFires();
        else
            aboard.counter -= 1;
    }
    if (aboard.mode) {
        if (aboard.prescaler > 1) {
            aboard.prescaler -= 1;
        } else {
            aboard.prescaler = kDiskByteCycles;
            diskByteDue();
        }
    }
}

void diskAdvance(uint64_t n) {
    if (n == 0) return;
    if (aboard.enabled) {
        const uint64_t first = static_cast<uint64_t>(aboard.counter) + 1;  // the cycle that finds 0
        if (n < first) {
            aboard.counter -= static_cast<uint32_t>(n);
        } else {
            diskTimerFires();
            if (aboard.enabled) {
                const uint64_t period = static_cast<uint64_t>(aboard.latch) + 1;
                aboard.counter = aboard.latch - static_cast<uint32_t>((n - first) % period);
            }
        }
    }
    if (aboard.mode) {
        const uint64_t first = aboard.prescaler > 1 ? static_cast<uint64_t>(aboard.prescaler) : 1;
        if (n < first) {
            aboard.prescaler -= static_cast<int32_t>(n);
        } else {
            aboard.prescaler = kDiskByteCycles - static_cast<int32_t>((n - first) % kDiskByteCycles);
            diskByteDue();
        }
    }
}

uint64_t diskUntilIrq() {
    const uint64_t timer = aboard.enabled ? static_cast<uint64_t>(aboard.counter) + 1 : kNever;
    // A byte raises the IRQ only while $4025 bit 7 is on; its flag is caught up when $4030 is read.
    const uint64_t byte = aboard.mode && regs.irqEnabled
                              ? (aboard.prescaler > 1 ? static_cast<uint64_t>(aboard.prescaler) : 1)
                              : kNever;
    return std::min(timer, byte);
}

bool diskWrite(uint16_t a, uint8_t v) {
    switch (a) {
    case 0x4020: aboard.latch = (aboard.latch & 0xFF00) | v; break;
    case 0x4021: aboard.latch = (aboard.latch & 0x00FF) | (static_cast<uint32_t>(v) << 8); break;
    case 0x4022:
        aboard.enableAfterAck = v & 1;
        aboard.enabled = (v >> 1) & 1;
        if (aboard.enabled) aboard.counter = aboard.latch;
        aboard.toggle = 0;
        break;
    case 0x4023:
        if (!(v & 1)) {
            aboard.enabled = 0;
            aboard.toggle = 0;
        }
        break;
    case 0x4024: aboard.irqEnable = 0; break;
    case 0x4025: {
        const bool transfer = (v & 0x43) == 0x41;
        if (transfer && !aboard.mode) aboard.prescaler = kDiskByteCycles;
        aboard.mode = transfer ? 1 : 0;
        if (!(v & 0x80)) aboard.irqEnable = 0;
        break;
    }
    default: return false;
    }
    diskIrqLine();
    return false;  // the drive's own registers see every write as well
}

void diskRead(uint16_t a) {
    aboardSync();
    if (a == 0x4030) aboard.toggle = 0;
    aboard.irqEnable = 0;
    disk.status &= ~2;
    diskIrqLine();
    aboardSync();
}

// --- which boards have which counter ----------------------------------------------------------------

// Whose counter the A12 clocks of a board with ammc3.ownCounter set go to.
enum class OwnA12Counter : uint8_t { rambo, taito, pirate117, jy };
OwnA12Counter ownA12Counter = OwnA12Counter::rambo;

struct CycleCounter {
    int mapper;
    ACounterOps ops;  // all null: no cycle counter, only the register hook
    bool (*write)(uint16_t, uint8_t);
    bool ownA12 = false;  // the A12 clocks go to the board's own counter
    OwnA12Counter a12 = OwnA12Counter::rambo;
};

constexpr ACounterOps kKonami = {konamiCycle, konamiAdvance, konamiUntilIrq};

constexpr CycleCounter kCycleCounters[] = {
    {16, {bandaiCycle, bandaiAdvance, bandaiUntilIrq}, bandaiWrite},
    {18, {jalecoCycle, jalecoAdvance, jalecoUntilIrq}, jalecoWrite},
    {19, {namcoCycle, namcoAdvance, namcoUntilIrq}, namcoWrite},
    {20, {diskCycle, diskAdvance, diskUntilIrq}, diskWrite},
    {21, kKonami, konamiWrite},
    {23, kKonami, konamiWrite},
    {24, kKonami, konamiWrite},
    {25, kKonami, konamiWrite},
    {26, kKonami, konamiWrite},
    {33, {taitoCycle, taitoAdvance, taitoUntilIrq}, taitoWrite, true, OwnA12Counter::taito},
    {40, {smb2Cycle, smb2Advance, smb2UntilIrq}, smb2Write},
    {64, {ramboCycle, ramboAdvance, ramboUntilIrq}, ramboWrite, true, OwnA12Counter::rambo},
    {65, {iremCycle, iremAdvance, iremUntilIrq}, iremWrite},
    {67, {sunsoft3Cycle, sunsoft3Advance, sunsoft3UntilIrq}, sunsoft3Write},
    {69, {fme7Cycle, fme7Advance, fme7UntilIrq}, fme7Write},
    {73, {vrc3Cycle, vrc3Advance, vrc3UntilIrq}, vrc3Write},
    {83, {conyCycle, conyAdvance, conyUntilIrq}, conyWrite},
    {85, kKonami, konamiWrite},
    {90, {jyCycle, jyAdvance, jyUntilIrq}, jyWrite, true, OwnA12Counter::jy},
    {117, {nullptr, nullptr, nullptr}, pirate117Write, true, OwnA12Counter::pirate117},
    {252, kKonami, konamiWrite},
};

const CycleCounter* findCycleCounter(int mapper) {
    for (const CycleCounter& c : kCycleCounters)
        if (c.mapper == mapper) return &c;
    return nullptr;
}

}  // namespace

void aboardOwnA12Clock() {
    switch (ownA12Counter) {
    case OwnA12Counter::taito: taitoClock(); return;
    case OwnA12Counter::pirate117: pirate117Clock(); return;
    case OwnA12Counter::jy: return;  // counts every rise instead (aboardA12Rise)
    case OwnA12Counter::rambo: break;
    }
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

void aboardA12Rise() {
    if (jySource() != 1) return;
    jyClock();
    jyPlanA12();
}

namespace {
// The loaded image's entry (the disk system's for a disk image).
const CycleCounter* loadedCounter() {
    if (rom.kind == kImageDisk) return findCycleCounter(20);
    return rom.kind == kImageCartridge && rom.mapper != 20 ? findCycleCounter(rom.mapper) : nullptr;
}
}  // namespace

bool aboardCountsCycles() {
    const CycleCounter* c = loadedCounter();
    return c && c->ops.step;
}

void aboardPower() {
    std::memset(&aboard, 0, sizeof aboard);
    aboard.mask = 0xFFFF;
    aboard.prescaler = 341;
    aboard.synced = acpu.cycles;
    aboard.wake = kNever;
    const CycleCounter* c = loadedCounter();
    counterOps = c && c->ops.step ? &c->ops : nullptr;
    aboardWrite = c ? c->write : nullptr;
    ownA12Counter = c ? c->a12 : OwnA12Counter::rambo;
    // The MMC3 record (cleared and marked active by the machine's power-on) hands the A12 clocks on.
    if (c && c->ownA12 && ammc3.active) {
        ammc3.ownCounter = 1;
        ammc3.everyRise = ownA12Counter == OwnA12Counter::jy ? 1 : 0;
    }
    if (c && c->mapper == 19) namcoShowCounter();
    if (c && c->mapper == 90) aboard.prescaler = 0;
    diskReadHandOff = c && c->mapper == 20 ? diskRead : nullptr;
}

void aboardStop() {
    aboard.wake = kNever;
    counterOps = nullptr;
    aboardWrite = nullptr;
    ownA12Counter = OwnA12Counter::rambo;
    diskReadHandOff = nullptr;
}

void aboardSync() {
    if (!counterOps) return;
    if (acpu.cycles > aboard.synced) counterOps->advance(acpu.cycles - aboard.synced);
    aboard.synced = acpu.cycles;
    const uint64_t until = counterOps->untilIrq();
    aboard.wake = until == kNever ? kNever : aboard.synced + until;
}

const ACounterOps* aboardCounterOps() { return counterOps; }

bool aboardStateValid(const ABoard& b, uint64_t cycles) {
    return b.synced <= cycles && b.counter <= 0xFFFF && b.latch <= 0xFFFF && b.prescaler > -3 &&
           b.prescaler <= 341 && b.enabled <= 1 && b.enableAfterAck <= 1 && b.mode <= 1 && b.toggle <= 1 &&
           b.irqEnable <= 1 && (b.mask == 0x000F || b.mask == 0x00FF || b.mask == 0x0FFF || b.mask == 0xFFFF);
}

}  // namespace kaplor
