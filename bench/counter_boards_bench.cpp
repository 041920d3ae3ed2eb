// What a board with a scanline counter costs: the same program run frame by frame (262 line
// slices of 114 cycles plus the board's line slots, as the frame scheduler runs them) in an MMC3
// image and in an NROM image. The program switches a PRG bank about ten times a frame and the
// counter interrupts it about ten times a frame; on NROM those writes go nowhere and no interrupt
// comes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boards/mapper.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "runner/image_probe.h"
#include "settings/doderid.h"

using namespace kaplor;

namespace {

// $C000 reset: rendering on, counter latch 20, counter enabled, then the main loop.
const uint8_t kProgram[] = {
    0x78,              // C000 SEI
    0xA9, 0x18,        //      LDA #$18
    0x8D, 0x01, 0x20,  //      STA $2001
    0xA9, 0x14,        //      LDA #20
    0x8D, 0x01, 0xC0,  //      STA $C001
    0x8D, 0x01, 0xE0,  //      STA $E001
    0x58,              //      CLI
    0xA9, 0x06,        // C00F outer: LDA #$06
    0x8D, 0x00, 0x80,  //      STA $8000
    0xA5, 0x13,        //      LDA $13
    0x29, 0x07,        //      AND #$07
    0x8D, 0x01, 0x80,  //      STA $8001   (R6: 8 KB at $8000, about ten times a frame)
    0xA2, 0x00,        //      LDX #$00
    0xBD, 0x00, 0x03,  // C01D loop: LDA $0300,X
    0x18,              //      CLC
    0x69, 0x03,        //      ADC #$03
    0x9D, 0x00, 0x03,  //      STA $0300,X
    0xA5, 0x10,        //      LDA $10
    0x45, 0x11,        //      EOR $11
    0x85, 0x12,        //      STA $12
    0xE6, 0x13,        //      INC $13
    0xAD, 0x00, 0x80,  //      LDA $8000   (read through the switched window)
    0xE8,              //      INX
    0xE0, 0x40,        //      CPX #$40
    0xD0, 0xE7,        //      BNE loop
    0x4C, 0x0F, 0xC0,  //      JMP outer
};
// $C080 IRQ: acknowledge and rearm.
const uint8_t kIrqHandler[] = {
    0x48,              // PHA
    0x8D, 0x00, 0xE0,  // STA $E000
    0x8D, 0x01, 0xE0,  // STA $E001
    0x68,              // PLA
    0x40,              // RTI
};

std::string writeImage(int mapper) {
    std::vector<uint8_t> file = {'N', 'E', 'S', 0x1A, 4, 1, static_cast<uint8_t>((mapper & 0x0F) << 4), 0,
                                 0,   0,   0,   0,    0, 0, 0, 0};
    std::vector<uint8_t> prg(4 * 0x4000, 0xEA);
    const size_t last = prg.size() - 0x4000;  // $C000
    std::copy(std::begin(kProgram), std::end(kProgram), prg.begin() + static_cast<long>(last));
    std::copy(std::begin(kIrqHandler), std::end(kIrqHandler), prg.begin() + static_cast<long>(last + 0x80));
    prg[last + 0x3FFC] = 0x00;  // reset $C000
    prg[last + 0x3FFD] = 0xC0;
    prg[last + 0x3FFE] = 0x80;  // IRQ $C080
    prg[last + 0x3FFF] = 0xC0;
    prg[last + 0x3FFA] = 0x80;  // NMI (unused)
    prg[last + 0x3FFB] = 0xC0;
    file.insert(file.end(), prg.begin(), prg.end());
    file.insert(file.end(), 0x2000, 0);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kaplor-bench-" + std::to_string(mapper) + ".nes")).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                               static_cast<std::streamsize>(file.size()));
    return path;
}

// One frame as the frame scheduler steps it (without the picture, which both images share).
int runFrame(int32_t& carry) {
    int irqs = 0;
    for (int line = 0; line < 262; ++line) {
        carry += state.cyclesPerLine;
        carry = cpuRun(carry);
        int req = 0;
        if (line < 240 && hooks.onVisibleLine && hooks.onVisibleLine(line)) req = 1;
        if (line == 240 && hooks.onVblankStart) hooks.onVblankStart();
        state.scanline = line + 1 == 262 ? 0 : line + 1;
        if (hooks.onLineEnd && hooks.onLineEnd()) req = 1;
        if (req) {
            cpuInterrupt(kIrq);
            carry -= 6;
            ++irqs;
        }
    }
    return irqs;
}

void BM_BoardFrames(benchmark::State& st) {
    const int mapper = static_cast<int>(st.range(0));
    const std::string path = writeImage(mapper);
    // Only the machine runs here (no runner): the image is loaded and reset directly.
    DODERID emu;
    if (!loadRom(emu, path)) {
        st.SkipWithError("image did not load");
        return;
    }
    resetMachine();
    int32_t carry = 0;
    int64_t irqs = 0;
    for (auto _ : st) irqs += runFrame(carry);
    st.counters["frames/s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    st.counters["irqs/frame"] = static_cast<double>(irqs) / static_cast<double>(st.iterations());
    unloadRom(emu);
    std::remove(path.c_str());
}
BENCHMARK(BM_BoardFrames)->ArgName("mapper")->Arg(0)->Arg(4);

}  // namespace
