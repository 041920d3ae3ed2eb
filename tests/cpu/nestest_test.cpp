// Conformance over the classic nestest program: started at $C000 with P = $24 and S = $FD, the
// registers before every instruction of the documented-opcode part of its log must match ours.
//
// The log was recorded on real hardware timing and behaviour. This machine differs on purpose in a
// few places; after exactly those instructions the test accepts a difference in the registers the
// difference can reach, resynchronises from the log and goes on:
//   - ADC and SBC with D set (decimal arithmetic; the console's CPU has none),
//   - PLA of a byte that PHP pushed (PHP pushes P as held, the hardware forces bits 4 and 5 on),
//   - PLP and RTI (P bit 4 is taken from the stack and bit 5 forced on),
//   - JMP ($xxFF) (the high byte comes from the next page, not the start of the same page),
//   - (zp,X) and (zp),Y with the pointer at $FF (its high byte comes from $0100, not $0000); a
//     store through such a pointer lands elsewhere, so the test undoes it and stores where the
//     log says the console stored.
// Any other difference fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/rom_image.h"
#include "cpu/cpu.h"
#include "runner/image_probe.h"
#include "settings/doderid.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

struct LogLine {
    int number;
    uint16_t pc;
    uint8_t opcode;
    uint8_t operand[2];
    bool undocumented;
    uint8_t a, x, y, p, s;
    int effective;  // the data address the log shows for an indirect access ("@ 80 = 0200"), or -1
};

bool parseLine(const std::string& text, int number, LogLine& out) {
    unsigned pc, op, a, x, y, p, s;
    if (text.size() < 20 || std::sscanf(text.c_str(), "%4x %2x", &pc, &op) != 2) return false;
    const size_t regs = text.find("A:");
    if (regs == std::string::npos ||
        std::sscanf(text.c_str() + regs, "A:%2x X:%2x Y:%2x P:%2x SP:%2x", &a, &x, &y, &p, &s) != 5)
        return false;
    unsigned b1 = 0, b2 = 0;
    std::sscanf(text.c_str() + 9, "%2x", &b1);
    std::sscanf(text.c_str() + 12, "%2x", &b2);
    out = {number,
           static_cast<uint16_t>(pc),
           static_cast<uint8_t>(op),
           {static_cast<uint8_t>(b1), static_cast<uint8_t>(b2)},
           text[15] == '*',
           static_cast<uint8_t>(a),
           static_cast<uint8_t>(x),
           static_cast<uint8_t>(y),
           static_cast<uint8_t>(p),
           static_cast<uint8_t>(s),
           -1};
    // "($80,X) @ 80 = 0200 = 5A": the address follows the first "= "; "($FF),Y = 0146 @ 0245 = 12":
    // it follows the "@ ".
    const size_t at = text.find(" @ ");
    unsigned ea = 0;
    if (at != std::string::npos && at < regs) {
        const size_t eq = text.find("= ", at);
        const size_t from = (out.opcode & 0x1F) == 0x11 ? at + 3 : (eq == std::string::npos ? regs : eq + 2);
        if (from < regs && std::sscanf(text.c_str() + from, "%4x", &ea) == 1) out.effective = static_cast<int>(ea);
    }
    return true;
}

// Fields of the register set, as bits of a difference mask.
enum : unsigned { kPc = 1, kA = 2, kX = 4, kY = 8, kP = 16, kS = 32 };

unsigned differences(const LogLine& l) {
    unsigned d = 0;
    if (cpu.PC != l.pc) d |= kPc;
    if (cpu.A != l.a) d |= kA;
    if (cpu.X != l.x) d |= kX;
    if (cpu.Y != l.y) d |= kY;
    if (cpu.P != l.p) d |= kP;
    if (cpu.S != l.s) d |= kS;
    return d;
}

std::string describe(const LogLine& l) {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "log line %d: want %04X A:%02X X:%02X Y:%02X P:%02X SP:%02X, have %04X A:%02X X:%02X Y:%02X "
                  "P:%02X SP:%02X",
                  l.number, l.pc, l.a, l.x, l.y, l.p, l.s, cpu.PC, cpu.A, cpu.X, cpu.Y, cpu.P, cpu.S);
    return buf;
}

// The zero-page pointer an indirect instruction uses, or -1 for other instructions.
int indirectPointer(uint8_t op, uint8_t operand, uint8_t x) {
    if ((op & 0x1F) == 0x01) return (operand + x) & 0xFF;  // (zp,X)
    if ((op & 0x1F) == 0x11) return operand;                // (zp),Y
    return -1;
}

bool isAdcOrSbc(uint8_t op) {
    switch (op) {
        case 0x69: case 0x65: case 0x75: case 0x6D: case 0x7D: case 0x79: case 0x61: case 0x71:
        case 0xE9: case 0xE5: case 0xF5: case 0xED: case 0xFD: case 0xF9: case 0xE1: case 0xF1:
            return true;
        default:
            return false;
    }
}

TEST(Nestest, DocumentedOpcodesFollowTheLog) {
    const std::string romPath = testRom("cpu/nestest.nes");
    const std::string logPath = testRom("cpu/nestest.log");
    if (romPath.empty() || logPath.empty()) GTEST_SKIP() << "nestest.nes or nestest.log not present";

    std::vector<LogLine> log;
    {
        std::ifstream in(logPath);
        std::string text;
        int number = 0;
        while (std::getline(in, text)) {
            ++number;
            LogLine l;
            ASSERT_TRUE(parseLine(text, number, l)) << "unreadable log line " << number;
            if (l.undocumented) {
                log.push_back(l);  // its registers are the state after the last documented opcode
                break;
            }
            log.push_back(l);
        }
    }
    ASSERT_GT(log.size(), 1000u);
    ASSERT_TRUE(log.back().undocumented) << "no undocumented opcode in the log";

    unloadTestImage();
    DODERID emu;
    emu.saveDir = tempDir();
    ASSERT_TRUE(loadRom(emu, romPath)) << lastLoadError();
    resetMachine();
    cpu.PC = 0xC000;
    cpu.P = 0x24;
    cpu.S = 0xFD;
    cpuStopRequest = 0;

    bool pushedByPhp[256] = {};  // stack slots whose byte our PHP wrote
    std::map<std::string, int> resyncs;
    std::vector<std::string> resyncLines;
    int compared = 0;

    ASSERT_EQ(differences(log[0]), 0u) << describe(log[0]);
    for (size_t i = 1; i < log.size(); ++i) {
        const LogLine& prev = log[i - 1];
        const LogLine& want = log[i];
        const uint8_t op = prev.opcode;
        const uint8_t sBefore = cpu.S;
        const int pointer = indirectPointer(op, prev.operand[0], cpu.X);
        if (op == 0x08) pushedByPhp[sBefore] = true;
        if (op == 0x48) pushedByPhp[sBefore] = false;
        if (op == 0x20) pushedByPhp[sBefore] = pushedByPhp[static_cast<uint8_t>(sBefore - 1)] = false;
        const bool strayStore = pointer == 0xFF && (op == 0x81 || op == 0x91);
        std::vector<uint8_t> before;
        int consoleAddress = -1;  // the console wraps the pointer's high byte to $00
        if (strayStore) {
            before.assign(mem.cpu, mem.cpu + mem.cpuSize);
            consoleAddress = (mem.cpu[0xFF] | (mem.cpu[0x00] << 8)) + (op == 0x91 ? cpu.Y : 0);
            consoleAddress &= 0xFFFF;
        }
        cpuStopRequest = 0;
        cpuRun(0);
        ++compared;
        if (strayStore) {
            ASSERT_EQ(prev.effective, consoleAddress) << "log line " << prev.number;
            std::copy(before.begin(), before.end(), mem.cpu);
            cpuMap.writeHandler[prev.effective >> 12](static_cast<uint16_t>(prev.effective), cpu.A);
            ++resyncs["store through pointer $FF"];
            resyncLines.push_back("store through pointer $FF at log line " + std::to_string(prev.number));
        }

        const unsigned d = differences(want);
        if (d == 0) continue;
        // Which deliberate difference may show after this instruction, and where.
        const char* rule = nullptr;
        unsigned allowed = 0;
        if (isAdcOrSbc(op) && (prev.p & 0x08)) {
            rule = "decimal ADC/SBC";
            allowed = kA | kP;
        } else if (op == 0x68 && pushedByPhp[static_cast<uint8_t>(sBefore + 1)]) {
            rule = "PLA of a byte pushed by PHP";
            allowed = kA | kP;
        } else if ((op == 0x28 || op == 0x40) && (d & ~kP) == 0 && ((cpu.P ^ want.p) & ~0x30) == 0) {
            rule = op == 0x28 ? "PLP bits 4-5" : "RTI bits 4-5";
            allowed = kP;
        } else if (op == 0x6C && prev.operand[0] == 0xFF) {
            rule = "JMP ($xxFF)";
            allowed = kPc;
        } else if (pointer == 0xFF) {
            rule = "(zp,X)/(zp),Y pointer at $FF";
            allowed = kA | kP;
        }
        ASSERT_TRUE(rule != nullptr && (d & ~allowed) == 0)
            << describe(want) << " after opcode $" << std::hex << int(op) << " at $" << prev.pc;
        ++resyncs[rule];
        resyncLines.push_back(std::string(rule) + " at log line " + std::to_string(prev.number));
        cpu = CpuRegisters{want.a, want.s, want.x, want.y, want.p, want.pc};
    }

    std::ostringstream summary;
    summary << "compared " << compared << " instructions (log lines 2-" << log.back().number << "); resyncs:";
    for (const auto& [rule, n] : resyncs) summary << " " << rule << " x" << n << ";";
    if (resyncs.empty()) summary << " none";
    std::printf("[ nestest  ] %s\n", summary.str().c_str());
    for (const std::string& s : resyncLines) std::printf("[ nestest  ]   %s\n", s.c_str());
    RecordProperty("summary", summary.str());
    unloadRom(emu);
}

}  // namespace
