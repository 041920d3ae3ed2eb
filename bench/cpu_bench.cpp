// Interpreter speed: emulated CPU cycles per second of cpuRun on a game-like instruction mix, run
// one scanline budget (114 cycles) at a time as the frame scheduler does.
//
// The machine is set up by hand: a 32 KB CPU memory block, 32 KB of PRG ROM in windows 4-7 and the
// default bus handlers, so data accesses pay for the same handler calls as in a game.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/machine.h"
#include "cpu/cpu.h"

using namespace kaplor;

namespace {

// $C000: a main loop that walks a 64-byte table in RAM, mixes zero-page arithmetic, calls a
// subroutine that looks a value up in ROM, and follows a pointer in zero page.
const uint8_t kProgram[] = {
    0xA2, 0x00,        // C000 LDX #$00
    0xBD, 0x00, 0x03,  // C002 loop: LDA $0300,X
    0x18,              //      CLC
    0x69, 0x03,        //      ADC #$03
    0x9D, 0x00, 0x03,  //      STA $0300,X
    0xA5, 0x10,        //      LDA $10
    0x45, 0x11,        //      EOR $11
    0x85, 0x12,        //      STA $12
    0xE6, 0x13,        //      INC $13
    0x20, 0x40, 0xC0,  //      JSR $C040
    0xE8,              //      INX
    0xE0, 0x40,        //      CPX #$40
    0xD0, 0xE7,        //      BNE loop
    0xB1, 0x20,        //      LDA ($20),Y
    0xC8,              //      INY
    0x91, 0x22,        //      STA ($22),Y
    0x06, 0x15,        //      ASL $15
    0x2A,              //      ROL A
    0x48,              //      PHA
    0x68,              //      PLA
    0x4C, 0x00, 0xC0,  //      JMP $C000
};
const uint8_t kSubroutine[] = {
    0xA4, 0x14,        // C040 LDY $14
    0xB9, 0x00, 0xC1,  //      LDA $C100,Y
    0x29, 0x0F,        //      AND #$0F
    0xA8,              //      TAY
    0x88,              //      DEY
    0x10, 0x02,        //      BPL skip
    0xA0, 0x05,        //      LDY #$05
    0x84, 0x14,        // skip: STY $14
    0x60,              //      RTS
};

struct BenchMachine {
    std::vector<uint8_t> cpuBlock = std::vector<uint8_t>(0x8000, 0);
    std::vector<uint8_t> prg = std::vector<uint8_t>(0x8000, 0);
    std::vector<uint8_t> sprites = std::vector<uint8_t>(256, 0);

    BenchMachine() {
        std::memcpy(&prg[0x4000], kProgram, sizeof kProgram);
        std::memcpy(&prg[0x4040], kSubroutine, sizeof kSubroutine);
        for (int i = 0; i < 256; ++i) prg[0x4100 + i] = static_cast<uint8_t>(i * 7);
        cpuBlock[0x20] = 0x00;
        cpuBlock[0x21] = 0x04;  // ($20) -> $0400
        cpuBlock[0x22] = 0x00;
        cpuBlock[0x23] = 0x05;  // ($22) -> $0500
        mem.cpu = cpuBlock.data();
        mem.cpuSize = 0x8000;
        mem.prgRom = prg.data();
        mem.prgSize = 0x8000;
        mem.spriteRam = sprites.data();
        for (int w = 0; w < 8; ++w) {
            state.prgFromRom[w] = w >= 4;
            state.prgOffset[w] = w >= 4 ? (w - 4) * 0x2000 : w * 0x2000;
            cpuMap.window[w] = (w >= 4 ? mem.prgRom : mem.cpu) + state.prgOffset[w];
        }
        installDefaultHandlers();
        for (int p = 8; p < 16; ++p) cpuMap.writeHandler[p] = writeNothing;
        cpu = CpuRegisters{0, 0xFF, 0, 0, 0x24, 0xC000};
        cpuStopRequest = 0;
    }
    ~BenchMachine() { mem = MemoryBlocks{}; }
};

void BM_CpuRunGameMix(benchmark::State& st) {
    BenchMachine machine;
    int64_t cycles = 0;
    int32_t carry = 0;
    for (auto _ : st) {
        // One frame of 262 lines; the overshoot of a line is taken from the next, as the scheduler does.
        for (int line = 0; line < 262; ++line) {
            const int32_t budget = 114 + carry;
            carry = cpuRun(budget);
            cycles += budget - carry;
        }
        benchmark::DoNotOptimize(cpu.A);
    }
    st.counters["cycles/s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    st.counters["frames/s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CpuRunGameMix);

// A subroutine run to completion, as the NSF player calls its play routine.
void BM_CpuRunSubroutine(benchmark::State& st) {
    BenchMachine machine;
    // $C060: LDX #$00; loop: JSR $C040; INX; BNE loop; RTS  (256 calls of the subroutine)
    const uint8_t driver[] = {0xA2, 0x00, 0x20, 0x40, 0xC0, 0xE8, 0xD0, 0xFA, 0x60};
    std::memcpy(&machine.prg[0x4060], driver, sizeof driver);
    for (auto _ : st) {
        cpu.PC = 0xC060;
        cpu.S = 0xFF;
        benchmark::DoNotOptimize(cpuRunSubroutine());
    }
    st.counters["routines/s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CpuRunSubroutine);

}  // namespace
