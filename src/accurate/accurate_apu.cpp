// The accurate machine's sound unit, timing side, counted in CPU cycles: the frame sequencer
// with its interrupt, the four length counters, the DMC's timer, memory reader, DMA requests and
// interrupt, and the $4015 status. The sound itself stays the register front end of
// sound/apu.h: every write is handed to it as well, so the mixer, engines and filters that make
// the sound are the same on both machines.
#include <cstring>

#include "accurate/accurate_parts.h"
#include "sound/apu.h"

namespace kaplor {

AApu aapu;
uint64_t aapuDue = 1;
// The cycle on which the APU was last brought up to date: the cycles counted since are the
// difference.
uint64_t aapuPlannedAt = 0;

namespace {

// The next full step comes `cycles` cycles from now.
inline void planIn(int32_t cycles) {
    aapuPlannedAt = acpu.cycles;
    aapuDue = acpu.cycles + static_cast<uint64_t>(cycles);
}

constexpr uint8_t kLengthTable[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                                      12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};
// DMC output periods in CPU cycles (NTSC).
constexpr int32_t kDmcRates[16] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54};

// Frame sequencer steps that clock the length counters, in CPU cycles after its reset (the
// quarter-frame steps at 7457 and 22371 clock only envelopes and the linear counter, which the
// sound front end models itself).
constexpr int32_t kStep2 = 14913;
constexpr int32_t kStep4 = 29828;  // 4-step: interrupt flag (also the next two cycles)
constexpr int32_t kStep5 = 37281;  // 5-step: last clock

void dmcRestart() {
    aapu.dmcAddress = aapu.dmcStart;
    aapu.dmcBytesLeft = aapu.dmcLength;
}

}  // namespace

void aapuPower() {
    std::memset(&aapu, 0, sizeof aapu);
    for (int c = 0; c < 4; ++c) aapu.pendingReload[c] = -1;
    aapu.dmcRate = kDmcRates[0];
    aapu.dmcTimer = kDmcRates[0];
    aapu.dmcBitsLeft = 8;
    aapu.dmcSilence = 1;
    aapu.dmcStart = 0xC000;
    aapu.dmcLength = 1;
    // Power-on acts as a $4017 write of 0 a few cycles before the first instruction.
    aapu.frameCycle = 0;
    planIn(1);
}

void aapuReset() {
    // The reset button silences every channel ($4015 = 0) and restarts the frame sequencer in
    // the mode last written; the interrupt flags fall.
    for (int c = 0; c < 4; ++c) {
        aapu.enabled[c] = 0;
        aapu.length[c] = 0;
        aapu.pendingReload[c] = -1;
    }
    aapu.dmcBytesLeft = 0;
    aapu.dmcIrq = 0;
    aapu.frameIrq = 0;
    aapu.frameCycle = 0;
    aapu.frameResetDelay = 0;
    aapu.dmcDmaWanted = 0;
    planIn(1);
}

namespace {

// Cycles from now until the next step that has more to do than counting: a frame sequencer step,
// the DMC timer running out, or a pending delay or register write (then 1).
int32_t cyclesToNextEvent() {
    if (aapu.frameResetDelay || aapu.lengthWritten || aapu.dmcStartDelay) return 1;
    const int32_t fc = aapu.frameCycle;
    int32_t next = 0x7FFFFFFF;
    const int32_t steps4[] = {kStep2, kStep4, kStep4 + 1, kStep4 + 2};
    const int32_t steps5[] = {kStep2, kStep5, kStep5 + 1};
    if (!aapu.mode5) {
        for (const int32_t step : steps4)
            if (step > fc) {
                next = step - fc;
                break;
            }
    } else {
        for (const int32_t step : steps5)
            if (step > fc) {
                next = step - fc;
                break;
            }
    }
    // An idle DMC (no byte in its buffer, none left to fetch) only counts: its timer's expiries
    // are counted with the other cycles (dmcCount).
    if (aapu.dmcBufferFull || aapu.dmcBytesLeft) {
        const int32_t dmc = aapu.dmcTimer > 1 ? aapu.dmcTimer : 1;
        if (dmc < next) next = dmc;
    }
    return next;
}

// `n` cycles of the DMC's output unit in which nothing but counting can happen: the timer runs
// out only if the unit is idle, and then each expiry reloads it and moves the bit count on, an
// emptied bit count (with the buffer empty) silencing the unit.
void dmcCount(int32_t n) {
    if (n < aapu.dmcTimer) {
        aapu.dmcTimer -= n;
        return;
    }
    const int32_t past = n - aapu.dmcTimer;
    const int32_t expiries = 1 + past / aapu.dmcRate;
    aapu.dmcTimer = aapu.dmcRate - past % aapu.dmcRate;
    if (expiries >= aapu.dmcBitsLeft) aapu.dmcSilence = 1;
    aapu.dmcBitsLeft = static_cast<uint8_t>(((aapu.dmcBitsLeft - 1 - expiries) % 8 + 8) % 8 + 1);
}

}  // namespace

void aapuResync() { planIn(1); }

void aapuCatchUp() {
    const int32_t counted = static_cast<int32_t>(acpu.cycles - aapuPlannedAt);
    aapu.frameCycle += counted;
    dmcCount(counted);
    aapuPlannedAt = acpu.cycles;
}

void aapuStepFull() {
    // The cycles before this one only counted.
    const int32_t counted = static_cast<int32_t>(acpu.cycles - aapuPlannedAt) - 1;
    aapu.frameCycle += counted;
    dmcCount(counted);
    // Frame sequencer.
    aapu.frameCycle += 1;
    const int32_t fc = aapu.frameCycle;
    bool half = false;
    if (!aapu.mode5) {
        if (fc == kStep2 || fc == kStep4 + 1) half = true;
        if (fc >= kStep4 && fc <= kStep4 + 2 && !aapu.irqInhibit) aapu.frameIrq = 1;
        if (fc == kStep4 + 2) aapu.frameCycle = 0;
    } else {
        if (fc == kStep2 || fc == kStep5) half = true;
        if (fc == kStep5 + 1) aapu.frameCycle = 0;
    }
    if (aapu.frameResetDelay && --aapu.frameResetDelay == 0) {
        aapu.mode5 = aapu.pendingMode5;
        aapu.frameCycle = 0;
        if (aapu.mode5) half = true;
    }
    // Length counters: a reload written in the cycle of a clock is dropped when the counter was
    // not 0; the halt bit written in that cycle applies after the clock. Nothing to do on the
    // other cycles unless a register was written.
    if (half || aapu.lengthWritten) {
        for (int c = 0; c < 4; ++c) {
            const uint8_t before = aapu.length[c];
            if (half && !aapu.halt[c] && aapu.length[c]) aapu.length[c] -= 1;
            if (aapu.pendingReload[c] >= 0) {
                if (!(half && before)) aapu.length[c] = static_cast<uint8_t>(aapu.pendingReload[c]);
                aapu.pendingReload[c] = -1;
            }
            aapu.halt[c] = aapu.pendingHalt[c];
        }
        aapu.lengthWritten = 0;
    }
    // DMC output unit and memory reader.
    if (--aapu.dmcTimer <= 0) {
        aapu.dmcTimer = aapu.dmcRate;
        if (--aapu.dmcBitsLeft == 0) {
            aapu.dmcBitsLeft = 8;
            if (aapu.dmcBufferFull) {
                aapu.dmcBufferFull = 0;
                aapu.dmcSilence = 0;
            } else {
                aapu.dmcSilence = 1;
            }
        }
    }
    if (aapu.dmcStartDelay) aapu.dmcStartDelay -= 1;
    if (!aapu.dmcBufferFull && aapu.dmcBytesLeft && !aapu.dmcStartDelay) aapu.dmcDmaWanted = 1;
    planIn(cyclesToNextEvent());
}

void aapuDmcFetched(uint8_t value) {
    (void)value;
    aapu.dmcDmaWanted = 0;
    aapu.dmcBufferFull = 1;
    aapu.dmcAddress = aapu.dmcAddress == 0xFFFF ? 0x8000 : static_cast<uint16_t>(aapu.dmcAddress + 1);
    if (aapu.dmcBytesLeft) aapu.dmcBytesLeft -= 1;
    if (aapu.dmcBytesLeft == 0) {
        if (aapu.dmcLoop)
            dmcRestart();
        else if (aapu.dmcIrqEnable)
            aapu.dmcIrq = 1;
    }
}

uint8_t aapuReadStatus() {
    uint8_t v = 0;
    for (int c = 0; c < 4; ++c)
        if (aapu.length[c]) v |= static_cast<uint8_t>(1 << c);
    if (aapu.dmcBytesLeft) v |= 0x10;
    if (aapu.frameIrq) v |= 0x40;
    if (aapu.dmcIrq) v |= 0x80;
    aapu.frameIrq = 0;
    return v;
}

void aapuWrite(uint16_t address, uint8_t value) {
    const int reg = address & 0x1F;
    aapuCatchUp();
    switch (reg) {
    case 0x00:
    case 0x04:
    case 0x0C:
        aapu.pendingHalt[reg >> 2] = (value >> 5) & 1;
        aapu.lengthWritten = 1;
        break;
    case 0x08:
        aapu.pendingHalt[2] = (value >> 7) & 1;
        aapu.lengthWritten = 1;
        break;
    case 0x03:
    case 0x07:
    case 0x0B:
    case 0x0F: {
        const int c = reg >> 2;
        if (aapu.enabled[c]) aapu.pendingReload[c] = kLengthTable[value >> 3];
        aapu.lengthWritten = 1;
        break;
    }
    case 0x10:
        aapu.dmcIrqEnable = (value >> 7) & 1;
        aapu.dmcLoop = (value >> 6) & 1;
        aapu.dmcRate = kDmcRates[value & 15];
        if (!aapu.dmcIrqEnable) aapu.dmcIrq = 0;
        break;
    case 0x12: aapu.dmcStart = static_cast<uint16_t>(0xC000 | (value << 6)); break;
    case 0x13: aapu.dmcLength = static_cast<uint16_t>((value << 4) | 1); break;
    case 0x15:
        for (int c = 0; c < 4; ++c) {
            aapu.enabled[c] = (value >> c) & 1;
            if (!aapu.enabled[c]) {
                aapu.length[c] = 0;
                aapu.pendingReload[c] = -1;
            }
        }
        aapu.dmcIrq = 0;
        if (!(value & 0x10)) {
            aapu.dmcBytesLeft = 0;
            aapu.dmcDmaWanted = 0;
        } else if (aapu.dmcBytesLeft == 0) {
            dmcRestart();
            // The first byte is fetched a couple of cycles after the write.
            aapu.dmcStartDelay = 2;
        }
        break;
    case 0x17:
        aapu.pendingMode5 = (value >> 7) & 1;
        aapu.irqInhibit = (value >> 6) & 1;
        if (aapu.irqInhibit) aapu.frameIrq = 0;
        // The sequencer restarts 3 or 4 cycles after the write, by the cycle's parity.
        aapu.frameResetDelay = (acpu.cycles & 1) ? 4 : 3;
        break;
    default: break;
    }
    // A write that leaves work for the next cycle (a length counter's register, the DMC started by
    // $4015, $4017) makes that cycle step in full, as cyclesToNextEvent plans it; the other writes
    // leave the planned step, which may then only count.
    if (aapu.lengthWritten | aapu.frameResetDelay | aapu.dmcStartDelay) planIn(1);
    // The line machine's front end has no $4017.
    if (reg <= 0x13 || reg == 0x15) apuWrite(address, value);
}

}  // namespace kaplor
