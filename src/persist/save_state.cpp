// Save states. Loading is checked before anything is applied: a short file, a file of another
// program, or a state of another board or image must never leave the machine half replaced or
// point a window outside its block.
#include "persist/save_state.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "accurate/accurate.h"
#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "cpu/cpu.h"
#include "persist/failure_text.h"
#include "persist/file_io.h"
#include "sound/apu.h"

namespace kaplor {

// The machine state block is stored as the in-memory record, byte for byte.
static_assert(std::endian::native == std::endian::little, "state images are little-endian memory images");
static_assert(kStateMachineOffset + sizeof(MachineState) == kStateFixedSize);
static_assert(kStateCpuMemoryOffset + kStateCpuMemorySize == kStatePpuMemoryOffset);
static_assert(kStatePpuMemoryOffset + kPpuMemorySize == kStateSpriteRamOffset);
static_assert(kStateSpriteRamOffset + kSpriteRamSize == kStateMachineOffset);

namespace {

// A state of the accurate machine ends with its block, the block's length (32 bits) and this mark.
constexpr char kAccurateMark[4] = {'K', 'A', 'C', 'C'};
constexpr size_t kAccurateTail = 8;

// The length of the accurate machine's block at the end of `data`, 0 when there is none.
size_t accurateBlockSize(const uint8_t* data, size_t size) {
    if (size < kStateFixedSize + kAccurateTail || std::memcmp(data + size - 4, kAccurateMark, 4) != 0) return 0;
    const uint8_t* n = data + size - kAccurateTail;
    const size_t length = static_cast<size_t>(n[0]) | (static_cast<size_t>(n[1]) << 8) |
                          (static_cast<size_t>(n[2]) << 16) | (static_cast<size_t>(n[3]) << 24);
    if (length == 0 || length > size - kAccurateTail - kStateFixedSize) return 0;
    return length;
}

bool machineLoaded() { return mem.cpu && mem.cpuSize >= kStateCpuMemorySize && mem.ppu && mem.spriteRam; }

// Values that the scheduler and the renderer use as counts or indexes; a state written by this
// program always has them in range.
bool registersInRange(const MachineState& s) {
    return s.scanline >= 0 && s.scanline <= 261 && s.fineX <= 7 && s.cyclesPerLine > 0 &&
           s.cyclesPerLine <= 1024 && s.dmaStall <= 513;
}

// Copies a checked image over the machine and lets the board read its block. False when the
// board found its block short or did not use all of it (a block of another board); the caller
// then puts the previous machine back.
bool applyState(const uint8_t* data, size_t size) {
    const uint8_t* r = data + kStateRegistersOffset;
    cpu.A = r[0];
    cpu.S = r[1];
    cpu.X = r[2];
    cpu.Y = r[3];
    cpu.P = r[4];
    cpu.PC = static_cast<uint16_t>(r[5] | (r[6] << 8));
    std::memcpy(mem.cpu, data + kStateCpuMemoryOffset, kStateCpuMemorySize);
    std::memcpy(mem.ppu, data + kStatePpuMemoryOffset, kPpuMemorySize);
    std::memcpy(mem.spriteRam, data + kStateSpriteRamOffset, kSpriteRamSize);
    std::memcpy(&state, data + kStateMachineOffset, sizeof state);
    bool ok = true;
    if (hooks.loadState) {
        StateReader in(data + kStateFixedSize, size - kStateFixedSize);
        hooks.loadState(in);
        ok = in.ok() && in.remaining() == 0;
    }
    // A board's loadState may remap windows itself; the result must still lie inside the blocks.
    return ok && windowOffsetsValid(state);
}

}  // namespace

size_t boardStateSize() {
    if (!hooks.loadState) return 0;
    const BoardInfo* board = findBoard(rom.mapper);
    return board && board->stateSize > 0 ? static_cast<size_t>(board->stateSize) : 0;
}

std::vector<uint8_t> saveStateToBytes() {
    std::vector<uint8_t> out;
    if (!machineLoaded()) return out;
    out.reserve(kStateFixedSize + 64);
    StateWriter w(out);
    w.bytes(kStateMagic, sizeof kStateMagic);
    w.u8(cpu.A);
    w.u8(cpu.S);
    w.u8(cpu.X);
    w.u8(cpu.Y);
    w.u8(cpu.P);
    w.u16(cpu.PC);
    w.bytes(mem.cpu, kStateCpuMemorySize);
    w.bytes(mem.ppu, kPpuMemorySize);
    w.bytes(mem.spriteRam, kSpriteRamSize);
    if (accurateActive) accurateSyncCommonState();
    w.bytes(&state, sizeof state);
    // The sound unit contributes no block.
    if (hooks.saveState) hooks.saveState(w);
    if (accurateActive) {
        const size_t start = out.size();
        accurateWriteState(w);
        const uint32_t length = static_cast<uint32_t>(out.size() - start);
        for (int i = 0; i < 4; ++i) w.u8(static_cast<uint8_t>(length >> (8 * i)));
        w.bytes(kAccurateMark, sizeof kAccurateMark);
    }
    return out;
}

bool loadStateFromBytes(const uint8_t* data, size_t size, std::string* why) {
    if (!machineLoaded() || !data) {
        setReason(why, "no game is running");
        return false;
    }
    if (size < sizeof kStateMagic || std::memcmp(data, kStateMagic, sizeof kStateMagic) != 0) {
        setReason(why, "not a save state");
        return false;
    }
    constexpr const char* kDamaged = "damaged, or a state of another game";
    // The two machines keep different registers: a state loads only on the machine that saved it.
    const size_t accurateBlock = accurateBlockSize(data, size);
    if (accurateActive && !accurateBlock) {
        setReason(why, "saved on the classic machine");
        return false;
    }
    if (!accurateActive && accurateBlock) {
        setReason(why, "saved on the accurate machine");
        return false;
    }
    const uint8_t* accurateData = data + size - kAccurateTail - accurateBlock;
    if (accurateBlock) size -= accurateBlock + kAccurateTail;
    // Without a loadState slot the file ends with the fixed part; with one, the board's block
    // follows, at least as long as the table says (its exact end is checked while it is read).
    if (hooks.loadState ? size < kStateFixedSize + boardStateSize() : size != kStateFixedSize) {
        setReason(why, kDamaged);
        return false;
    }

    MachineState loaded;
    std::memcpy(&loaded, data + kStateMachineOffset, sizeof loaded);
    if (!windowOffsetsValid(loaded) || !registersInRange(loaded)) {
        setReason(why, kDamaged);
        return false;
    }

    // The board checks its own block only while reading it, so keep the current machine to put
    // back if it refuses.
    const std::vector<uint8_t> before = saveStateToBytes();
    const bool applied = applyState(data, size) && (!accurateBlock || accurateReadState(accurateData, accurateBlock));
    if (!applied) {
        const size_t beforeBlock = accurateBlockSize(before.data(), before.size());
        applyState(before.data(), before.size() - (beforeBlock ? beforeBlock + kAccurateTail : 0));
        rebuildWindowPointers();
        setReason(why, kDamaged);
        return false;
    }
    rebuildWindowPointers();
    apuWrite(0x4015, 0x0F);
    return true;
}

bool saveStateToFile(const std::string& path, std::string* why) {
    const std::vector<uint8_t> image = saveStateToBytes();
    if (image.empty()) {
        setReason(why, "no game is running");
        return false;
    }
    errno = 0;
    if (writeFileAtomic(path, image.data(), image.size())) return true;
    setReason(why, fileErrorText(errno));
    return false;
}

bool loadStateFromFile(const std::string& path, std::string* why) {
    if (!machineLoaded()) {
        setReason(why, "no game is running");
        return false;
    }
    // No valid state is longer than the board's block with the disk system's list of every disk
    // byte and room to spare, so a huge file is refused without being read whole.
    constexpr size_t kBoardBlockRoom = 64 * 1024;
    const size_t limit = kStateFixedSize + boardStateSize() + kBoardBlockRoom + 4 +
                         5 * static_cast<size_t>(mem.diskWriteMapSize);
    std::vector<uint8_t> image;
    bool truncated = false;
    errno = 0;
    if (!readFileLimited(path, limit, image, &truncated)) {
        setReason(why, fileErrorText(errno, "the file could not be read"));
        return false;
    }
    if (truncated) {
        setReason(why, "not a save state of this game");
        return false;
    }
    return loadStateFromBytes(image.data(), image.size(), why);
}

}  // namespace kaplor
