// The accurate machine's APU counts the cycles between its events instead of stepping each one.
// An idle DMC (nothing in its buffer, nothing left to fetch) is no event: its timer's expiries are
// counted with the rest, so counting must leave the output unit's timer, bit count and silence
// exactly as stepping every cycle does (a sample started later begins at that phase).
#include <gtest/gtest.h>

#include <string>

#include "accurate/accurate_parts.h"

namespace kaplor {
namespace {

struct DmcPhase {
    int32_t rate, timer;
    uint8_t bitsLeft;
    int32_t cycles;
};

struct DmcAfter {
    int32_t timer;
    uint8_t bitsLeft, silence;
    int32_t frameCycle;
};

DmcAfter runIdleDmc(const DmcPhase& c, bool stepEachCycle) {
    aapuPower();
    aapu.irqInhibit = 1;
    aapu.dmcRate = c.rate;
    aapu.dmcTimer = c.timer;
    aapu.dmcBitsLeft = c.bitsLeft;
    aapu.dmcSilence = 0;
    aapuResync();
    if (stepEachCycle) {
        for (int32_t i = 0; i < c.cycles; ++i) {
            aapuResync();  // the next cycle steps in full
            acpu.cycles += 1;
            aapuStepFull();
        }
    } else {
        acpu.cycles += static_cast<uint64_t>(c.cycles);
        aapuCatchUp();
    }
    return {aapu.dmcTimer, aapu.dmcBitsLeft, aapu.dmcSilence, aapu.frameCycle};
}

TEST(AccurateApu, AnIdleDmcCountedInOneGoEndsAsSteppingEachCycle) {
    const ACpu savedCpu = acpu;
    const AApu savedApu = aapu;
    const DmcPhase cases[] = {
        {428, 428, 8, 0},        {428, 428, 8, 427},      {428, 428, 8, 428},   {428, 428, 8, 429},
        {54, 1, 1, 1},           {54, 1, 1, 2},           {54, 7, 3, 7 + 54 * 2},  {54, 7, 3, 7 + 54 * 2 + 1},
        {190, 100, 5, 100 + 190 * 4 - 1}, {190, 100, 5, 100 + 190 * 4}, {72, 30, 2, 13000}, {380, 379, 8, 12345},
    };
    for (const DmcPhase& c : cases) {
        acpu.cycles = 1000;
        const DmcAfter stepped = runIdleDmc(c, true);
        acpu.cycles = 1000;
        const DmcAfter counted = runIdleDmc(c, false);
        const std::string name = "rate " + std::to_string(c.rate) + ", timer " + std::to_string(c.timer) + ", bits " +
                                 std::to_string(c.bitsLeft) + ", " + std::to_string(c.cycles) + " cycles";
        EXPECT_EQ(counted.timer, stepped.timer) << name;
        EXPECT_EQ(counted.bitsLeft, stepped.bitsLeft) << name;
        EXPECT_EQ(counted.silence, stepped.silence) << name;
        EXPECT_EQ(counted.frameCycle, stepped.frameCycle) << name;
    }
    acpu = savedCpu;
    aapu = savedApu;
    aapuResync();
}

}  // namespace
}  // namespace kaplor
