// Placeholder until the interpreter lands.
#include "cpu/cpu.h"

namespace kaplor {

CpuRegisters cpu;

int32_t cpuRun(int32_t cycles) { return static_cast<int16_t>(cycles); }
void cpuInterrupt(int) {}
bool cpuRunSubroutine(uint32_t) { return true; }

}  // namespace kaplor
