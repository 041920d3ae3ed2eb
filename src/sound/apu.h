// The sound unit's register front end ($4000-$4013, $4015): writes become rates, volumes and
// waveforms of voices 0-4 of the mixer (sound/voices.h), and a per-output-sample sequencer runs the
// length counters, envelopes, sweeps and the triangle's linear counter. All timing here is counted
// in output samples, except the capture of $4011 writes, which places them by CPU cycles.
//
// The status byte is the CPU memory block's byte $4015, which a $4015 read returns as it is.
#pragma once

#include <cstdint>

namespace kaplor {

struct PulseChannel {
    int32_t enabled;
    int32_t constVolume;
    int32_t envLevel;
    int32_t period;  // 11-bit timer period
    int32_t rate;    // 1789776 / period
    int32_t sweepShift;
    int32_t sweepReload;  // samples between sweep steps
    int32_t sweepNegate;
    int32_t lengthLeft;  // samples
    int32_t envCountdown;
    int32_t sweepCountdown;
};

struct TriangleChannel {
    int32_t enabled;
    int32_t linearReload;
    int32_t linearSamples;
    int32_t linearLeft;
    int32_t period;
    int32_t rate;
    int32_t lengthLeft;
};

struct NoiseChannel {
    int32_t enabled;
    int32_t constVolume;
    int32_t envLevel;
    int32_t periodIndex;
    int32_t rate;
    int32_t lengthLeft;
    int32_t envCountdown;
};

struct DeltaChannel {
    int32_t enabled;
    int32_t rateIndex;
    int32_t address;    // $C000 + 64 x $4012
    int32_t byteCount;  // 16 x $4013
    int32_t bufferSelect;
};

constexpr int kStreamCapacity = 8000;
constexpr int kDecodedCapacity = 33000;  // the longest sample: 255 x 16 bytes x 8 entries

struct ApuState {
    uint8_t regs[22];  // last value written to $4000 + i
    PulseChannel pulse[2];
    TriangleChannel triangle;
    NoiseChannel noise;
    DeltaChannel delta;
    uint8_t dacLevel;  // last $4011 value & $7F
    uint8_t streamBytes[kStreamCapacity];
    int32_t streamCount;
    int32_t lastWriteCycle;
    int8_t decoded[2][kDecodedCapacity];
};
extern ApuState apu;

// Tables, exactly as the sound unit uses them.
extern const int32_t kLengthSamples[32];
extern const int8_t kPulseWaves[4][16];
extern const int8_t kTriangleWave[112];
extern const int32_t kNoisePeriods[16];
extern const int32_t kDeltaPeriods[16];
struct DeltaDecodeTable {
    int8_t rows[256][8];
};
extern const DeltaDecodeTable kDeltaDecode;

// The page-4 write handler's entry for $4000-$4013 and $4015; the register is address & $FF.
// Takes the sound lock.
void apuWrite(uint16_t address, uint8_t value);
// The same without the lock, for callers that hold it.
void apuWriteLocked(int reg, uint8_t value);

// Clears registers and channels (sweeps negate after reset); called by soundReset under the lock.
void apuReset();
// One output sample of the sequencer, run before the voices of that sample are mixed.
void apuStepSample();
// The sequencer for samples [start, end) of a chunk, each voice operation stamped with its sample
// (the chunk renderer's form of apuStepSample).
void apuStepSamples(int32_t start, int32_t end);
// Chunk start: stretches a captured $4011 stream that falls a little short of a whole chunk.
void apuPrepareStream();
// The $4011 level for output sample i of the current chunk.
inline int32_t apuStreamLevel(int i) { return i < apu.streamCount ? apu.streamBytes[i] : apu.dacLevel; }
// Chunk end: drops the chunk's worth of captured bytes.
void apuConsumeStream();
// Chunk end: a delta sample that has stopped sounding clears status bit 4 and releases voice 4.
void apuEndChunk();

// A delta sample decoded into PCM when it starts, as each engine wants it: 8 entries per byte of
// `bytes`, written to out.
void decodeDeltaEngine1(const uint8_t* bytes, int32_t count, int8_t* out);
void decodeDeltaEngine2(const uint8_t* bytes, int32_t count, int8_t* out);

}  // namespace kaplor
