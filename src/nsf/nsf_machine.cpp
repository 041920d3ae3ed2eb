// The NSF player's machine.
//
// CPU address space while a tune plays (every window shows the 64 KB RAM block at its own address):
//
//   page  range        read                             write
//   0-1   $0000-$1FFF  internal RAM, repeats every 2 KB  internal RAM (address & $7FF)
//   2-3   $2000-$3FFF  RAM (no PPU)                     RAM
//   4     $4000-$4FFF  I/O; $4800-$4FFF Namco 106 data   sound registers; $4800-$4FFF Namco 106 data
//   5     $5000-$5FFF  RAM                              $5FF8-$5FFF bank switches, else nothing
//   6-7   $6000-$7FFF  RAM                              RAM
//   8-15  $8000-$FFFF  RAM (the tune)                   VRC6 $9000-$9003, $A000-$A002, $B000-$B002,
//                                                       Namco 106 address $F800-$FFFF, else nothing
//
// The tune's code can therefore never overwrite itself, and sound registers of both expansion
// chips are there whatever the header says.
#include <algorithm>
#include <cstring>

#include "boards/mapper.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "nsf/nsf_machine.h"
#include "sound/expansion.h"
#include "sound/sound.h"

namespace kaplor {

namespace {

NsfTune tune;
bool ownsMachine = false;  // the CPU block and sprite RAM are the player's

constexpr uint16_t kBankRegisters = 0x5FF8;

uint8_t nsfExpansionRead(uint16_t address) {
    if (address >= 0x4800) return n106ReadData();
    return mem.cpu[address];
}

void installMemoryMap() {
    installDefaultHandlers();
    cpuMap.readHandler[2] = readThroughWindow;
    cpuMap.writeHandler[2] = writePlain;
    cpuMap.writeHandler[5] = nsfRegisterWrite;
    for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = nsfRegisterWrite;
    hooks = MapperHooks{};
    hooks.onExpansionWrite = nsfRegisterWrite;
    hooks.onExpansionRead = nsfExpansionRead;
    for (int w = 0; w < 8; ++w) {
        state.prgOffset[w] = w * kCpuWindowSize;
        state.prgFromRom[w] = 0;
        cpuMap.window[w] = mem.cpu + w * kCpuWindowSize;
    }
}

uint32_t initInstructionLimit = kNsfInitInstructionLimit;
uint32_t playInstructionLimit = kNsfPlayInstructionLimit;

void copyLoadPage() {
    // Without bank switching the buffer goes to the load address's page as one piece; whatever
    // would run past $FFFF stays out of the machine. A tune without data has no buffer at all.
    const uint32_t base = tune.header.loadAddress & 0xF000u;
    const size_t count = std::min<size_t>(tune.prg.size(), kNsfMachineSize - base);
    if (count > 0) std::memcpy(mem.cpu + base, tune.prg.data(), count);
}

void setRegisters(uint8_t a, uint16_t pc) {
    cpu.A = a;
    cpu.X = 0;
    cpu.Y = 0;
    cpu.P = 0x22;
    cpu.S = 0xFF;
    cpu.PC = pc;
}

}  // namespace

NsfTune& nsfTuneRecord() { return tune; }
const NsfTune& nsfTune() { return tune; }

void nsfAllocateMachine() {
    nsfFreeMachine();
    mem.cpu = new uint8_t[kNsfMachineSize]();
    mem.cpuSize = kNsfMachineSize;
    mem.spriteRam = new uint8_t[kSpriteRamSize]();
    ownsMachine = true;
}

void nsfFreeMachine() {
    // The loader allocates video memory with every game and the player never does: with video
    // memory present (or no CPU block at all) a game has been loaded over the tune, the loader
    // has freed the player's blocks already and the ones in place are the game's.
    if (ownsMachine && mem.cpu && !mem.ppu) {
        delete[] mem.cpu;
        mem.cpu = nullptr;
        mem.cpuSize = 0;
        delete[] mem.spriteRam;
        mem.spriteRam = nullptr;
        for (uint8_t*& w : cpuMap.window) w = nullptr;
        hooks = MapperHooks{};
        installDefaultHandlers();
    }
    ownsMachine = false;
}

void nsfCopyBank(int slot, uint32_t bank) {
    uint8_t* dst = mem.cpu + 0x8000 + static_cast<uint32_t>(slot) * kNsfPageSize;
    const size_t from = static_cast<size_t>(bank) * kNsfPageSize;
    if (from + kNsfPageSize <= tune.prg.size()) std::memcpy(dst, tune.prg.data() + from, kNsfPageSize);
    else std::memset(dst, 0, kNsfPageSize);
}

void nsfRegisterWrite(uint16_t address, uint8_t value) {
    if (address >= kBankRegisters && address <= kBankRegisters + 7) {
        nsfCopyBank(address - kBankRegisters, value);
        return;
    }
    switch (address) {
    case 0x9000: case 0x9001: case 0x9002: case 0x9003: vrc6Write(address - 0x9000, value); return;
    case 0xA000: case 0xA001: case 0xA002: vrc6Write(4 + address - 0xA000, value); return;
    case 0xB000: case 0xB001: case 0xB002: vrc6Write(7 + address - 0xB000, value); return;
    default: break;
    }
    if (address >= 0x4800 && address <= 0x4FFF) {
        n106WriteData(value);
        n106ReadData();  // the data port steps its auto-increment after a write as after a read
    } else if (address >= 0xF800) {
        n106WriteAddress(value);
    }
}

void nsfBuildAndInitSong(int n) {
    std::memset(mem.cpu, 0, kNsfMachineSize);
    if (tune.header.banked()) {
        for (int i = 0; i < 8; ++i) nsfCopyBank(i, tune.header.banks[i]);
    } else {
        copyLoadPage();
    }
    setRegisters(static_cast<uint8_t>(n - 1), tune.header.initAddress);
    installMemoryMap();
    // soundReset keeps the Namco RAM (a game's battery contents); a tune starts on a clean chip.
    n106PowerOn();
    n106SetChannelCount(4);
    cpuMap.writeHandler[4](0x4015, 0x1F);
    if (!cpuRunSubroutine(initInstructionLimit)) tune.initRunaways.fetch_add(1);
}

void nsfSetInstructionLimits(uint32_t init, uint32_t play) {
    initInstructionLimit = init;
    playInstructionLimit = play;
}

void nsfCallPlay() {
    setRegisters(0, tune.header.playAddress);
    if (!cpuRunSubroutine(playInstructionLimit)) tune.playRunaways.fetch_add(1);
    tune.playCalls.fetch_add(1);
}

}  // namespace kaplor
