// Single-step interpreter checks on the flat test bus: set registers and memory, run one
// instruction, compare registers, memory and cycles.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cpu/flat_bus.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

using Bytes = std::vector<std::pair<uint16_t, uint8_t>>;

// Serves as both the starting and the expected register set. Fields a case leaves out keep these
// defaults: P $24 is bit 5 plus I, and S is $FD. So an expected output that names only PC also
// demands A, X and Y of zero and an unchanged S.
struct Regs {
    uint8_t A = 0, X = 0, Y = 0, P = 0x24, S = 0xFD;
    uint16_t PC = 0x8000;
};

// One single-instruction case. The code bytes are placed at origin, and execution starts there.
// memIn is poked before the code, and memOut lists the only bytes allowed to differ afterwards.
// cycles is what step() must return.
struct StepCase {
    const char* name;
    uint16_t origin;
    std::vector<uint8_t> code;
    Regs in;
    Bytes memIn;
    Regs out;
    Bytes memOut;
    int cycles;
    // Example: the decimal cases pass $BF, which drops bit 6 (V) from both sides, so N, bit 5, B,
    // D, I, Z and C are still compared.
    uint8_t pMask = 0xFF;  // P bits compared (V after decimal arithmetic is left open)
};

// GoogleTest calls this overload to print a failing parameter, so a failure names the case instead
// of dumping the struct's bytes.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

// Returns a copy of r with PC replaced. The cases use it with the same address as origin.
Regs at(uint16_t pc, Regs r) {
    r.PC = pc;
    return r;
}

// The fields go in declaration order: name, origin, code, in, memIn, out, memOut, cycles, then an
// optional pMask. Designated register initializers must keep the Regs order A, X, Y, P, S, PC.
const StepCase kCases[] = {
    // Addressing and timing: no page-crossing penalty on reads.
    {"LDA abs,X across a page costs 4", 0x8000, {0xBD, 0xFF, 0x12}, {.X = 1}, {{0x1300, 0x80}},
     {.A = 0x80, .X = 1, .P = 0xA4, .PC = 0x8003}, {}, 4},
    {"LDA abs,Y across a page costs 4", 0x8000, {0xB9, 0xFF, 0x12}, {.Y = 1}, {{0x1300, 0x01}},
     {.A = 0x01, .Y = 1, .P = 0x24, .PC = 0x8003}, {}, 4},
    {"LDA (zp),Y across a page costs 5", 0x8000, {0xB1, 0x10}, {.Y = 1}, {{0x10, 0xFF}, {0x11, 0x12}, {0x1300, 0x33}},
     {.A = 0x33, .Y = 1, .P = 0x24, .PC = 0x8002}, {}, 5},
    {"LDA ($FF),Y takes the high byte from $0100", 0x8000, {0xB1, 0xFF}, {},
     {{0xFF, 0x34}, {0x100, 0x12}, {0x00, 0x77}, {0x1234, 0x42}, {0x7734, 0x99}},
     {.A = 0x42, .P = 0x24, .PC = 0x8002}, {}, 5},
    {"LDA ($FE,X) with X=1 takes the high byte from $0100", 0x8000, {0xA1, 0xFE}, {.X = 1},
     {{0xFF, 0x34}, {0x100, 0x12}, {0x00, 0x77}, {0x1234, 0x42}},
     {.A = 0x42, .X = 1, .P = 0x24, .PC = 0x8002}, {}, 6},
    {"(zp,X) index wraps inside zero page", 0x8000, {0xA1, 0xF0}, {.X = 0x20}, {{0x10, 0x00}, {0x11, 0x03}, {0x300, 0x55}},
     {.A = 0x55, .X = 0x20, .P = 0x24, .PC = 0x8002}, {}, 6},
    {"(zp),Y address wraps past $FFFF", 0x8000, {0xB1, 0x10}, {.Y = 0x02}, {{0x10, 0xFF}, {0x11, 0xFF}, {0x0001, 0x66}},
     {.A = 0x66, .Y = 2, .P = 0x24, .PC = 0x8002}, {}, 5},
    {"zp,X wraps inside zero page", 0x8000, {0xB5, 0xF0}, {.X = 0x20}, {{0x10, 0x07}, {0x110, 0x99}},
     {.A = 0x07, .X = 0x20, .P = 0x24, .PC = 0x8002}, {}, 4},
    {"LDX zp,Y wraps inside zero page", 0x8000, {0xB6, 0xF0}, {.Y = 0x20}, {{0x10, 0x00}},
     {.X = 0x00, .Y = 0x20, .P = 0x26, .PC = 0x8002}, {}, 4},
    {"abs,X wraps past $FFFF", 0x8000, {0xBD, 0xFF, 0xFF}, {.X = 2}, {{0x0001, 0x11}},
     {.A = 0x11, .X = 2, .P = 0x24, .PC = 0x8003}, {}, 4},
    {"STA (zp),Y costs 6", 0x8000, {0x91, 0x10}, {.A = 0x5A, .Y = 1}, {{0x10, 0x00}, {0x11, 0x03}},
     {.A = 0x5A, .Y = 1, .P = 0x24, .PC = 0x8002}, {{0x301, 0x5A}}, 6},
    {"STA abs,X costs 5", 0x8000, {0x9D, 0x00, 0x03}, {.A = 0x5A, .X = 4}, {},
     {.A = 0x5A, .X = 4, .P = 0x24, .PC = 0x8003}, {{0x304, 0x5A}}, 5},
    {"JMP ($10FF) takes the high byte from $1100", 0x8000, {0x6C, 0xFF, 0x10}, {},
     {{0x10FF, 0x00}, {0x1100, 0x90}, {0x1000, 0x70}}, {.PC = 0x9000}, {}, 5},
    {"JMP abs costs 3", 0x8000, {0x4C, 0x34, 0x12}, {}, {}, {.PC = 0x1234}, {}, 3},

    // Arithmetic.
    {"ADC binary sets V on signed overflow", 0x8000, {0x69, 0x50}, {.A = 0x50}, {}, {.A = 0xA0, .P = 0xE4, .PC = 0x8002}, {}, 2},
    {"ADC binary carry out", 0x8000, {0x69, 0x01}, {.A = 0xFF, .P = 0x25}, {}, {.A = 0x01, .P = 0x25, .PC = 0x8002}, {}, 2},
    {"SBC binary borrow and V", 0x8000, {0xE9, 0xB0}, {.A = 0x50, .P = 0x25}, {}, {.A = 0xA0, .P = 0xE4, .PC = 0x8002}, {}, 2},
    {"SBC binary without borrow keeps C", 0x8000, {0xE9, 0x10}, {.A = 0x50, .P = 0x25}, {}, {.A = 0x40, .P = 0x25, .PC = 0x8002}, {}, 2},
    {"ADC decimal 09+01 = 10", 0x8000, {0x69, 0x01}, {.A = 0x09, .P = 0x2C}, {}, {.A = 0x10, .P = 0x2C, .PC = 0x8002}, {}, 2, 0xBF},
    {"ADC decimal 99+01 = 00 carry", 0x8000, {0x69, 0x01}, {.A = 0x99, .P = 0x2C}, {}, {.A = 0x00, .P = 0x2F, .PC = 0x8002}, {}, 2, 0xBF},
    {"ADC decimal 58+46+1 = 05 carry", 0x8000, {0x69, 0x46}, {.A = 0x58, .P = 0x2D}, {}, {.A = 0x05, .P = 0x2D, .PC = 0x8002}, {}, 2, 0xBF},
    {"ADC decimal 15+26 = 41", 0x8000, {0x69, 0x26}, {.A = 0x15, .P = 0x2C}, {}, {.A = 0x41, .P = 0x2C, .PC = 0x8002}, {}, 2, 0xBF},
    {"SBC decimal 10-01 = 09", 0x8000, {0xE9, 0x01}, {.A = 0x10, .P = 0x2D}, {}, {.A = 0x09, .P = 0x2D, .PC = 0x8002}, {}, 2, 0xBF},
    {"SBC decimal 00-01 = 99 borrow", 0x8000, {0xE9, 0x01}, {.A = 0x00, .P = 0x2D}, {}, {.A = 0x99, .P = 0xAC, .PC = 0x8002}, {}, 2, 0xBF},
    {"SBC decimal 46-12-1 = 33", 0x8000, {0xE9, 0x12}, {.A = 0x46, .P = 0x2C}, {}, {.A = 0x33, .P = 0x2D, .PC = 0x8002}, {}, 2, 0xBF},
    {"SBC decimal 40-13 = 27", 0x8000, {0xE9, 0x13}, {.A = 0x40, .P = 0x2D}, {}, {.A = 0x27, .P = 0x2D, .PC = 0x8002}, {}, 2, 0xBF},
    {"CMP equal sets Z and C", 0x8000, {0xC9, 0x40}, {.A = 0x40}, {}, {.A = 0x40, .P = 0x27, .PC = 0x8002}, {}, 2},
    {"CMP below clears C, N from the difference", 0x8000, {0xC9, 0x20}, {.A = 0x10, .P = 0x25}, {},
     {.A = 0x10, .P = 0xA4, .PC = 0x8002}, {}, 2},
    {"CPX is unsigned", 0x8000, {0xE0, 0x01}, {.X = 0x80}, {}, {.X = 0x80, .P = 0x25, .PC = 0x8002}, {}, 2},
    {"BIT copies bits 7 and 6, Z from A AND M", 0x8000, {0x2C, 0x00, 0x03}, {.A = 0x01}, {{0x300, 0xC0}},
     {.A = 0x01, .P = 0xE6, .PC = 0x8003}, {}, 4},

    // Shifts and read-modify-write.
    {"ROR A moves C into bit 7", 0x8000, {0x6A}, {.A = 0x01, .P = 0x25}, {}, {.A = 0x80, .P = 0xA5, .PC = 0x8001}, {}, 2},
    {"ROL zp", 0x8000, {0x26, 0x10}, {.P = 0x24}, {{0x10, 0x80}}, {.P = 0x27, .PC = 0x8002}, {{0x10, 0x00}}, 5},
    {"LSR abs", 0x8000, {0x4E, 0x00, 0x03}, {}, {{0x300, 0x03}}, {.P = 0x25, .PC = 0x8003}, {{0x300, 0x01}}, 6},
    {"ASL abs,X costs 7", 0x8000, {0x1E, 0x00, 0x03}, {.X = 1}, {{0x301, 0x40}}, {.X = 1, .P = 0xA4, .PC = 0x8003}, {{0x301, 0x80}}, 7},
    {"INC zp wraps to 0", 0x8000, {0xE6, 0x10}, {}, {{0x10, 0xFF}}, {.P = 0x26, .PC = 0x8002}, {{0x10, 0x00}}, 5},
    {"DEC zp,X costs 6", 0x8000, {0xD6, 0x10}, {.X = 1}, {{0x11, 0x00}}, {.X = 1, .P = 0xA4, .PC = 0x8002}, {{0x11, 0xFF}}, 6},
    {"DEC abs,X costs 7", 0x8000, {0xDE, 0x00, 0x03}, {.X = 5}, {{0x305, 0x01}}, {.X = 5, .P = 0x26, .PC = 0x8003}, {{0x305, 0x00}}, 7},

    // Branches: 2 not taken, 3 taken in the page of the next instruction, 4 taken to another page.
    {"BNE +3 from $80FD lands on $8102, costs 4", 0x80FD, {0xD0, 0x03}, at(0x80FD, {}), {}, {.PC = 0x8102}, {}, 4},
    {"BNE -3 from $8010 costs 3", 0x8010, {0xD0, 0xFD}, at(0x8010, {}), {}, {.PC = 0x800F}, {}, 3},
    {"BNE not taken costs 2", 0x8000, {0xD0, 0x10}, {.P = 0x26}, {}, {.P = 0x26, .PC = 0x8002}, {}, 2},
    {"BMI taken", 0x8000, {0x30, 0x10}, {.P = 0xA4}, {}, {.P = 0xA4, .PC = 0x8012}, {}, 3},
    {"BVS taken", 0x8000, {0x70, 0x10}, {.P = 0x64}, {}, {.P = 0x64, .PC = 0x8012}, {}, 3},
    {"BCC back across a page costs 4", 0x8000, {0x90, 0x80}, {}, {}, {.PC = 0x7F82}, {}, 4},
    {"BEQ at the top of memory wraps", 0xFFF0, {0xF0, 0x20}, at(0xFFF0, {.P = 0x26}), {}, {.P = 0x26, .PC = 0x0012}, {}, 4},

    // Stack, calls and interrupts.
    {"JSR pushes the address of its last operand byte", 0x8000, {0x20, 0x00, 0x90}, {}, {},
     {.S = 0xFB, .PC = 0x9000}, {{0x1FD, 0x80}, {0x1FC, 0x02}}, 6},
    {"RTS pulls and adds one", 0x8000, {0x60}, {.S = 0xFB}, {{0x1FC, 0x02}, {0x1FD, 0x80}}, {.S = 0xFD, .PC = 0x8003}, {}, 6},
    {"RTI takes B from the stack and sets bit 5", 0x8000, {0x40}, {.S = 0xFA}, {{0x1FB, 0xD3}, {0x1FC, 0x34}, {0x1FD, 0x12}},
     {.P = 0xF3, .S = 0xFD, .PC = 0x1234}, {}, 6},
    {"PLP ORs in bit 5", 0x8000, {0x28}, {}, {{0x1FE, 0x00}}, {.P = 0x20, .S = 0xFE, .PC = 0x8001}, {}, 4},
    {"PHP pushes P as held", 0x8000, {0x08}, {.P = 0xC3}, {}, {.P = 0xC3, .S = 0xFC, .PC = 0x8001}, {{0x1FD, 0xC3}}, 3},
    {"PLA sets N and Z", 0x8000, {0x68}, {}, {{0x1FE, 0x80}}, {.A = 0x80, .P = 0xA4, .S = 0xFE, .PC = 0x8001}, {}, 4},
    {"PHA stack pointer wraps", 0x8000, {0x48}, {.A = 0x12, .S = 0x00}, {}, {.A = 0x12, .S = 0xFF, .PC = 0x8001}, {{0x100, 0x12}}, 3},
    {"BRK pushes PC+2 and P|$10, sets I, clears D", 0x8000, {0x00, 0xEE}, {.P = 0xA9}, {{0xFFFE, 0x00}, {0xFFFF, 0x90}},
     {.P = 0xB5, .S = 0xFA, .PC = 0x9000}, {{0x1FD, 0x80}, {0x1FC, 0x02}, {0x1FB, 0xB9}}, 7},
    {"TXS sets no flags", 0x8000, {0x9A}, {.X = 0x00}, {}, {.X = 0, .P = 0x24, .S = 0x00, .PC = 0x8001}, {}, 2},
    {"TSX sets N and Z", 0x8000, {0xBA}, {.S = 0x80}, {}, {.X = 0x80, .P = 0xA4, .S = 0x80, .PC = 0x8001}, {}, 2},

    // The machine's own opcode and the undefined ones.
    {"$80 sets I, clears D, skips its operand", 0x8000, {0x80, 0x55}, {.P = 0x28}, {}, {.P = 0x24, .PC = 0x8002}, {}, 4},
    {"$02 is a one-byte no-op of 4 cycles", 0x8000, {0x02, 0xA9}, {.A = 1, .X = 2, .Y = 3, .P = 0xE7},
     {}, {.A = 1, .X = 2, .Y = 3, .P = 0xE7, .PC = 0x8001}, {}, 4},
};

// The FlatBus fixture, parameterized so that each kCases entry runs as its own test against fresh
// bus state.
class CpuStep : public FlatBus, public ::testing::WithParamInterface<StepCase> {};

// Sets up memory and registers, runs exactly one step, then compares every register and all 64 KB
// of memory.
TEST_P(CpuStep, RegistersMemoryAndCycles) {
    const StepCase& c = GetParam();
    // memIn goes in before the code, so a code byte at the same address wins.
    for (auto [a, v] : c.memIn) memory[a] = v;
    // The uint16_t cast keeps the index inside the 64 KB image. Code placed near $FFFF would wrap
    // to $0000 rather than run off the vector.
    for (size_t i = 0; i < c.code.size(); ++i) memory[static_cast<uint16_t>(c.origin + i)] = c.code[i];
    // The start PC comes from origin, not from in.PC. The values are given as A, S, X, Y, P, PC,
    // the same order the grid tests below use.
    cpu = CpuRegisters{c.in.A, c.in.S, c.in.X, c.in.Y, c.in.P, c.origin};
    // The snapshot is taken after setup, so any byte the instruction changes outside memOut shows
    // up as a mismatch. A write of the value already there cannot be seen.
    std::vector<uint8_t> expected = memory;
    for (auto [a, v] : c.memOut) expected[a] = v;

    EXPECT_EQ(step(), c.cycles);
    EXPECT_EQ(cpu.PC, c.out.PC);
    EXPECT_EQ(cpu.A, c.out.A);
    EXPECT_EQ(cpu.X, c.out.X);
    EXPECT_EQ(cpu.Y, c.out.Y);
    EXPECT_EQ(cpu.S, c.out.S);
    // The current P is printed in hex so a flag mismatch can be read bit by bit.
    EXPECT_EQ(cpu.P & c.pMask, c.out.P & c.pMask) << std::hex << "P = $" << int(cpu.P);
    // ADD_FAILURE reports each differing byte and lets the scan go on, so a stray multi-byte write
    // shows all its addresses.
    for (int a = 0; a < 0x10000; ++a)
        if (memory[a] != expected[a]) ADD_FAILURE() << std::hex << "memory $" << a << " = $" << int(memory[a])
                                                    << ", expected $" << int(expected[a]);
}

// GoogleTest parameter names may hold only letters, digits and underscores. Every other character
// becomes '_', and the index is appended to keep names unique. Example: case 13, "JMP abs costs
// 3", becomes JMP_abs_costs_3_13. The unsigned char cast keeps isalnum defined for bytes above
// $7F.
std::string caseName(const ::testing::TestParamInfo<StepCase>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n + "_" + std::to_string(info.index);
}

// Instantiates one RegistersMemoryAndCycles test per kCases entry, named through caseName.
INSTANTIATE_TEST_SUITE_P(Cases, CpuStep, ::testing::ValuesIn(kCases), caseName);

// Length in bytes and cycle count of every opcode, transcribed from the NMOS 6502 reference
// independently of the interpreter. Length 0: the instruction sets PC itself (checked elsewhere);
// U: an undefined opcode.
// Branches are run not taken. The 104 undefined opcodes are one byte and 4 cycles; $80 is two.
// clang-format off
constexpr int U = -1;  // undefined: one byte
// Indexed by opcode. Entries of 0 cover BRK, JSR, RTI, RTS and both JMPs, whose PC is not checked
// here. Branches count 2 because they are run not taken.
const int kLength[256] = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
/*0*/   0, 2, U, U, U, 2, 2, U, 1, 2, 1, U, U, 3, 3, U,
/*1*/   2, 2, U, U, U, 2, 2, U, 1, 3, U, U, U, 3, 3, U,
/*2*/   0, 2, U, U, 2, 2, 2, U, 1, 2, 1, U, 3, 3, 3, U,
/*3*/   2, 2, U, U, U, 2, 2, U, 1, 3, U, U, U, 3, 3, U,
/*4*/   0, 2, U, U, U, 2, 2, U, 1, 2, 1, U, 0, 3, 3, U,
/*5*/   2, 2, U, U, U, 2, 2, U, 1, 3, U, U, U, 3, 3, U,
/*6*/   0, 2, U, U, U, 2, 2, U, 1, 2, 1, U, 0, 3, 3, U,
/*7*/   2, 2, U, U, U, 2, 2, U, 1, 3, U, U, U, 3, 3, U,
/*8*/   2, 2, U, U, 2, 2, 2, U, 1, U, 1, U, 3, 3, 3, U,
/*9*/   2, 2, U, U, 2, 2, 2, U, 1, 3, 1, U, U, 3, U, U,
/*A*/   2, 2, 2, U, 2, 2, 2, U, 1, 2, 1, U, 3, 3, 3, U,
/*B*/   2, 2, U, U, 2, 2, 2, U, 1, 3, 1, U, 3, 3, 3, U,
/*C*/   2, 2, U, U, 2, 2, 2, U, 1, 2, 1, U, 3, 3, 3, U,
/*D*/   2, 2, U, U, U, 2, 2, U, 1, 3, U, U, U, 3, 3, U,
/*E*/   2, 2, U, U, 2, 2, 2, U, 1, 2, 1, U, 3, 3, 3, U,
/*F*/   2, 2, U, U, U, 2, 2, U, 1, 3, U, U, U, 3, 3, U,
};
// The cycle count step() must return for each opcode, taken with the operands and registers the
// grid test sets up. Branches use their not-taken cost of 2, and $80 costs 4.
const int kCycles[256] = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
/*0*/   7, 6, 4, 4, 4, 3, 5, 4, 3, 2, 2, 4, 4, 4, 6, 4,
/*1*/   2, 5, 4, 4, 4, 4, 6, 4, 2, 4, 4, 4, 4, 4, 7, 4,
/*2*/   6, 6, 4, 4, 3, 3, 5, 4, 4, 2, 2, 4, 4, 4, 6, 4,
/*3*/   2, 5, 4, 4, 4, 4, 6, 4, 2, 4, 4, 4, 4, 4, 7, 4,
/*4*/   6, 6, 4, 4, 4, 3, 5, 4, 3, 2, 2, 4, 3, 4, 6, 4,
/*5*/   2, 5, 4, 4, 4, 4, 6, 4, 2, 4, 4, 4, 4, 4, 7, 4,
/*6*/   6, 6, 4, 4, 4, 3, 5, 4, 4, 2, 2, 4, 5, 4, 6, 4,
/*7*/   2, 5, 4, 4, 4, 4, 6, 4, 2, 4, 4, 4, 4, 4, 7, 4,
/*8*/   4, 6, 4, 4, 3, 3, 3, 4, 2, 4, 2, 4, 4, 4, 4, 4,
/*9*/   2, 6, 4, 4, 4, 4, 4, 4, 2, 5, 2, 4, 4, 5, 4, 4,
/*A*/   2, 6, 2, 4, 3, 3, 3, 4, 2, 2, 2, 4, 4, 4, 4, 4,
/*B*/   2, 5, 4, 4, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,
/*C*/   2, 6, 4, 4, 3, 3, 5, 4, 2, 2, 2, 4, 4, 4, 6, 4,
/*D*/   2, 5, 4, 4, 4, 4, 6, 4, 2, 4, 4, 4, 4, 4, 7, 4,
/*E*/   2, 6, 4, 4, 3, 3, 5, 4, 2, 2, 2, 4, 4, 4, 6, 4,
/*F*/   2, 5, 4, 4, 4, 4, 6, 4, 2, 4, 4, 4, 4, 4, 7, 4,
};
// clang-format on

// P that makes each branch fall through.
uint8_t notTakenP(int op) {
    // Each branch gets the one flag state that fails its condition. BVS, BCS and BEQ fall through
    // with $24, because V, C and Z are clear in it.
    switch (op) {
        case 0x10: return 0xA4;  // BPL with N set
        case 0x30: return 0x24;  // BMI with N clear
        case 0x50: return 0x64;  // BVC with V set
        case 0x70: return 0x24;
        case 0x90: return 0x25;  // BCC with C set
        case 0xB0: return 0x24;
        case 0xD0: return 0x26;  // BNE with Z set
        case 0xF0: return 0x24;
        default: return 0x24;
    }
}

// Runs all 256 opcodes one at a time on the flat bus, rebuilding memory for each.
class CpuOpcodeGrid : public FlatBus {};

// The operand bytes $10, $02 give zero page $10 and absolute $0210. With X and Y at 1, indexed
// forms reach $11 or $0211 and never cross a page, so kCycles holds base costs.
TEST_F(CpuOpcodeGrid, EveryOpcodeHasItsLengthAndCycles) {
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << op);
        // Memory is cleared before every opcode so nothing a previous instruction wrote can reach
        // this one.
        memory.assign(0x10000, 0);
        poke(0x0400, {static_cast<uint8_t>(op), 0x10, 0x02});  // operands: zp $10, abs $0210
        cpu = CpuRegisters{0x11, 0xF0, 0x01, 0x01, notTakenP(op), 0x0400};
        EXPECT_EQ(step(), kCycles[op]);
        // For an undefined opcode, U is −1, so PC must advance by exactly one byte. Example: $02
        // at $0400 must leave PC at $0401.
        if (kLength[op] != 0) {
            EXPECT_EQ(cpu.PC, 0x0400 + (kLength[op] == U ? 1 : kLength[op]));
        }
    }
}

// Each undefined opcode must leave A, S, X, Y and P unchanged, use no handler, and write nothing
// outside its own three bytes.
TEST_F(CpuOpcodeGrid, UndefinedOpcodesChangeNothingButPc) {
    int undefined = 0;
    for (int op = 0; op < 256; ++op) {
        if (kLength[op] != U) continue;
        SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << op);
        ++undefined;
        memory.assign(0x10000, 0);
        poke(0x0400, {static_cast<uint8_t>(op), 0x10, 0x02});
        // P of $E7 sets N, V, bit 5, I, Z and C but leaves B and D clear, so a change to any flag
        // in either direction shows up.
        cpu = CpuRegisters{0x11, 0xF0, 0x22, 0x33, 0xE7, 0x0400};
        // accesses is cleared before each step so the emptiness check concerns only this opcode.
        accesses.clear();
        step();
        EXPECT_EQ(cpu.A, 0x11);
        EXPECT_EQ(cpu.S, 0xF0);
        EXPECT_EQ(cpu.X, 0x22);
        EXPECT_EQ(cpu.Y, 0x33);
        EXPECT_EQ(cpu.P, 0xE7);
        // The scan skips $0400-$0402, where the opcode and its operand bytes were placed. Stack
        // page writes and stray stores are caught too.
        EXPECT_TRUE(accesses.empty());
        for (int a = 0; a < 0x10000; ++a)
            if (a < 0x400 || a > 0x402) {
                // ASSERT_EQ ends the test at the first stray byte instead of filing up to 65533
                // failures.
                ASSERT_EQ(memory[a], 0) << std::hex << a;
            }
    }
    // Confirms that kLength marks exactly 104 opcodes as U, so every undefined opcode went through
    // the loop.
    EXPECT_EQ(undefined, 104);
}

}  // namespace
