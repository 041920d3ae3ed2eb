// The hardware test programs of ../shared/testroms on the accurate machine, one case per program.
//
// How a program reports (see each suite's readme):
//   status  $6000 = $80 while running, $81 when it wants the reset button (pressed a few frames
//           later), else the result code (0 = passed); $DE $B0 $61 at $6001-$6003 mark the report
//           valid and a text follows at $6004.
//   screen  the older suites: "PASSED" or "FAILED" on the first nametable; a failure's code is
//           at $00F8 (n >= 2 = failure n of the readme's list).
//   log     nestest started at $C000: registers and cycle count compared with nestest.log
//           instruction by instruction.
// Every case skips when the shared folder is absent. The table printed at the end of the run
// lists each program with its result.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "accurate/accurate.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "core/pad_port.h"
#include "runner/runner.h"

namespace kaplor {
namespace {

enum class Report { status, screen, log };

struct Program {
    const char* path;  // under ../shared/testroms
    Report report;
    int frameLimit;
    uint8_t padAtStart = 0;  // pad 1 buttons held from power-on (bit 1 = B)
    bool mmc3RevisionA = false;
};

const Program kPrograms[] = {
    {"cpu/nestest.nes", Report::log, 0},
    {"cpu/instr_test_singles/01-basics.nes", Report::status, 1200},
    {"cpu/instr_test_singles/02-implied.nes", Report::status, 1200},
    {"cpu/instr_test_singles/03-immediate.nes", Report::status, 1200},
    {"cpu/instr_test_singles/04-zero_page.nes", Report::status, 1200},
    {"cpu/instr_test_singles/05-zp_xy.nes", Report::status, 1200},
    {"cpu/instr_test_singles/06-absolute.nes", Report::status, 1200},
    {"cpu/instr_test_singles/07-abs_xy.nes", Report::status, 1200},
    {"cpu/instr_test_singles/08-ind_x.nes", Report::status, 1200},
    {"cpu/instr_test_singles/09-ind_y.nes", Report::status, 1200},
    {"cpu/instr_test_singles/10-branches.nes", Report::status, 1200},
    {"cpu/instr_test_singles/11-stack.nes", Report::status, 1200},
    {"cpu/instr_test_singles/12-jmp_jsr.nes", Report::status, 1200},
    {"cpu/instr_test_singles/13-rts.nes", Report::status, 1200},
    {"cpu/instr_test_singles/14-rti.nes", Report::status, 1200},
    {"cpu/instr_test_singles/15-brk.nes", Report::status, 1200},
    {"cpu/instr_test_singles/16-special.nes", Report::status, 1200},
    {"mappers/1-clocking.nes", Report::status, 600},
    {"mappers/2-details.nes", Report::status, 600},
    {"mappers/3-A12_clocking.nes", Report::status, 600},
    {"mappers/4-scanline_timing.nes", Report::status, 600},
    {"mappers/5-MMC3.nes", Report::status, 600},
    // The older revision's counter: the program is written for that chip.
    {"mappers/6-MMC3_alt.nes", Report::status, 600, 0, true},
    {"accuracy/cpu_timing_test6/cpu_timing_test.nes", Report::screen, 1500, 0x02},
    {"accuracy/branch_timing_tests/1.Branch_Basics.nes", Report::screen, 600},
    {"accuracy/branch_timing_tests/2.Backward_Branch.nes", Report::screen, 600},
    {"accuracy/branch_timing_tests/3.Forward_Branch.nes", Report::screen, 600},
    {"accuracy/cpu_interrupts_v2/1-cli_latency.nes", Report::status, 900},
    {"accuracy/cpu_interrupts_v2/2-nmi_and_brk.nes", Report::status, 900},
    {"accuracy/cpu_interrupts_v2/3-nmi_and_irq.nes", Report::status, 900},
    {"accuracy/cpu_interrupts_v2/4-irq_and_dma.nes", Report::status, 900},
    {"accuracy/cpu_interrupts_v2/5-branch_delays_irq.nes", Report::status, 900},
    {"accuracy/ppu_vbl_nmi/01-vbl_basics.nes", Report::status, 900},
    {"accuracy/ppu_vbl_nmi/02-vbl_set_time.nes", Report::status, 900},
    {"accuracy/ppu_vbl_nmi/03-vbl_clear_time.nes", Report::status, 900},
    {"accuracy/ppu_vbl_nmi/04-nmi_control.nes", Report::status, 900},
    {"accuracy/ppu_vbl_nmi/05-nmi_timing.nes", Report::status, 900},
    {"accuracy/ppu_vbl_nmi/06-suppression.nes", Report::status, 900},
    {"accuracy/ppu_vbl_nmi/07-nmi_on_timing.nes", Report::status, 900},
    {"accuracy/ppu_vbl_nmi/08-nmi_off_timing.nes", Report::status, 900},
    {"accuracy/ppu_vbl_nmi/09-even_odd_frames.nes", Report::status, 900},
    {"accuracy/ppu_vbl_nmi/10-even_odd_timing.nes", Report::status, 900},
    {"accuracy/sprite_hit_tests_2005.10.05/01.basics.nes", Report::screen, 600},
    {"accuracy/sprite_hit_tests_2005.10.05/02.alignment.nes", Report::screen, 600},
    {"accuracy/sprite_hit_tests_2005.10.05/03.corners.nes", Report::screen, 600},
    {"accuracy/sprite_hit_tests_2005.10.05/04.flip.nes", Report::screen, 600},
    {"accuracy/sprite_hit_tests_2005.10.05/05.left_clip.nes", Report::screen, 600},
    {"accuracy/sprite_hit_tests_2005.10.05/06.right_edge.nes", Report::screen, 600},
    {"accuracy/sprite_hit_tests_2005.10.05/07.screen_bottom.nes", Report::screen, 600},
    {"accuracy/sprite_hit_tests_2005.10.05/08.double_height.nes", Report::screen, 600},
    {"accuracy/sprite_hit_tests_2005.10.05/09.timing_basics.nes", Report::screen, 600},
    {"accuracy/sprite_hit_tests_2005.10.05/10.timing_order.nes", Report::screen, 600},
    {"accuracy/sprite_hit_tests_2005.10.05/11.edge_timing.nes", Report::screen, 600},
    {"accuracy/sprite_overflow_tests/1.Basics.nes", Report::screen, 600},
    {"accuracy/sprite_overflow_tests/2.Details.nes", Report::screen, 600},
    {"accuracy/sprite_overflow_tests/3.Timing.nes", Report::screen, 600},
    {"accuracy/sprite_overflow_tests/4.Obscure.nes", Report::screen, 600},
    {"accuracy/sprite_overflow_tests/5.Emulator.nes", Report::screen, 600},
    {"accuracy/apu_test/1-len_ctr.nes", Report::status, 900},
    {"accuracy/apu_test/2-len_table.nes", Report::status, 900},
    {"accuracy/apu_test/3-irq_flag.nes", Report::status, 900},
    {"accuracy/apu_test/4-jitter.nes", Report::status, 900},
    {"accuracy/apu_test/5-len_timing.nes", Report::status, 900},
    {"accuracy/apu_test/6-irq_flag_timing.nes", Report::status, 900},
    {"accuracy/apu_test/7-dmc_basics.nes", Report::status, 900},
    {"accuracy/apu_test/8-dmc_rates.nes", Report::status, 900},
};

std::filesystem::path testRoms() { return std::filesystem::path(KAPLOR_TESTROMS_DIR); }

// The results of this run, printed as one table when the program ends.
struct ResultTable {
    std::map<std::string, std::string> rows;
    ~ResultTable() {
        if (rows.empty()) return;
        std::printf("\n%-56s %s\n", "program (accurate machine)", "result");
        for (const auto& [name, result] : rows) std::printf("%-56s %s\n", name.c_str(), result.c_str());
    }
};
ResultTable results;

// Text of the first nametable as ASCII, row by row (the older suites print with ASCII tiles).
std::string screenText() {
    std::string text;
    for (int i = 0; i < 960; ++i) {
        const uint8_t b = ppuMap.nametable[0][i];
        text += (b >= 32 && b < 127) ? static_cast<char>(b) : ' ';
        if (i % 32 == 31) text += '\n';
    }
    return text;
}

std::string statusText() {
    std::string text;
    for (uint16_t a = 0x6004; a < 0x7000; ++a) {
        const uint8_t c = cpuRead(a);
        if (!c) break;
        text += static_cast<char>(c);
    }
    return text;
}

bool signaturePresent() { return cpuRead(0x6001) == 0xDE && cpuRead(0x6002) == 0xB0 && cpuRead(0x6003) == 0x61; }

// Runs a $6000 reporter: returns "passed" or the failure with the program's text.
std::string runStatusProgram(Runner& runner, const Program& p, const PadInput& pads) {
    int resetAt = -1;
    for (int frame = 0; frame < p.frameLimit; ++frame) {
        runner.runFrame(pads);
        if (!signaturePresent()) continue;
        const uint8_t status = cpuRead(0x6000);
        if (status == 0x81 && resetAt < 0) resetAt = frame + 10;  // the reset, pressed 160 ms later
        if (resetAt >= 0 && frame == resetAt) {
            runner.perform(kActionReset);
            resetAt = -1;
        }
        if (status < 0x80) {
            if (status == 0) return "passed";
            char code[32];
            std::snprintf(code, sizeof code, "failed #%d: ", status);
            std::string text = statusText();
            for (char& c : text)
                if (c == '\n') c = ' ';
            return code + text;
        }
    }
    return "no result within " + std::to_string(p.frameLimit) + " frames (status $" +
           std::to_string(cpuRead(0x6000)) + ")";
}

std::string runScreenProgram(Runner& runner, const Program& p, const PadInput& pads) {
    for (int frame = 0; frame < p.frameLimit; ++frame) {
        runner.runFrame(pads);
        if (frame % 10 != 9) continue;
        const std::string text = screenText();
        if (text.find("PASSED") != std::string::npos) return "passed";
        if (text.find("FAIL") != std::string::npos)
            return "failed #" + std::to_string(mem.cpu[0xF8]) + " (code at $00F8)";
    }
    return "no result within " + std::to_string(p.frameLimit) + " frames";
}

std::string runLogProgram() {
    std::ifstream log(testRoms() / "cpu/nestest.log");
    if (!log) return "nestest.log missing";
    cpu.PC = 0xC000;
    cpu.P = 0x24;
    cpu.S = 0xFD;
    const std::regex fields("A:([0-9A-F]{2}) X:([0-9A-F]{2}) Y:([0-9A-F]{2}) P:([0-9A-F]{2}) SP:([0-9A-F]{2}).*CYC:(\\d+)");
    std::string line;
    int n = 0;
    while (std::getline(log, line)) {
        std::smatch m;
        if (line.size() < 4 || !std::regex_search(line, m, fields)) continue;
        char got[96];
        std::snprintf(got, sizeof got, "%04X A:%02X X:%02X Y:%02X P:%02X SP:%02X CYC:%llu", cpu.PC, cpu.A, cpu.X, cpu.Y,
                      cpu.P, cpu.S, static_cast<unsigned long long>(accurateCycles()));
        const std::string want = line.substr(0, 4) + " A:" + m[1].str() + " X:" + m[2].str() + " Y:" + m[3].str() +
                                 " P:" + m[4].str() + " SP:" + m[5].str() + " CYC:" + m[6].str();
        if (want != got) return "instruction " + std::to_string(n) + ": log " + want + ", machine " + got;
        accurateStepInstruction();
        ++n;
    }
    if (mem.cpu[2] != 0 || mem.cpu[3] != 0) return "result codes at $02/$03 not 0";
    return "passed";
}

class TestPrograms : public ::testing::TestWithParam<Program> {};

TEST_P(TestPrograms, PassesOnTheAccurateMachine) {
    const Program& p = GetParam();
    const std::filesystem::path file = testRoms() / p.path;
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "shared test ROMs absent";

    FrontEnd front;
    Runner runner(front);
    RunnerSettings settings;
    settings.machine = MachineChoice::accurate;
    settings.mmc3RevisionA = p.mmc3RevisionA;
    settings.batteryFiles = false;
    settings.cheatFile = false;
    ASSERT_EQ(runner.open(file.string(), settings), "");
    ASSERT_EQ(runner.machine(), MachineChoice::accurate) << runner.log.message;
    PadInput pads;
    pads.pads[0] = p.padAtStart;

    std::string result;
    if (p.report == Report::log) {
        result = runLogProgram();
    } else {
        // Buttons held from power-on, as a readme asks: the pads are polled at the end of each
        // picture, so the first frame gets them put in place directly.
        padButtons[0] = p.padAtStart;
        result = p.report == Report::status ? runStatusProgram(runner, p, pads) : runScreenProgram(runner, p, pads);
    }
    runner.close();
    results.rows[p.path] = result;
    EXPECT_EQ(result, "passed") << p.path;
}

std::string caseName(const ::testing::TestParamInfo<Program>& info) {
    std::string name = info.param.path;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Accurate, TestPrograms, ::testing::ValuesIn(kPrograms), caseName);

}  // namespace
}  // namespace kaplor
