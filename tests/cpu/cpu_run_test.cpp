// Interpreter runs: the budget, stop requests, access paths, P across PLP/PHP/BRK, interrupt
// entry, the NSF subroutine run, and operand fetches across window boundaries on a real image.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "boards/mapper.h"
#include "core/machine.h"
#include "cpu/cpu.h"
#include "cpu/flat_bus.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

class CpuRun : public FlatBus {};

TEST_F(CpuRun, BudgetOfOneLineOnTwoCycleNops) {
    for (int a = 0x8000; a < 0x9000; ++a) memory[a] = 0xEA;
    EXPECT_EQ(cpuRun(114), -2);  // 57 NOPs bring it to exactly 0, which does not end the run
    EXPECT_EQ(cpu.PC, 0x8000 + 58);
    EXPECT_EQ(cycleCounter, 116);

    EXPECT_EQ(cpuRun(0), -2);  // at least one instruction, even with nothing to spend
    EXPECT_EQ(cpu.PC, 0x8000 + 59);
    EXPECT_EQ(cpuRun(-50), -52);
    EXPECT_EQ(cpu.PC, 0x8000 + 60);
}

TEST_F(CpuRun, BudgetIsTakenAsSigned16Bit) {
    for (int a = 0x8000; a < 0x9000; ++a) memory[a] = 0xEA;
    EXPECT_EQ(cpuRun(0x10004), -2);  // 4: three NOPs
    EXPECT_EQ(cpu.PC, 0x8003);
    EXPECT_EQ(cpuRun(40000), static_cast<int16_t>(40000) - 2);  // negative: one NOP
    EXPECT_EQ(cpu.PC, 0x8004);
}

TEST_F(CpuRun, CycleCounterWrapsInsteadOfOverflowing) {
    poke(0x8000, {0xEA});
    cycleCounter = INT32_MAX - 1;
    cpuRun(0);
    EXPECT_EQ(cycleCounter, INT32_MIN);
}

TEST_F(CpuRun, StopRequestEndsTheRunAfterTheWritingInstruction) {
    poke(0x8000, {0xEA, 0x8D, 0x14, 0x40, 0xEA, 0xEA});
    stopAddress = 0x4014;
    EXPECT_EQ(cpuRun(100), 100 - 2 - 4);
    EXPECT_EQ(cpu.PC, 0x8004);
    EXPECT_EQ(cycleCounter, 6);

    // A request that is already pending still lets one instruction run.
    cpuStopRequest = 1;
    EXPECT_EQ(cpuRun(100), 98);
    EXPECT_EQ(cpu.PC, 0x8005);
}

TEST_F(CpuRun, BankSwitchTakesEffectAtTheNextFetch) {
    std::vector<uint8_t> otherBank(0x2000, 0xEA);
    otherBank[3] = 0xA9;  // LDA #$77 at $8003 of the other bank
    otherBank[4] = 0x77;
    static uint8_t* other;
    other = otherBank.data();
    for (int p = 8; p < 10; ++p) cpuMap.writeHandler[p] = [](uint16_t, uint8_t) { cpuMap.window[4] = other; };
    poke(0x8000, {0x8D, 0x00, 0x80, 0xEA, 0xEA});  // STA $8000 switches window 4
    EXPECT_EQ(cpuRun(4), -2);
    EXPECT_EQ(cpu.A, 0x77);
    EXPECT_EQ(cpu.PC, 0x8005);
}

TEST_F(CpuRun, ZeroPageStackAndCodeBypassTheHandlers) {
    // LDA $10; STA $20; INC $30; ASL $31,X; PHA; PLA; JSR $9000 ... $9000: RTS; LDA ($40),Y; STA ($42,X)
    poke(0x8000, {0xA5, 0x10, 0x85, 0x20, 0xE6, 0x30, 0x16, 0x31, 0x48, 0x68, 0x20, 0x00, 0x90,
                  0xB1, 0x40, 0x81, 0x42});
    poke(0x9000, {0x60});
    poke(0x0040, {0x00, 0x03, 0x10, 0x03});
    memory[0x0300] = 0x5C;
    for (int i = 0; i < 8; ++i) step();
    EXPECT_TRUE(accesses.empty());
    step();  // LDA ($40),Y: the pointer from zero page, the data through the handler
    step();  // STA ($42,X)
    EXPECT_EQ(accesses, (std::vector<BusAccess>{{false, 0x0300, 0x5C}, {true, 0x0310, 0x5C}}));
}

TEST_F(CpuRun, ReadModifyWriteOutsideZeroPageIsOneReadAndOneWrite) {
    poke(0x8000, {0xEE, 0x00, 0x20, 0x7E, 0x00, 0x60});  // INC $2000; ROR $6000,X
    memory[0x2000] = 0x41;
    memory[0x6001] = 0x02;
    cpu.X = 1;
    step();
    step();
    EXPECT_EQ(accesses, (std::vector<BusAccess>{
                            {false, 0x2000, 0x41}, {true, 0x2000, 0x42}, {false, 0x6001, 0x02}, {true, 0x6001, 0x01}}));
}

TEST_F(CpuRun, JmpIndirectReadsBothPointerBytesThroughHandlers) {
    poke(0x8000, {0x6C, 0xFF, 0x10});
    poke(0x10FF, {0x00, 0x90});
    step();
    EXPECT_EQ(cpu.PC, 0x9000);
    EXPECT_EQ(accesses, (std::vector<BusAccess>{{false, 0x10FF, 0x00}, {false, 0x1100, 0x90}}));
}

TEST_F(CpuRun, PhpAfterPlpOfZeroPushesBit5Only) {
    poke(0x8000, {0x28, 0x08});  // PLP; PHP
    memory[0x01FE] = 0x00;
    step();
    EXPECT_EQ(cpu.P, 0x20);
    step();
    EXPECT_EQ(memory[0x01FE], 0x20);
    EXPECT_EQ(cpu.S, 0xFD);
}

TEST_F(CpuRun, BreakFlagStaysSetInsideTheBrkHandler) {
    poke(0x8000, {0x00, 0x00});
    poke(0x9000, {0x08, 0x28, 0x08});  // PHP; PLP; PHP
    poke(0xFFFE, {0x00, 0x90});
    cpu.P = 0x20;
    step();
    EXPECT_EQ(memory[0x01FB], 0x30);  // BRK pushes P with bit 4
    EXPECT_EQ(cpu.P, 0x34);
    step();
    EXPECT_EQ(memory[0x01FA], 0x34);  // PHP inside the handler: bit 4 still set
    memory[0x01FA] = 0x00;
    step();  // PLP of $00 replaces B
    step();
    EXPECT_EQ(memory[0x01FA], 0x20);
}

TEST_F(CpuRun, IrqWhileISetIsLostEvenIfCliFollows) {
    poke(0x8000, {0x58, 0xEA});  // CLI; NOP
    poke(0xFFFE, {0x00, 0xB0});
    cpu.P = 0x24;
    cpuInterrupt(kIrq);
    EXPECT_EQ(cpu.PC, 0x8000);
    EXPECT_EQ(cpu.S, 0xFD);
    EXPECT_EQ(cpu.P, 0x24);
    step();
    step();
    EXPECT_EQ(cpu.PC, 0x8002);  // nothing was remembered
    EXPECT_EQ(cpu.S, 0xFD);
}

TEST_F(CpuRun, NmiLeavesIClearSoAnIrqCanInterruptIt) {
    poke(0xFFFA, {0x00, 0xA0});
    poke(0xFFFE, {0x00, 0xB0});
    cpu.PC = 0x8123;
    cpu.P = 0xBB;  // N, bit 5, B, D, Z, C; I clear
    cpuInterrupt(kNmi);
    EXPECT_EQ(cpu.PC, 0xA000);
    EXPECT_EQ(cpu.P, 0xA3);  // B and D cleared, I left clear
    EXPECT_EQ(cpu.S, 0xFA);
    EXPECT_EQ(memory[0x01FD], 0x81);
    EXPECT_EQ(memory[0x01FC], 0x23);
    EXPECT_EQ(memory[0x01FB], 0xAB);  // pushed with B clear
    cpuInterrupt(kIrq);
    EXPECT_EQ(cpu.PC, 0xB000);
    EXPECT_EQ(cpu.P, 0xA7);  // I set
    EXPECT_EQ(cpu.S, 0xF7);
    EXPECT_EQ(memory[0x01F8], 0xA3);
    EXPECT_EQ(cycleCounter, 0);  // interrupt entry counts no cycles
}

TEST_F(CpuRun, NmiIsTakenWithISet) {
    poke(0xFFFA, {0x34, 0x12});
    cpu.P = 0x3C;
    cpuInterrupt(kNmi);
    EXPECT_EQ(cpu.PC, 0x1234);
    EXPECT_EQ(cpu.P, 0x24);
    EXPECT_EQ(memory[0x01FB], 0x2C);
}

TEST_F(CpuRun, SubroutineRunEndsOnTheFinalRts) {
    // JSR $9000; LDA #$01; PHA; PLA; RTS ... $9000: LDX #$02; RTS
    poke(0x8000, {0x20, 0x00, 0x90, 0xA9, 0x01, 0x48, 0x68, 0x60});
    poke(0x9000, {0xA2, 0x02, 0x60});
    cpu.S = 0xFF;
    cpuStopRequest = 1;  // not looked at
    EXPECT_TRUE(cpuRunSubroutine(100));
    EXPECT_EQ(cpu.A, 0x01);
    EXPECT_EQ(cpu.X, 0x02);
    EXPECT_EQ(cpu.S, 0xFF);  // the final RTS pulls nothing
    EXPECT_EQ(cycleCounter, 0);
}

TEST_F(CpuRun, SubroutineRunTreats80AsOneByte) {
    poke(0x8000, {0x80, 0xE8, 0x60});  // $80; INX; RTS
    cpu.P = 0x28;
    EXPECT_TRUE(cpuRunSubroutine());
    EXPECT_EQ(cpu.X, 1);
    EXPECT_EQ(cpu.P, 0x28);  // neither I nor D touched
}

TEST_F(CpuRun, SubroutineRunGivesUpOnARunawayRoutine) {
    poke(0x8000, {0xE8, 0x4C, 0x00, 0x80});  // INX; JMP $8000
    EXPECT_FALSE(cpuRunSubroutine(1001));
    EXPECT_EQ(cpu.X, 501 & 0xFF);  // 501 INX and 500 JMP
    EXPECT_EQ(cpu.PC, 0x8001);
    // The final RTS may be the last instruction allowed.
    poke(0x8000, {0xE8, 0x60});
    cpu.PC = 0x8000;
    EXPECT_TRUE(cpuRunSubroutine(2));
    EXPECT_FALSE(cpuRunSubroutine(0));
}

// On a real image: windows 4 and 5 show PRG banks that are not next to each other, so an operand
// read past the end of window 4 would see the wrong bytes (or leave the PRG buffer).
class CpuWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ImageSpec spec;
        spec.prg16 = 2;  // 8 KB banks 0-3
        ASSERT_TRUE(loadTestImage(spec));
        mapPrg8(0, 3);  // $8000-$9FFF: bank 3 (the end of PRG ROM)
        mapPrg8(1, 0);  // $A000-$BFFF: bank 0
        cycleCounter = 0;
        cpuStopRequest = 0;
    }
    void TearDown() override { unloadTestImage(); }
};

TEST_F(CpuWindows, OperandAcrossAWindowBoundaryComesFromTheNextWindow) {
    mem.prgRom[0x7FFF] = 0xAD;  // $9FFF: LDA $1234, operand at $A000-$A001 in bank 0
    mem.prgRom[0x0000] = 0x34;
    mem.prgRom[0x0001] = 0x12;
    mem.cpu[0x0234] = 0x5A;  // $1234 mirrors internal RAM $0234
    cpu.PC = 0x9FFF;
    cpu.P = 0x24;
    cpuRun(0);
    EXPECT_EQ(cpu.A, 0x5A);
    EXPECT_EQ(cpu.PC, 0xA002);

    mem.prgRom[0x7FFE] = 0xA9;  // $9FFE: LDA #imm, single operand byte at $9FFF
    cpu.PC = 0x9FFE;
    cpuRun(0);
    EXPECT_EQ(cpu.A, 0xAD);
}

TEST_F(CpuWindows, InstructionRunningPastFFFFWrapsToZero) {
    // $FFFF is the last byte of window 7 (bank 1 of the 32 KB image here, at $E000).
    const int w7 = state.prgOffset[7];
    mem.prgRom[w7 + 0x1FFF] = 0x4C;  // JMP, operand at $0000-$0001
    mem.cpu[0x0000] = 0x00;
    mem.cpu[0x0001] = 0xC1;
    cpu.PC = 0xFFFF;
    cpuRun(0);
    EXPECT_EQ(cpu.PC, 0xC100);

    mem.prgRom[w7 + 0x1FFF] = 0xA9;  // LDA #imm with the operand at $0000
    mem.cpu[0x0000] = 0x3C;
    cpu.PC = 0xFFFF;
    cpuRun(0);
    EXPECT_EQ(cpu.A, 0x3C);
    EXPECT_EQ(cpu.PC, 0x0001);
}

TEST_F(CpuWindows, BrkVectorComesFromWindow7) {
    const int w7 = state.prgOffset[7];
    mem.prgRom[w7 + 0x1FFE] = 0x21;
    mem.prgRom[w7 + 0x1FFF] = 0xC3;
    mem.prgRom[0x7000] = 0x00;  // BRK at $9000 (window 4 = bank 3)
    cpu.PC = 0x9000;
    cpu.S = 0xFF;
    EXPECT_EQ(cpuRun(0), -7);
    EXPECT_EQ(cpu.PC, 0xC321);
    EXPECT_EQ(mem.cpu[0x1FF], 0x90);
    EXPECT_EQ(mem.cpu[0x1FE], 0x02);
}

}  // namespace
