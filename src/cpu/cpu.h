// The 6502 interpreter.
#pragma once

#include <cstdint>

namespace kaplor {

// The packed registers, current between runs (saved in this order by save states).
struct CpuRegisters {
    uint8_t A;
    uint8_t S;
    uint8_t X;
    uint8_t Y;
    uint8_t P;
    uint16_t PC;
};
extern CpuRegisters cpu;

enum InterruptKind : int { kIrq = 1, kNmi = 2 };

// Runs instructions until the budget (a signed 16-bit count) drops below 0 or cpuStopRequest is
// set; at least one instruction always runs. Returns the budget left (0 or negative unless stopped).
int32_t cpuRun(int32_t cycles);
// Enters an interrupt between runs. An IRQ while I is set is dropped.
void cpuInterrupt(int kind);
// Runs from the current registers until an RTS with S at or above its entry value; no budget.
// Gives up after `instructionLimit` instructions and returns false (a routine that never returns).
bool cpuRunSubroutine(uint32_t instructionLimit = 1u << 24);

}  // namespace kaplor
