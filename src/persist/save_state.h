// Save states: the whole running machine as one file of raw little-endian memory images.
//
//   offset  size    content
//   0       10      "KAPLORRTS0", no terminator
//   10      7       CPU registers A, S, X, Y, P (packed), PC
//   17      32768   CPU memory block $0000-$7FFF (only these 32 KB, also on 64 KB machines)
//   32785   16384   PPU memory block: pattern RAM, nametables, palette RAM
//   49169   256     sprite RAM
//   49425   200     machine state block (window offsets and sources, PPU registers, scanline)
//   49625   rest    the board's own block, written and read by its saveState/loadState slots
//
// Pointers are never stored: a load rebuilds every window from the saved offsets and sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kaplor {

constexpr char kStateMagic[10] = {'K', 'A', 'P', 'L', 'O', 'R', 'R', 'T', 'S', '0'};
constexpr size_t kStateRegistersOffset = 10;
constexpr size_t kStateCpuMemoryOffset = 17;
constexpr size_t kStateCpuMemorySize = 0x8000;
constexpr size_t kStatePpuMemoryOffset = 32785;
constexpr size_t kStateSpriteRamOffset = 49169;
constexpr size_t kStateMachineOffset = 49425;
constexpr size_t kStateFixedSize = 49625;  // everything before the board block

// The least byte count of the running board's block: the board table's size (a board may add a
// variable part, as the disk system adds its list of changed disk bytes); 0 without a loadState
// slot.
size_t boardStateSize();

// The running machine as a state image; empty when no image is loaded.
std::vector<uint8_t> saveStateToBytes();
// Replaces the running machine by a state image. The image is checked first (magic, length for
// this board, window offsets inside this image's blocks, register ranges), and the board must
// read its block to the exact end; anything wrong leaves the machine exactly as it was and
// returns false, with the reason in *why when asked ("not a save state", "damaged, or a state of
// another game"). Writes $0F to $4015 after a load, which re-enables the four tone and noise
// channels.
bool loadStateFromBytes(const uint8_t* data, size_t size, std::string* why = nullptr);

// The same through a file. A save replaces the file atomically; false when it cannot be written
// (nothing is created then). A load that fails leaves the machine as it was. Either gives the
// reason in *why when asked.
bool saveStateToFile(const std::string& path, std::string* why = nullptr);
bool loadStateFromFile(const std::string& path, std::string* why = nullptr);

// The names the save and load actions use.
inline bool saveRealTimeState(const std::string& path) { return saveStateToFile(path); }
inline bool loadRealTimeState(const std::string& path) { return loadStateFromFile(path); }

}  // namespace kaplor
