// Expansion sound chips over the voice mixer.
#include "sound/expansion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "sound/sample_cipher.h"
#include "sound/sound.h"
#include "sound/voices.h"

namespace kaplor {

Vrc6State vrc6;
N106State n106;
SamplePlayer samplePlayer;

constexpr int kExpansionVoice = 6;

// --- Konami VRC6 ---------------------------------------------------------------------------

// Duty d: d + 1 entries of -1, then +1.
static constexpr struct Vrc6PulseWaves {
    int8_t wave[8][16];
    constexpr Vrc6PulseWaves() : wave{} {
        for (int d = 0; d < 8; ++d)
            for (int i = 0; i < 16; ++i) wave[d][i] = i <= d ? -1 : 1;
    }
} kVrc6Pulse;
static constexpr int8_t kVrc6Saw[7] = {-1, -2, -3, 3, 2, 1, 0};

WaveTable vrc6PulseTable() { return {&kVrc6Pulse.wave[0][0], sizeof kVrc6Pulse.wave}; }
WaveTable vrc6SawTable() { return {kVrc6Saw, sizeof kVrc6Saw}; }

constexpr int32_t kVrc6PulseUnit = 250;
constexpr int32_t kVrc6SawUnit = 71;
constexpr int32_t kVrc6PulseClock = 1789776;
constexpr int32_t kVrc6SawClock = 894888;

// Register 3 halts the chip with any value but 0, 2 and 4; 2 and 4 speed every channel up 16 and
// 256 times.
static bool vrc6ModeAllows() { return vrc6.freqMode == 0 || vrc6.freqMode == 2 || vrc6.freqMode == 4; }
static int32_t vrc6Multiplier() {
    switch (vrc6.freqMode & 7) {
    case 2: return 16;
    case 4: return 256;
    default: return 1;
    }
}

static void vrc6PulseRate(int n) {
    Vrc6Pulse& p = vrc6.pulse[n];
    p.rate = p.period ? kVrc6PulseClock / p.period * vrc6Multiplier() : 0;
    voiceSetRate(kExpansionVoice + n, p.rate);
}

static void vrc6SawRate() {
    Vrc6Saw& s = vrc6.saw;
    s.rate = s.period ? kVrc6SawClock / s.period * vrc6Multiplier() : 0;
    voiceSetRate(kExpansionVoice + 2, s.rate);
}

static void vrc6Switch(int voice, int32_t& on, bool wantOn) {
    if (wantOn && vrc6ModeAllows()) {
        on = 1;
        voiceStart(voice);
    } else {
        on = 0;
        voiceRelease(voice);
    }
}

static void vrc6PulseWrite(int n, int r, uint8_t v) {
    Vrc6Pulse& p = vrc6.pulse[n];
    const uint8_t* regs = vrc6.regs + (n == 0 ? 0 : 4);
    const int voice = kExpansionVoice + n;
    switch (r) {
    case 0:
        p.vol = v & 0x0F;
        p.duty = (v >> 4) & 7;
        voiceSetWave(voice, kVrc6Pulse.wave[p.duty], 16);
        voiceSetVolume(voice, p.vol * kVrc6PulseUnit);
        vrc6Switch(voice, p.on, !(v & 0x80) && (regs[2] & 0x80));
        break;
    case 1:
        p.period = (regs[2] & 0x0F) * 256 + v;
        vrc6PulseRate(n);
        break;
    case 2:
        p.period = (v & 0x0F) * 256 + regs[1];
        vrc6PulseRate(n);
        vrc6Switch(voice, p.on, !(regs[0] & 0x80) && (v & 0x80));
        break;
    }
}

static void vrc6WriteLocked(int reg, uint8_t v) {
    if (reg < 0 || reg >= 10) return;
    vrc6.regs[reg] = v;
    switch (reg) {
    case 0: case 1: case 2: vrc6PulseWrite(0, reg, v); break;
    case 3: {
        vrc6.freqMode = v;
        vrc6PulseRate(0);
        vrc6PulseRate(1);
        vrc6SawRate();
        int32_t* ons[3] = {&vrc6.pulse[0].on, &vrc6.pulse[1].on, &vrc6.saw.on};
        for (int c = 0; c < 3; ++c) {
            if (*ons[c] && vrc6ModeAllows()) voiceStart(kExpansionVoice + c);
            else voiceRelease(kExpansionVoice + c);
        }
        break;
    }
    case 4: case 5: case 6: vrc6PulseWrite(1, reg - 4, v); break;
    case 7:
        vrc6.saw.accum = v & 0x3F;
        voiceSetWave(kExpansionVoice + 2, kVrc6Saw, 7);
        voiceSetVolume(kExpansionVoice + 2, vrc6.saw.accum * kVrc6SawUnit);
        break;
    case 8:
        vrc6.saw.period = (vrc6.saw.period & 0xF00) | v;
        vrc6SawRate();
        break;
    case 9:
        vrc6.saw.period = (v & 0x0F) * 256 + (vrc6.saw.period & 0xFF);
        vrc6SawRate();
        vrc6Switch(kExpansionVoice + 2, vrc6.saw.on, v & 0x80);
        break;
    }
}

void vrc6Write(int reg, uint8_t value) {
    std::lock_guard<std::mutex> lock(soundMutex());
    vrc6WriteLocked(reg, value);
}

// --- Namco 106 -------------------------------------------------------------------------------

constexpr int32_t kN106Unit = 34;

static void n106Unpack(int a, uint8_t v) {
    const auto lo = static_cast<int8_t>(7 - (v & 0x0F));
    const auto hi = static_cast<int8_t>(7 - (v >> 4));
    n106.samples[2 * a] = n106.samples[256 + 2 * a] = lo;
    n106.samples[2 * a + 1] = n106.samples[256 + 2 * a + 1] = hi;
}

void n106WriteAddress(uint8_t value) {
    std::lock_guard<std::mutex> lock(soundMutex());
    n106.address = value;
    n106.autoIncrement = value & 0x80;
}

static void n106Voice(int i, bool setWave) {
    N106Channel& c = n106.channel[i];
    const int voice = kExpansionVoice + i;
    if (setWave) voiceSetWave(voice, n106.samples + c.waveAddress, c.waveLength);
    if (c.vol && c.waveLength && c.rate) voiceStart(voice);
    else voiceRelease(voice);
}

void n106WriteData(uint8_t v) {
    std::lock_guard<std::mutex> lock(soundMutex());
    const int a = n106.address & 0x7F;
    n106.ram[a] = v;
    if (n106.channelCount == 0) return;
    const bool eight = n106.channelCount == 8;
    if (a <= (eight ? 0x3F : 0x5F)) {
        n106Unpack(a, v);
        return;
    }
    const int i = (a >> 3) - (eight ? 8 : 12);
    N106Channel& c = n106.channel[i];
    const int voice = kExpansionVoice + i;
    const int r = a & 7;
    switch (r) {
    case 0: c.freq = (c.freq & 0x3FF00) | v; break;
    case 2: c.freq = (c.freq & 0x300FF) | (v << 8); break;
    case 4:
        c.freq = (c.freq & 0x0FFFF) | ((v & 3) << 16);
        c.waveLength = (64 - (v >> 2)) * 4;
        break;
    case 6: c.waveAddress = v; break;
    case 7:
        c.vol = v & 0x0F;
        voiceSetVolume(voice, c.vol * kN106Unit);
        break;
    default: return;  // registers 1, 3 and 5 hold nothing here
    }
    if (r == 0 || r == 2 || r == 4) {
        c.rate = c.freq ? c.freq * 880 / 1933 : 0;
        voiceSetRate(voice, c.rate);
        if (c.rate == 0) voiceRelease(voice);
    }
    if (r == 4 || r == 6 || r == 7) n106Voice(i, r != 7);
}

uint8_t n106ReadData() {
    std::lock_guard<std::mutex> lock(soundMutex());
    const uint8_t v = n106.ram[n106.address & 0x7F];
    if (n106.autoIncrement) n106.address = (n106.address + 1) & 0xFF;
    return v;
}

void n106SetChannelCount(int count) {
    std::lock_guard<std::mutex> lock(soundMutex());
    n106.channelCount = count == 0 ? 0 : count == 8 ? 8 : 4;
}

void n106LoadRam(const uint8_t* ram128) {
    std::lock_guard<std::mutex> lock(soundMutex());
    std::memcpy(n106.ram, ram128, sizeof n106.ram);
    for (int a = 0; a < 128; ++a) n106Unpack(a, n106.ram[a]);
}

void n106LoadSamples(const int8_t* samples, int count) {
    std::lock_guard<std::mutex> lock(soundMutex());
    count = std::clamp(count, 0, 256);
    std::memcpy(n106.samples, samples, count);
    std::memcpy(n106.samples + 256, samples, count);
}

void n106PowerOn() {
    std::lock_guard<std::mutex> lock(soundMutex());
    std::memset(&n106, 0, sizeof n106);
}

// --- Mapper 86 sampled voices ----------------------------------------------------------------

const int32_t kVoiceSampleStart[16] = {398166, 437302, 323288, 212858, 23358,  344616, 453366, 49846,
                                       269950, 0,      245164, 368790, 426068, 298502, 230212, 78878};
const int32_t kVoiceSampleLength[16] = {27902, 16064, 21328, 17354, 26488, 24174, 11678, 29032,
                                        28552, 23358, 24786, 29376, 11234, 24786, 14952, 133980};

static std::vector<int16_t> voiceSamples;

bool voiceSamplesLoaded() {
    std::lock_guard<std::mutex> lock(soundMutex());
    return !voiceSamples.empty();
}

void setVoiceSamples(std::vector<int16_t> samples) {
    if (!samples.empty() && samples.size() != static_cast<size_t>(kVoiceSampleCount)) samples.clear();
    std::lock_guard<std::mutex> lock(soundMutex());
    voiceSamples.swap(samples);
    samplePlayer = SamplePlayer{};
}

void sampleCommand(uint8_t v) {
    std::lock_guard<std::mutex> lock(soundMutex());
    if (voiceSamples.empty()) return;
    switch (v & 0x30) {
    case 0x00:
    case 0x10: samplePlayer = SamplePlayer{}; break;
    case 0x20:
        samplePlayer.pendingStart = kVoiceSampleStart[v & 0x0F];
        samplePlayer.pendingLength = kVoiceSampleLength[v & 0x0F];
        samplePlayer.active = 1;
        samplePlayer.repeat = 1;
        break;
    case 0x30: samplePlayer.repeat = 0; break;
    }
}

int32_t sampleNext() {
    SamplePlayer& p = samplePlayer;
    if (!p.active || voiceSamples.empty()) return 0;
    if (p.index == 0 && p.pendingLength != 0) {
        p.current = p.pendingStart;
        p.length = p.pendingLength;
        p.pendingStart = p.pendingLength = 0;
    }
    if (p.length == 0) return 0;
    const int32_t out = voiceSamples[p.current + p.index];
    p.index += soundRate == 44100 ? 1 : 2;
    if (p.index >= p.length) {
        p.index -= p.length;
        if (!p.repeat) p = SamplePlayer{};
    }
    return out;
}

void expansionReset() {
    vrc6 = Vrc6State{};
    n106.address = 0;
    n106.autoIncrement = 0;
    std::memset(n106.channel, 0, sizeof n106.channel);
    samplePlayer = SamplePlayer{};
}

}  // namespace kaplor
