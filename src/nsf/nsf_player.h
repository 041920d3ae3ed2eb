// The NSF player: NSF tunes (a 128-byte header followed by 6502 code and data) run on a 64 KB
// all-RAM machine. A song starts by clearing the machine, copying the tune into it and calling its
// init routine; after that its play routine is called once before every rendered sound chunk (60
// times per second of sound), on the player's own thread, which keeps the sound output filled.
//
// How a tune is played (the runner does the opening and closing, runner/runner.h):
//   nsfSetOutput(rate, engineMode, effect);  // "Nsf Sound Frequency", "... Engine Mode", "... Effect"
//   nsfOpen(path);                           // machine, starting song
//   soundStreamStart(); nsfStartThread();    // the sound output and the thread that feeds it
//   ... show nsfTune().header (name, artist, copyright, songs, starting song) ...
//   nsfStartSong(n);                         // track bar moved while playing (same song: nothing)
//   nsfPause();                              // Stop
//   nsfRestartSong(n);                       // Play: the selected song from its init
//   nsfUnload(); soundStreamStop();          // window closed
//
// Headless runs (kaplor-cli nsf, tests) start no thread and call nsfRenderChunk once per chunk,
// which is what the thread does for each chunk it renders.
//
// Bounds the machine keeps whatever the file says:
//   - the tune data is held in a buffer of whole 4 KB pages, at most 256 of them (all that the
//     eight bank bytes can reach); bytes the file does not hold read as 0, and a bank number
//     beyond the buffer gives a page of zeros;
//   - without bank switching the data is copied from its load page up to $FFFF and no further;
//   - init and play routines run to their final RTS, but at most kNsfInitInstructionLimit and
//     kNsfPlayInstructionLimit instructions; a routine that hits its limit is abandoned (the next
//     play call starts afresh), the tune keeps playing and the runaway counters say so.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kaplor {

constexpr int kNsfHeaderSize = 128;
constexpr uint32_t kNsfPageSize = 0x1000;
constexpr uint32_t kNsfMaxPages = 256;  // bank bytes are 8-bit
constexpr uint32_t kNsfMachineSize = 0x10000;
// An init routine may set up a whole tune (decompress, build tables): several seconds of the
// console's time. A play routine is called once per frame and normally returns well within one
// frame (under 15,000 instructions); the bound is many frames' worth.
constexpr uint32_t kNsfInitInstructionLimit = 1u << 22;
constexpr uint32_t kNsfPlayInstructionLimit = 1u << 18;

// The header fields the player uses.
struct NsfHeader {
    int totalSongs = 0;    // byte 6
    int startingSong = 0;  // byte 7
    uint16_t loadAddress = 0;
    uint16_t initAddress = 0;
    uint16_t playAddress = 0;
    std::string name;  // the 32-byte text fields up to their first zero byte
    std::string artist;
    std::string copyright;
    uint8_t banks[8] = {};  // initial bank bytes at $70; all zero: no bank switching

    bool banked() const;
};
NsfHeader parseNsfHeader(const uint8_t* header);

// The tune in play and the player's state. Fields are written by the player under nsfMutex();
// the window reads the counters and flags as they stand.
struct NsfTune {
    bool loaded = false;
    NsfHeader header;
    // The tune data at offset (load address & $FFF), padded with zeros to whole pages.
    std::vector<uint8_t> prg;
    std::atomic<int32_t> currentSong{0};  // 0 = none
    std::atomic<int32_t> playing{0};      // the sound thread renders only while set
    std::atomic<uint32_t> playCalls{0};
    std::atomic<uint32_t> initRunaways{0};  // init routines stopped at their instruction limit
    std::atomic<uint32_t> playRunaways{0};  // play calls stopped at their instruction limit
};
const NsfTune& nsfTune();

// Held around a song start and around every rendered chunk with its play call; take it to look
// at the machine while the sound thread runs.
std::mutex& nsfMutex();

// Sound output settings of the player: rate 22050 or 44100 (368 or 735 samples per chunk),
// engine mode 0 = engine 1, 1 = engine 2, effect 0 soft, 1 standard, 2 sharp.
void nsfSetOutput(int32_t rate, int32_t engineMode, int32_t effect);

// Reads the file (it must be an NSF tune), builds the machine and starts the starting song, without
// a sound thread. False, with nothing loaded and nothing playing, when the file is not an NSF tune.
bool nsfOpen(const std::string& path);
// Starts the sound thread of the tune nsfOpen loaded (nothing when no tune is loaded or the thread
// already runs).
void nsfStartThread();
// Starts song n (1-256): nothing when n is the current song. False when no tune is loaded or n
// is out of range.
bool nsfStartSong(int n);
// Starts song n from its init even when it is the current song (the Play button).
bool nsfRestartSong(int n);
// Stops playing and the sound output; the machine stays as it is.
void nsfPause();
// Stops the sound thread and frees the machine and the tune.
void nsfUnload();

// One play call and one rendered chunk appended to `out` (headless). False when nothing plays.
bool nsfRenderChunk(std::vector<int16_t>& out);

// The NSF register handler: $5FF8-$5FFF bank switches, the VRC6 and Namco 106 sound registers;
// everything else written to pages 5 and 8-15 and to $4018-$4FFF is ignored.
void nsfRegisterWrite(uint16_t address, uint8_t value);

}  // namespace kaplor
