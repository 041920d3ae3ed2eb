// Cartridge sound: the Konami VRC6 (two pulses and a sawtooth on voices 6-8), the Namco 106
// wave-table channels (channel i on voice 6 + i) and the sampled voices of the mapper-86 board,
// played from the ciphered sample file "jaleco1new.dat".
//
// Board handlers and the NSF player call these from the emulation (or NSF) thread; every entry
// point takes the sound lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kaplor {

// --- Konami VRC6 ---------------------------------------------------------------------------
// Register numbers: $9000-$9003 -> 0-3, $A000-$A002 -> 4-6, $B000-$B002 -> 7-9.
void vrc6Write(int reg, uint8_t value);

struct Vrc6Pulse {
    int32_t vol;
    int32_t duty;
    int32_t period;
    int32_t rate;
    int32_t on;
};
struct Vrc6Saw {
    int32_t accum;
    int32_t period;
    int32_t rate;
    int32_t on;
};
struct Vrc6State {
    uint8_t regs[10];
    Vrc6Pulse pulse[2];
    Vrc6Saw saw;
    int32_t freqMode;  // last value of register 3: 0, 2 or 4 let the channels sound
};
extern Vrc6State vrc6;

// --- Namco 106 -------------------------------------------------------------------------------
void n106WriteAddress(uint8_t value);  // $F800
void n106WriteData(uint8_t value);     // $4800; the board follows it with the n106ReadData step
uint8_t n106ReadData();                // $4800 read; auto-increments the address when asked to
void n106SetChannelCount(int count);   // 0, 4 or 8

struct N106Channel {
    int32_t freq;  // 18 bits
    int32_t rate;
    int32_t waveAddress;  // in 4-bit samples
    int32_t waveLength;   // in 4-bit samples
    int32_t vol;
};
struct N106State {
    uint8_t ram[128];  // the chip's internal RAM as written
    // One signed entry per 4-bit sample: entry 2a = 7 - low nibble of byte a, 2a + 1 = 7 - high
    // nibble. Entries 256-511 repeat 0-255, so a wave that runs past the end of the chip's RAM
    // wraps around to its start instead of reading past the table.
    int8_t samples[512];
    int32_t address;
    int32_t autoIncrement;
    int32_t channelCount;
    N106Channel channel[8];
};
extern N106State n106;

// For save states and battery files: the RAM and the unpacked samples. Loading the RAM unpacks all
// of it; loading samples takes up to 256 entries as they were saved.
void n106LoadRam(const uint8_t* ram128);
void n106LoadSamples(const int8_t* samples, int count);

// --- Mapper 86 sampled voices ----------------------------------------------------------------
constexpr int kVoiceSampleCount = 465044;  // 16-bit samples at 44100 Hz
constexpr int kVoiceSampleFileBytes = 2 * kVoiceSampleCount;
extern const int32_t kVoiceSampleStart[16];
extern const int32_t kVoiceSampleLength[16];
constexpr const char* kVoiceSampleFileName = "jaleco1new.dat";

// The VRC6's constant waveforms (pulse duties and saw), where its voices' waves point: start and
// byte count of each, for save states that store a wave as a place in a known table.
struct WaveTable {
    const int8_t* base;
    size_t size;
};
WaveTable vrc6PulseTable();
WaveTable vrc6SawTable();

struct SamplePlayer {
    int32_t active;
    int32_t repeat;
    int32_t pendingStart;
    int32_t pendingLength;
    int32_t current;
    int32_t length;
    int32_t index;
};
extern SamplePlayer samplePlayer;

// $7000 writes of mapper 86: $00/$10 stop at once, $20 | n queue sample n (repeating), $30 let
// the current pass finish.
void sampleCommand(uint8_t value);
// Whether deciphered samples are loaded.
bool voiceSamplesLoaded();

// --- Used by the sound core (under the sound lock) -------------------------------------------
// Clears the VRC6, the Namco 106 registers and channels and the sample player. The Namco RAM,
// its unpacked samples and its channel count belong to the machine: the board reset and the
// battery file set them before sound starts, so they are kept.
void expansionReset();
// Clears the Namco RAM, its samples and channel count too (a new image is loaded).
void n106PowerOn();
// The sample player's next output sample.
int32_t sampleNext();
// Installs already deciphered samples (kVoiceSampleCount entries) or removes them (empty).
void setVoiceSamples(std::vector<int16_t> samples);

}  // namespace kaplor
