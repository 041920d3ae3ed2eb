// A flat 64 KB test machine for interpreter tests: every CPU window shows the same 64 KB buffer and
// the handlers read and write it directly, logging each handler access so a test can tell which
// path an instruction took. The machine's globals are saved and restored around every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/machine.h"
#include "cpu/cpu.h"

namespace kaplor::test {

struct BusAccess {
    bool write;
    uint16_t address;
    uint8_t value;
    bool operator==(const BusAccess&) const = default;
};

class FlatBus : public ::testing::Test {
protected:
    static inline std::vector<uint8_t> memory;
    static inline std::vector<BusAccess> accesses;
    // When set, a handler write to this address raises cpuStopRequest (as a sprite DMA does).
    static inline int stopAddress = -1;

    static uint8_t flatRead(uint16_t a) {
        accesses.push_back({false, a, memory[a]});
        return memory[a];
    }
    static void flatWrite(uint16_t a, uint8_t v) {
        accesses.push_back({true, a, v});
        memory[a] = v;
        if (a == stopAddress) cpuStopRequest = 1;
    }

    void SetUp() override {
        savedMem = mem;
        savedMap = cpuMap;
        savedCpu = cpu;
        savedCycles = cycleCounter;
        memory.assign(0x10000, 0);
        accesses.clear();
        stopAddress = -1;
        mem.cpu = memory.data();
        mem.cpuSize = 0x10000;
        for (int w = 0; w < 8; ++w) cpuMap.window[w] = mem.cpu + w * 0x2000;
        for (int p = 0; p < 16; ++p) {
            cpuMap.readHandler[p] = flatRead;
            cpuMap.writeHandler[p] = flatWrite;
        }
        cpu = CpuRegisters{0, 0xFD, 0, 0, 0x24, 0x8000};
        cycleCounter = 0;
        cpuStopRequest = 0;
    }
    void TearDown() override {
        mem = savedMem;
        cpuMap = savedMap;
        cpu = savedCpu;
        cycleCounter = savedCycles;
        cpuStopRequest = 0;
    }

    static void poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) memory[address++] = b;
    }
    // Runs exactly one instruction and returns its cycle count.
    static int step() {
        const int32_t before = cycleCounter;
        const int32_t left = cpuRun(0);
        EXPECT_EQ(cycleCounter - before, -left) << "cycleCounter and budget disagree";
        return -left;
    }

private:
    MemoryBlocks savedMem;
    CpuMemoryMap savedMap;
    CpuRegisters savedCpu;
    int32_t savedCycles = 0;
};

}  // namespace kaplor::test
