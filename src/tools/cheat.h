// Cheats: a search over the console's work RAM that narrows down the addresses of a game value by
// repeated comparisons, and up to twenty locks that pin bytes of the CPU memory block to fixed
// values once per frame. The locks of a game live in its cheat file (cheat folder + base name +
// ".cht"): a signed 32-bit little-endian count followed by one 3-byte entry per lock (16-bit
// address, 8-bit value), packed.
//
// The search reads the first 2048 bytes of the CPU memory block directly; the dialog and the
// emulation thread never run at the same time (the game window pauses the thread around the
// dialog), so the state needs no lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kaplor {

class DODERID;

constexpr int kCheatSearchBytes = 2048;  // work RAM $0000-$07FF
constexpr int kMaxLocks = 20;
constexpr int kCheatEntryBytes = 3;

enum CheatSearchMethod : int { kSearchIncrease = 0, kSearchSame = 1, kSearchDecrease = 2, kSearchValue = 3 };

struct CheatState {
    uint8_t Snapshot[kCheatSearchBytes] = {};   // memory at the last reset or search
    uint8_t Candidate[kCheatSearchBytes] = {};  // nonzero: still a search result
    bool SearchFresh = true;                    // set by a reset, cleared by a search
    int32_t LockCount = 0;
    uint16_t LockAddr[kMaxLocks] = {};
    uint8_t LockValue[kMaxLocks] = {};
};
extern CheatState cheats;

struct CheatResult {
    uint16_t address;
    uint8_t value;  // the memory byte as it is now
};

// Search reset and no locks; the image loader calls it after every successful load.
void InitCheats();
// Takes the snapshot, makes every address a candidate again and hides the results.
void ResetSearch();
// One comparison of memory against the snapshot (or `value` for kSearchValue); the snapshot then
// becomes the current memory. A dropped candidate stays dropped until the next reset.
void RunSearch(int method, uint8_t value = 0);
// The remaining candidates in ascending order with their current values; none right after a reset.
std::vector<CheatResult> searchResults();

// Replaces the value of a locked address, or appends a new one while fewer than twenty are locked.
// False when the list is full and the address is new.
bool AddLock(uint16_t address, uint8_t value);
// Removes a lock, keeping the order of the others. False when the address is not locked.
bool RemoveLock(uint16_t address);
// Writes every lock's value into the CPU memory block, bypassing the bus. Addresses beyond the
// block (from $8000 up for cartridge images) are skipped.
void ApplyLocks();

// Replaces the locks with those of a cheat file. A file that cannot be opened leaves the locks as
// they are; a negative count gives no locks; at most twenty entries are taken, and a file shorter
// than its count gives the complete entries it holds. Duplicate addresses keep the last value.
// False when the file could not be read.
bool LoadCheatFile(const std::string& path);
// Writes the locks (replacing the file), or deletes the file when there are none. False when the
// file could not be written.
bool SaveCheatFile(const std::string& path);

// The cheat file of the loaded game: cheat folder + base name + ".cht".
std::string cheatFileName(const DODERID& emulator);

// Reads a hexadecimal number the way "%x" does (leading blanks, an optional "0x", then digits).
// False when no digit follows.
bool parseHex(std::string_view text, uint32_t& value);

}  // namespace kaplor
