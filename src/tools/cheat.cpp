#include "tools/cheat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "settings/doderid.h"
#include "core/machine.h"
#include "persist/file_io.h"

namespace kaplor {

CheatState cheats;

namespace {

uint8_t memoryByte(int address) {
    return mem.cpu != nullptr && static_cast<uint32_t>(address) < mem.cpuSize ? mem.cpu[address] : 0;
}

int lockIndex(uint16_t address) {
    for (int k = 0; k < cheats.LockCount; ++k)
        if (cheats.LockAddr[k] == address) return k;
    return -1;
}

}  // namespace

void InitCheats() {
    ResetSearch();
    cheats.LockCount = 0;
}

void ResetSearch() {
    for (int i = 0; i < kCheatSearchBytes; ++i) {
        cheats.Snapshot[i] = memoryByte(i);
        cheats.Candidate[i] = 1;
    }
    cheats.SearchFresh = true;
}

void RunSearch(int method, uint8_t value) {
    for (int i = 0; i < kCheatSearchBytes; ++i) {
        const uint8_t m = memoryByte(i);
        const uint8_t s = cheats.Snapshot[i];
        bool keep = false;
        switch (method) {
        case kSearchIncrease: keep = m > s; break;
        case kSearchSame: keep = m == s; break;
        case kSearchDecrease: keep = m < s; break;
        case kSearchValue: keep = m == value; break;
        default: keep = true; break;
        }
        if (!keep) cheats.Candidate[i] = 0;
        cheats.Snapshot[i] = m;
    }
    cheats.SearchFresh = false;
}

std::vector<CheatResult> searchResults() {
    std::vector<CheatResult> out;
    if (cheats.SearchFresh) return out;
    for (int i = 0; i < kCheatSearchBytes; ++i)
        if (cheats.Candidate[i]) out.push_back({static_cast<uint16_t>(i), memoryByte(i)});
    return out;
}

bool AddLock(uint16_t address, uint8_t value) {
    const int k = lockIndex(address);
    if (k >= 0) {
        cheats.LockValue[k] = value;
        return true;
    }
    if (cheats.LockCount >= kMaxLocks) return false;
    cheats.LockAddr[cheats.LockCount] = address;
    cheats.LockValue[cheats.LockCount] = value;
    ++cheats.LockCount;
    return true;
}

bool RemoveLock(uint16_t address) {
    const int k = lockIndex(address);
    if (k < 0) return false;
    for (int j = k + 1; j < cheats.LockCount; ++j) {
        cheats.LockAddr[j - 1] = cheats.LockAddr[j];
        cheats.LockValue[j - 1] = cheats.LockValue[j];
    }
    --cheats.LockCount;
    return true;
}

void ApplyLocks() {
    if (mem.cpu == nullptr) return;
    for (int k = 0; k < cheats.LockCount; ++k)
        if (cheats.LockAddr[k] < mem.cpuSize) mem.cpu[cheats.LockAddr[k]] = cheats.LockValue[k];
}

bool LoadCheatFile(const std::string& path) {
    std::vector<uint8_t> data;
    // Nothing beyond the twentieth entry is ever used, so nothing beyond it is read.
    if (!readFileLimited(path, 4 + kMaxLocks * kCheatEntryBytes, data)) return false;
    cheats.LockCount = 0;
    if (data.size() < 4) return true;
    int32_t count = 0;
    for (int b = 3; b >= 0; --b) count = static_cast<int32_t>(static_cast<uint32_t>(count) << 8 | data[b]);
    if (count <= 0) return true;
    const size_t held = (data.size() - 4) / kCheatEntryBytes;
    const size_t entries = std::min<size_t>({static_cast<size_t>(count), held, static_cast<size_t>(kMaxLocks)});
    for (size_t k = 0; k < entries; ++k) {
        const uint8_t* e = data.data() + 4 + k * kCheatEntryBytes;
        AddLock(static_cast<uint16_t>(e[0] | e[1] << 8), e[2]);
    }
    return true;
}

bool SaveCheatFile(const std::string& path) {
    if (cheats.LockCount <= 0) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return !ec;
    }
    uint8_t data[4 + kMaxLocks * kCheatEntryBytes];
    const uint32_t count = static_cast<uint32_t>(cheats.LockCount);
    for (int b = 0; b < 4; ++b) data[b] = static_cast<uint8_t>(count >> (8 * b));
    for (int k = 0; k < cheats.LockCount; ++k) {
        uint8_t* e = data + 4 + k * kCheatEntryBytes;
        e[0] = static_cast<uint8_t>(cheats.LockAddr[k]);
        e[1] = static_cast<uint8_t>(cheats.LockAddr[k] >> 8);
        e[2] = cheats.LockValue[k];
    }
    return writeFileAtomic(path, data, 4 + static_cast<size_t>(cheats.LockCount) * kCheatEntryBytes);
}

std::string cheatFileName(const DODERID& emulator) { return emulator.cheatDir + emulator.romBaseName + ".cht"; }

bool parseHex(std::string_view text, uint32_t& value) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        i += 2;
    uint32_t v = 0;
    size_t digits = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        v = v << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (digits == 0) return false;
    value = v;
    return true;
}

}  // namespace kaplor
