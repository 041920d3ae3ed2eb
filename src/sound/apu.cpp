// The 2A03 sound unit as a register front end over the voice mixer.
//
// Register map (writes; the register number is the address & $FF):
//   $4000/$4004  pulse duty (bits 6-7), length halt / envelope loop (5), constant volume (4), level (0-3)
//   $4001/$4005  sweep on (7), reload period (4-6), negate (3), shift (0-2)
//   $4002/$4006  pulse period low byte
//   $4003/$4007  length index (3-7), pulse period high bits (0-2); restarts the note
//   $4008        triangle counters halt (7), linear counter reload (0-6)
//   $400A/$400B  triangle period low / length index and high period bits
//   $400C        noise length halt (5), constant volume (4), level (0-3)
//   $400E/$400F  noise short mode (7) and period index (0-3) / length index
//   $4010        delta loop (6), rate index (0-3); the interrupt bit does nothing here
//   $4011        direct level, captured as a sample stream placed by CPU cycles
//   $4012/$4013  delta sample address ($C000 + 64 v) and length (16 v bytes)
//   $4015        channel enables; starting the delta channel decodes its whole sample
//
// Every timer counts output samples at the current rate, so a length or envelope lasts the same
// time at 22050 and 44100 Hz only where the tables scale with the rate; the length table does not,
// and notes last twice as long at 22050 Hz.
#include "sound/apu.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/machine.h"
#include "sound/sound.h"
#include "sound/voices.h"

namespace kaplor {

ApuState apu;

const int32_t kLengthSamples[32] = {
    3675, 92610, 7351,  736,  13965, 1471, 29400, 2206, 58801, 2941, 22050, 3676, 5146, 4411, 9556,  5146,
    4411, 5881,  8821,  6616, 17640, 7350, 35280, 8085, 70561, 8821, 26461, 9556, 5881, 10291, 11761, 11026,
};

const int8_t kPulseWaves[4][16] = {
    {25, 25, -25, -25, -25, -25, -25, -25, -25, -25, -25, -25, -25, -25, -25, -25},
    {25, 25, 25, 25, -25, -25, -25, -25, -25, -25, -25, -25, -25, -25, -25, -25},
    {25, 25, 25, 25, 25, 25, 25, 25, -25, -25, -25, -25, -25, -25, -25, -25},
    {25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, -25, -25, -25, -25},
};

// 0 up to 30, down to -26, back up to -1.
const int8_t kTriangleWave[112] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,
    16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  29,
    28,  27,  26,  25,  24,  23,  22,  21,  20,  19,  18,  17,  16,  15,  14,  13,
    12,  11,  10,  9,   8,   7,   6,   5,   4,   3,   2,   1,   0,   -1,  -2,  -3,
    -4,  -5,  -6,  -7,  -8,  -9,  -10, -11, -12, -13, -14, -15, -16, -17, -18, -19,
    -20, -21, -22, -23, -24, -25, -26, -25, -24, -23, -22, -21, -20, -19, -18, -17,
    -16, -15, -14, -13, -12, -11, -10, -9,  -8,  -7,  -6,  -5,  -4,  -3,  -2,  -1,
};

const int32_t kNoisePeriods[16] = {16,  32,  64,  128,  256,  384,  512,  640,
                                   768, 1024, 1536, 2048, 3072, 4096, 8192, 16384};

const int32_t kDeltaPeriods[16] = {856, 760, 680, 640, 572, 508, 452, 428,
                                   380, 320, 286, 254, 214, 170, 143, 107};

// Row b: the running sum after each bit of b from bit 0 up, +15 for a one and -15 for a zero
// (row $00: -15, -30, ..., -120; row $55: 15, 0, 15, 0, ...).
static constexpr DeltaDecodeTable buildDeltaDecode() {
    DeltaDecodeTable t{};
    for (int b = 0; b < 256; ++b) {
        int sum = 0;
        for (int k = 0; k < 8; ++k) {
            sum += (b >> k) & 1 ? 15 : -15;
            t.rows[b][k] = static_cast<int8_t>(sum);
        }
    }
    return t;
}
constexpr DeltaDecodeTable kDeltaDecode = buildDeltaDecode();

// Volume units: the voice volume is level x unit.
constexpr int32_t kPulseUnit = 10;
constexpr int32_t kNoiseUnit = 250;
constexpr int32_t kTriangleOn = 240;
constexpr int32_t kDeltaVolumeEngine1 = 59;
constexpr int32_t kDeltaVolumeEngine2 = 300;

// Clocks in the units the channels' rates are figured in.
constexpr int32_t kPulseClock = 1789776;
constexpr int32_t kTriangleClock = 6264216;
constexpr int32_t kNoiseClock = 7159104;
constexpr int32_t kDeltaClock = 3579552;
// $4011 placement: at most one frame's worth of cycles between two writes, and the cycle clock
// that converts cycles to output samples.
constexpr int32_t kMaxStreamGap = 29829;
constexpr int32_t kStreamCycleClock = 1556324;

// The status byte lives in the CPU memory block; without a loaded machine there is none.
static inline bool statusHas(int bit) { return mem.cpu && (mem.cpu[0x4015] & bit); }
static inline void statusSet(int bit) {
    if (mem.cpu) mem.cpu[0x4015] |= static_cast<uint8_t>(bit);
}
static inline void statusClear(int bit) {
    if (mem.cpu) mem.cpu[0x4015] &= static_cast<uint8_t>(~bit);
}

void apuReset() {
    std::memset(&apu, 0, sizeof apu);
    apu.pulse[0].sweepNegate = 1;
    apu.pulse[1].sweepNegate = 1;
}

static int32_t pulseRate(int32_t period) { return period ? kPulseClock / period : 0; }
static int32_t triangleRate(int32_t period) { return period ? kTriangleClock / period : 0; }
static bool pulsePeriodAudible(int32_t period) { return period >= 5 && period <= 0x7FE; }

// The delta sample's bytes, read through the CPU windows. Past $FFFF the address wraps to $8000,
// as the console's does, so a long sample near the top of memory stays inside the program space.
static void readDeltaSample(int32_t address, int32_t count, uint8_t* out) {
    for (int32_t i = 0; i < count; ++i) {
        int32_t a = address + i;
        if (a > 0xFFFF) a -= 0x8000;
        const uint8_t* w = cpuMap.window[a >> 13];
        out[i] = w ? w[a & 0x1FFF] : 0;
    }
}

void decodeDeltaEngine1(const uint8_t* bytes, int32_t count, int8_t* out) {
    int32_t c = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int8_t* row = kDeltaDecode.rows[bytes[i]];
        for (int k = 0; k < 7; ++k) out[i * 8 + k] = static_cast<int8_t>(std::clamp(c + row[k], -128, 127));
        c = std::clamp(c + row[7], -128, 127);
        out[i * 8 + 7] = static_cast<int8_t>(c);
    }
}

void decodeDeltaEngine2(const uint8_t* bytes, int32_t count, int8_t* out) {
    int32_t level = 0;
    bool started = false;  // stays false while every byte so far has been zero
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b) started = true;
        for (int k = 0; k < 8; ++k) {
            if (started) {
                if ((b >> k) & 1) {
                    if (level < 62) level += 2;
                } else if (level > -63) {
                    level -= 2;
                }
            }
            out[i * 8 + k] = static_cast<int8_t>(level);
        }
    }
}

static void startDeltaSample() {
    DeltaChannel& d = apu.delta;
    uint8_t bytes[255 * 16];
    const int32_t count = std::min<int32_t>(d.byteCount, sizeof bytes);
    readDeltaSample(d.address, count, bytes);
    if (std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; })) return;
    int8_t* out = apu.decoded[d.bufferSelect];
    if (soundEngine == 0) decodeDeltaEngine1(bytes, count, out);
    else decodeDeltaEngine2(bytes, count, out);
    voiceSetWave(kDeltaVoice, out, count * 8);
    d.bufferSelect ^= 1;
    voiceSetVolume(kDeltaVoice, soundEngine == 0 ? kDeltaVolumeEngine1 : kDeltaVolumeEngine2);
    voiceSetLoop(kDeltaVoice, (apu.regs[0x10] >> 6) & 1);
    voiceStart(kDeltaVoice);
    statusSet(0x10);
}

// $4011: the level fills the time since the previous write with copies of itself.
static void captureDirectLevel(uint8_t value) {
    apu.dacLevel = value & 0x7F;
    // The cycle counter runs like a 32-bit register, so the distance is taken modulo 2^32.
    const uint32_t since = static_cast<uint32_t>(cycleCounter) - static_cast<uint32_t>(apu.lastWriteCycle);
    apu.lastWriteCycle = cycleCounter;
    const auto gap = static_cast<int32_t>(std::min<uint32_t>(since, kMaxStreamGap));
    const int32_t copies = gap * soundRate / kStreamCycleClock;
    for (int32_t j = 0; j < copies; ++j) {
        apu.streamBytes[apu.streamCount++] = apu.dacLevel;
        if (apu.streamCount >= kStreamCapacity) apu.streamCount -= samplesPerChunk;
    }
}

static void writePulse(int n, int r, uint8_t v) {
    PulseChannel& p = apu.pulse[n];
    switch (r) {
    case 0:
        voiceSetWave(n, kPulseWaves[v >> 6], 16);
        p.constVolume = v & 0x0F;
        if (v & 0x10) {
            p.envLevel = 0;
            voiceSetVolume(n, p.constVolume * kPulseUnit);
        } else {
            voiceSetVolume(n, p.envLevel * kPulseUnit);
        }
        break;
    case 1:
        p.sweepShift = v & 7;
        p.sweepReload = (((v >> 4) & 7) + 1) * soundRate / 128;
        p.sweepNegate = (v >> 3) & 1;
        break;
    case 2:
        p.period = (p.period & 0x700) | v;
        p.rate = pulseRate(p.period);
        voiceSetRate(n, p.rate);
        if (!pulsePeriodAudible(p.period)) voiceRelease(n);
        else if (statusHas(1 << n)) voiceStart(n);
        break;
    case 3:
        p.period = (v & 7) * 256 + apu.regs[n * 4 + 2];
        p.lengthLeft = kLengthSamples[v >> 3];
        p.envLevel = 0;
        p.envCountdown = 0;
        voiceRewind(n);
        p.rate = pulseRate(p.period);
        if (p.enabled) statusSet(1 << n);
        if (!pulsePeriodAudible(p.period) || !p.enabled) voiceRelease(n);
        else voiceStart(n);
        voiceSetRate(n, p.rate);
        break;
    }
}

static void setTriangleRate() {
    TriangleChannel& t = apu.triangle;
    t.rate = triangleRate(t.period);
    voiceSetRate(2, t.period < 3 ? 0 : t.rate);
}

static void setNoiseRate() {
    NoiseChannel& z = apu.noise;
    z.rate = kNoiseClock / kNoisePeriods[z.periodIndex];
    voiceSetRate(kNoiseVoice, z.rate);
}

void apuWriteLocked(int r, uint8_t v) {
    if (r < 0 || r >= 22) return;
    apu.regs[r] = v;
    switch (r) {
    case 0x00: case 0x01: case 0x02: case 0x03: writePulse(0, r, v); break;
    case 0x04: case 0x05: case 0x06: case 0x07: writePulse(1, r - 4, v); break;
    case 0x08: {
        TriangleChannel& t = apu.triangle;
        t.linearReload = v & 0x7F;
        t.linearSamples = (t.linearReload + 1) * soundRate / 250;
        if (v & 0x80) voiceSetVolume(2, t.linearReload == 0 ? 0 : kTriangleOn);
        break;
    }
    case 0x0A:
        apu.triangle.period = (apu.triangle.period & 0x700) | v;
        setTriangleRate();
        if (statusHas(0x04)) voiceStart(2);
        break;
    case 0x0B: {
        TriangleChannel& t = apu.triangle;
        t.period = (v & 7) * 256 + apu.regs[0x0A];
        t.lengthLeft = kLengthSamples[v >> 3];
        if (!(apu.regs[8] & 0x80)) {
            t.linearLeft = t.linearSamples;
            voiceSetVolume(2, kTriangleOn);
        } else {
            voiceSetVolume(2, t.linearReload == 0 ? 0 : kTriangleOn);
        }
        if (t.enabled) {
            voiceStart(2);
            statusSet(0x04);
        } else {
            voiceRelease(2);
        }
        setTriangleRate();
        break;
    }
    case 0x0C: {
        NoiseChannel& z = apu.noise;
        z.constVolume = v & 0x0F;
        if (v & 0x10) {
            z.envLevel = 0;
            voiceSetVolume(kNoiseVoice, z.constVolume * kNoiseUnit);
        } else {
            voiceSetVolume(kNoiseVoice, z.envLevel * kNoiseUnit);
        }
        break;
    }
    case 0x0E:
        apu.noise.periodIndex = v & 0x0F;
        noiseSetShortMode(v & 0x80);
        setNoiseRate();
        if (statusHas(0x08)) voiceStart(kNoiseVoice);
        break;
    case 0x0F: {
        NoiseChannel& z = apu.noise;
        z.lengthLeft = kLengthSamples[v >> 3];
        z.envLevel = 0;
        z.envCountdown = 0;
        setNoiseRate();
        if (z.enabled) {
            voiceStart(kNoiseVoice);
            statusSet(0x08);
        } else {
            voiceRelease(kNoiseVoice);
        }
        break;
    }
    case 0x10:
        voiceSetLoop(kDeltaVoice, (v >> 6) & 1);
        apu.delta.rateIndex = v & 0x0F;
        voiceSetRate(kDeltaVoice, kDeltaClock / kDeltaPeriods[apu.delta.rateIndex]);
        break;
    case 0x11: captureDirectLevel(v); break;
    case 0x12: apu.delta.address = 0xC000 + v * 64; break;
    case 0x13:
        apu.delta.byteCount = v * 16;
        if (v == 0) voiceRelease(kDeltaVoice);
        break;
    case 0x15: {
        statusClear(0x80);
        int32_t* enables[4] = {&apu.pulse[0].enabled, &apu.pulse[1].enabled, &apu.triangle.enabled,
                               &apu.noise.enabled};
        int32_t* lengths[4] = {&apu.pulse[0].lengthLeft, &apu.pulse[1].lengthLeft, &apu.triangle.lengthLeft,
                               &apu.noise.lengthLeft};
        for (int ch = 0; ch < 4; ++ch) {
            if (!(v & (1 << ch))) {
                *enables[ch] = 0;
                voiceRelease(ch);
                *lengths[ch] = 0;
                statusClear(1 << ch);
            } else {
                *enables[ch] = 1;
                if (ch == 2) voiceSetWave(2, kTriangleWave, 112);
                if (ch == 3) voiceSetWave(kNoiseVoice, noiseWave, 2);
            }
        }
        if (!(v & 0x10)) {
            apu.delta.enabled = 0;
            voiceRelease(kDeltaVoice);
            voiceReset(kDeltaVoice);
            statusClear(0x10);
        } else {
            apu.delta.enabled = 1;
            if (apu.delta.byteCount != 0) startDeltaSample();
        }
        break;
    }
    default: break;  // $4009, $400D and $4014 are only stored
    }
}

void apuWrite(uint16_t address, uint8_t value) {
    std::lock_guard<std::mutex> lock(soundMutex());
    apuWriteLocked(address & 0xFF, value);
}

// Length counter (while not halted by bit 5) shared by the pulses and the noise.
static inline void stepLength(int32_t& lengthLeft, uint8_t control, int voice, int statusBit) {
    if (control & 0x20) return;
    if (lengthLeft > 0) --lengthLeft;
    if (lengthLeft == 0) {
        statusClear(statusBit);
        voiceRelease(voice);
    }
}

// Envelope decay (bit 4 clear): one level down every (decay + 1) x RATE / 256 samples; at level 0
// without looping the note ends.
static inline void stepEnvelope(int32_t& envLevel, int32_t& envCountdown, int32_t& lengthLeft, uint8_t control,
                                int voice, int statusBit, int32_t unit) {
    if (control & 0x10) return;
    if (envCountdown < 1) envCountdown = ((control & 0x0F) + 1) * soundRate / 256;
    --envCountdown;
    if (envCountdown < 1 && envLevel > 0) {
        --envLevel;
        voiceSetVolume(voice, envLevel * unit);
    }
    if (envLevel == 0 && !(control & 0x20)) {
        voiceRelease(voice);
        statusClear(statusBit);
        lengthLeft = 0;
    }
}

static void stepPulse(int n) {
    PulseChannel& p = apu.pulse[n];
    if (!p.enabled) {
        p.lengthLeft = p.envCountdown = p.sweepCountdown = 0;
        return;
    }
    const uint8_t control = apu.regs[n * 4];
    const int bit = 1 << n;
    stepLength(p.lengthLeft, control, n, bit);
    if (p.period < 0x700 && !(control & 0x10) && p.envLevel < 1) {
        p.envLevel = 15;
        voiceSetVolume(n, 15 * kPulseUnit);
        p.envCountdown = 0;
    }
    stepEnvelope(p.envLevel, p.envCountdown, p.lengthLeft, control, n, bit, kPulseUnit);

    const uint8_t sweep = apu.regs[n * 4 + 1];
    if (!(sweep & 0x80) || p.sweepShift == 0 || p.sweepReload == 0 || p.period == 0) {
        p.sweepCountdown = 0;
        return;
    }
    if (p.sweepCountdown == 0) p.sweepCountdown = p.sweepReload;
    if (--p.sweepCountdown != 0) return;
    const int32_t change = p.period >> p.sweepShift;
    int32_t next = p.period + (p.sweepNegate ? -change : change);
    if (next == p.period && next > 15 && p.sweepNegate) --next;
    if (next > 0x7FE || next < 16) {
        next = std::clamp(next, 1, 0x7FF);
        voiceRelease(n);
    }
    if (next > 15 && next < 0x7FF && statusHas(bit)) voiceStart(n);
    p.period = next;
    p.rate = kPulseClock / next;
    voiceSetRate(n, p.rate);
}

static void stepTriangle() {
    TriangleChannel& t = apu.triangle;
    if (!t.enabled) {
        t.lengthLeft = 0;
        return;
    }
    if (apu.regs[8] & 0x80) return;
    if (t.lengthLeft > 0) --t.lengthLeft;
    if (t.lengthLeft < 1) {
        statusClear(0x04);
        voiceRelease(2);
    }
    if (t.linearLeft > 0) --t.linearLeft;
    if (t.linearLeft < 1) voiceSetVolume(2, 0);
}

static void stepNoise() {
    NoiseChannel& z = apu.noise;
    if (!z.enabled) return;
    const uint8_t control = apu.regs[0x0C];
    stepLength(z.lengthLeft, control, kNoiseVoice, 0x08);
    if (!(control & 0x10) && z.envLevel < 1) {
        z.envLevel = 15;
        voiceSetVolume(kNoiseVoice, 15 * kNoiseUnit);
        z.envCountdown = 0;
    }
    stepEnvelope(z.envLevel, z.envCountdown, z.lengthLeft, control, kNoiseVoice, 0x08, kNoiseUnit);
}

void apuStepSample() {
    stepPulse(0);
    stepPulse(1);
    stepTriangle();
    stepNoise();
}

// Channel by channel: the channels are independent of each other within a chunk (each has its own
// voice and status bit), so this equals stepping all four sample by sample. A channel whose
// per-sample step can change nothing (disabled, or halted with constant volume and no sweep) is
// settled at once.
void apuStepSamples(int32_t start, int32_t end) {
    if (start >= end) return;
    for (int n = 0; n < 2; ++n) {
        PulseChannel& p = apu.pulse[n];
        const uint8_t control = apu.regs[n * 4];
        const uint8_t sweep = apu.regs[n * 4 + 1];
        const bool sweepIdle = !(sweep & 0x80) || p.sweepShift == 0 || p.sweepReload == 0 || p.period == 0;
        if (!p.enabled) {
            p.lengthLeft = p.envCountdown = p.sweepCountdown = 0;
        } else if ((control & 0x30) == 0x30 && sweepIdle) {
            p.sweepCountdown = 0;
        } else {
            for (int32_t i = start; i < end; ++i) {
                voiceOpSample(i);
                stepPulse(n);
            }
        }
    }
    if (!apu.triangle.enabled) {
        apu.triangle.lengthLeft = 0;
    } else if (!(apu.regs[8] & 0x80)) {
        for (int32_t i = start; i < end; ++i) {
            voiceOpSample(i);
            stepTriangle();
        }
    }
    if (apu.noise.enabled && (apu.regs[0x0C] & 0x30) != 0x30) {
        for (int32_t i = start; i < end; ++i) {
            voiceOpSample(i);
            stepNoise();
        }
    }
}

void apuPrepareStream() {
    const int32_t frame = samplesPerChunk;
    const int32_t count = apu.streamCount;
    // (An empty stream is never stretched; that only matters for chunks shorter than 300 samples,
    // which the settings do not produce.)
    if (count <= 0 || count <= frame - 300 || count >= frame) return;
    // Stretch in place from the end: entry i reads entry floor(i x count / frame) <= i, which is
    // not yet overwritten.
    for (int32_t i = frame - 1; i >= 0; --i) {
        const auto j = static_cast<int32_t>(static_cast<double>(i) * count / frame);
        apu.streamBytes[i] = apu.streamBytes[j];
    }
    apu.streamCount = frame;
}

void apuConsumeStream() {
    const int32_t frame = samplesPerChunk;
    if (apu.streamCount > frame) {
        std::memmove(apu.streamBytes, apu.streamBytes + frame, apu.streamCount - frame);
        apu.streamCount -= frame;
    } else {
        apu.streamCount = 0;
    }
}

void apuEndChunk() {
    if (!voiceIsSounding(kDeltaVoice)) {
        statusClear(0x10);
        voiceRelease(kDeltaVoice);
    }
}

}  // namespace kaplor
