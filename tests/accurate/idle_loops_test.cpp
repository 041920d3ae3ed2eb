// Idle loops on the accurate machine: the passes of a waiting loop that the frame runner counts
// instead of running must leave everything exactly as running them does. Each program below
// waits in a loop of its own kind (a RAM flag set by an NMI or IRQ handler, $2002, a jump to
// itself, the pads read by a subroutine, an IRQ nobody acknowledges) while something else is going
// on (rendering, an APU frame IRQ, DMC fetches, a board's cycle counter), and is run twice: frame
// by frame with counted passes, and one instruction at a time, which runs every pass. The cycle
// count, the RAM and the picture after every frame must agree, and where the loop is a fixed point
// the counted run must actually have counted passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "accurate/accurate.h"
#include "accurate/accurate_parts.h"
#include "core/machine.h"
#include "core/pad_port.h"
#include "core/rom_image.h"
#include "cpu/cpu.h"
#include "ppu/ppu.h"
#include "support/test_image.h"

namespace kaplor {
namespace {

using test::ImageSpec;

constexpr uint16_t kStart = 0xE000;
constexpr uint16_t kNmi = 0xF000;
constexpr uint16_t kIrq = 0xF100;

// LDA #value / STA address for each pair, in order.
void writes(std::vector<uint8_t>& code, std::initializer_list<std::pair<uint16_t, uint8_t>> list) {
    for (const auto& [address, value] : list)
        code.insert(code.end(), {0xA9, value, 0x8D, static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8)});
}
void jmp(std::vector<uint8_t>& code, uint16_t a) {
    code.insert(code.end(), {0x4C, static_cast<uint8_t>(a & 0xFF), static_cast<uint8_t>(a >> 8)});
}

// Waits for $10 to become nonzero, takes one off it, counts in $21, then spins X down from $21
// (so that the next wait starts at another phase of the loop against the machine's events: a pass
// is 8 cycles, and the events come at odd distances, so every phase of the pass comes round).
void ramFlagLoop(std::vector<uint8_t>& code) {
    const uint16_t wait = static_cast<uint16_t>(kStart + code.size());
    code.insert(code.end(), {0xA5, 0x10,     // wait: LDA $10
                             0xEA,           //       NOP
                             0xF0, 0xFB,     //       BEQ wait
                             0xC6, 0x10,     //       DEC $10
                             0xE6, 0x21,     //       INC $21
                             0xA6, 0x21,     //       LDX $21
                             0xCA,           // d:    DEX
                             0xD0, 0xFD});   //       BNE d
    jmp(code, wait);
}

struct IdleCase {
    const char* name;
    int mapper;
    std::vector<uint8_t> start;    // at $E000
    std::vector<uint8_t> nmi;      // at $F000
    std::vector<uint8_t> irq;      // at $F100
    uint8_t pad1 = 0;              // buttons held on pad 1
    bool counts = true;            // the wait is a fixed point: passes must be counted
};

// The pads read as a subroutine does it (strobe, eight reads shifted into $00), called from a
// loop that waits for Start; each pass writes $00 and the stack with what they already held.
void padWaitLoop(std::vector<uint8_t>& code, bool countPasses) {
    const uint16_t wait = static_cast<uint16_t>(kStart + code.size());
    const uint16_t read = static_cast<uint16_t>(wait + (countPasses ? 14 : 12));
    code.insert(code.end(), {0x20, static_cast<uint8_t>(read & 0xFF), static_cast<uint8_t>(read >> 8),  // wait: JSR read
                             0xA5, 0x00,                                                               //       LDA $00
                             0x29, 0x10,                                                               //       AND #$10
                             0xD0, 0xFE});                                                             //       BNE * (Start)
    if (countPasses) code.insert(code.end(), {0xE6, 0x30});                                            //       INC $30
    jmp(code, wait);                                                                                   //       JMP wait
    writes(code, {{0x4016, 0x01}, {0x4016, 0x00}});                                                    // read: strobe
    code.insert(code.end(), {0x85, 0x00,         // STA $00
                             0xA2, 0x08,         // LDX #8
                             0xAD, 0x16, 0x40,   // b: LDA $4016
                             0x29, 0x01,         //    AND #1
                             0x05, 0x00,         //    ORA $00
                             0x0A,               //    ASL A
                             0x85, 0x00,         //    STA $00
                             0xCA,               //    DEX
                             0xD0, 0xF3,         //    BNE b
                             0x60});             // RTS
}

std::vector<IdleCase> idleCases() {
    std::vector<IdleCase> cases;
    {
        // $2002 polled while the picture is drawn; between waits, a loop of RAM writes.
        IdleCase c{"status wait while rendering", 0, {}, {0x40}, {0x40}};
        writes(c.start, {{0x2001, 0x1E}});
        const uint16_t wait = static_cast<uint16_t>(kStart + c.start.size());
        c.start.insert(c.start.end(), {0x2C, 0x02, 0x20,   // wait: BIT $2002
                                       0x10, 0xFB,         //       BPL wait
                                       0xA2, 0x25,         //       LDX #37
                                       0xE6, 0x20,         // work: INC $20
                                       0xCA,               //       DEX
                                       0xD0, 0xFB});       //       BNE work
        jmp(c.start, wait);
        cases.push_back(c);
    }
    {
        // Sprite 0 over the background: the wait for its hit ends on the hit's dot, which is no
        // event of the PPU's own (no NMI, no end of the picture) but ends the $2002 reads' steadiness.
        IdleCase c{"sprite 0 hit wait", 0, {}, {0x40}, {0x40}};
        // Palette entry i = colour i, so that greyscale shows; the nametable full of tile $40 (its
        // pixel 7 opaque in every row), then sprite 0 on it and the other sprites below the picture.
        writes(c.start, {{0x2006, 0x3F}, {0x2006, 0x00}});
        c.start.insert(c.start.end(), {0xA2, 0x00,                           // LDX #0
                                       0x8E, 0x07, 0x20, 0xE8,               // p: STX $2007 / INX
                                       0xE0, 0x20, 0xD0, 0xF8});             //    CPX #$20 / BNE p
        writes(c.start, {{0x2006, 0x20}, {0x2006, 0x00}});
        c.start.insert(c.start.end(), {0xA9, 0x40, 0xA2, 0x00, 0xA0, 0x04,   // LDA #$40 / LDX #0 / LDY #4
                                       0x8D, 0x07, 0x20, 0xE8, 0xD0, 0xFA,   // fill: STA $2007 / INX / BNE fill
                                       0x88, 0xD0, 0xF7});                    //       DEY / BNE fill
        // Sprite 0: line 101, tile $40, x = 0 (a hit at the 8th dot).
        writes(c.start, {{0x2003, 0x00}, {0x2004, 0x64}, {0x2004, 0x40}, {0x2004, 0x00}, {0x2004, 0x00}});
        c.start.insert(c.start.end(), {0xA9, 0xF0, 0xA2, 0xFC,               // LDA #$F0 / LDX #252
                                       0x8D, 0x04, 0x20, 0xCA, 0xD0, 0xFA});  // o: STA $2004 / DEX / BNE o
        writes(c.start, {{0x2006, 0x00}, {0x2006, 0x00}, {0x2005, 0x00}, {0x2005, 0x00}, {0x2001, 0x1E}});
        const uint16_t clear = static_cast<uint16_t>(kStart + c.start.size());
        c.start.insert(c.start.end(), {0x2C, 0x02, 0x20,   // clear: BIT $2002
                                       0x70, 0xFB,         //        BVS clear
                                       0xA9, 0x1E,         //        LDA #$1E (colour for the picture's
                                       0x8D, 0x01, 0x20,   //        STA $2001  top)
                                       0x2C, 0x02, 0x20,   // hit:   BIT $2002
                                       0x50, 0xFB,         //        BVC hit
                                       0xA9, 0x1F,         //        LDA #$1F (greyscale from the hit on,
                                       0x8D, 0x01, 0x20,   //        STA $2001  so the picture shows when)
                                       0xE6, 0x21,         //        INC $21 (a longer spin each frame, so
                                       0xA6, 0x21,         //        LDX $21  that each frame's waits start
                                       0xE6, 0x20,         // work:  INC $20  at another phase)
                                       0xCA,               //        DEX
                                       0xD0, 0xFB});       //        BNE work
        jmp(c.start, clear);
        cases.push_back(c);
    }
    {
        IdleCase c{"RAM flag set by the NMI", 0, {}, {0xE6, 0x10, 0xE6, 0x22, 0x40}, {0x40}};
        writes(c.start, {{0x2001, 0x1E}, {0x2000, 0x80}});
        ramFlagLoop(c.start);
        cases.push_back(c);
    }
    {
        // The frame IRQ with I clear: the handler acknowledges it through $4015.
        IdleCase c{"RAM flag set by the APU frame IRQ", 0, {}, {0x40}, {0xAD, 0x15, 0x40, 0xE6, 0x10, 0x40}};
        writes(c.start, {{0x4017, 0x00}});
        c.start.push_back(0x58);  // CLI
        ramFlagLoop(c.start);
        cases.push_back(c);
    }
    {
        IdleCase c{"jump to itself between NMIs", 0, {}, {0xE6, 0x24, 0x40}, {0x40}};
        writes(c.start, {{0x2000, 0x80}});
        jmp(c.start, static_cast<uint16_t>(kStart + c.start.size()));
        cases.push_back(c);
    }
    {
        // The DMC fetching a looped sample all the while: its DMA halts the waiting loop.
        IdleCase c{"RAM flag wait with DMC fetches", 0, {}, {0xE6, 0x10, 0x40}, {0x40}};
        writes(c.start, {{0x4010, 0x4E},    // loop, rate 14
                         {0x4012, 0x00},    // from $C000
                         {0x4013, 0x10},    // 257 bytes
                         {0x4015, 0x10},
                         {0x2000, 0x80}});
        ramFlagLoop(c.start);
        cases.push_back(c);
    }
    {
        // A VRC4 counter with its prescaler (a clock every 113 2/3 cycles): an IRQ after 256
        // clocks, about once a frame, acknowledged and counting again.
        IdleCase c{"RAM flag set by a board's cycle IRQ", 21, {}, {0x40}, {0x8D, 0x06, 0xF0, 0xE6, 0x10, 0x40}};
        writes(c.start, {{0x4017, 0x40},    // no frame IRQ
                         {0xF000, 0x00},    // latch low
                         {0xF002, 0x00},    // latch high
                         {0xF004, 0x03}});  // enabled, enabled again after an acknowledge
        c.start.push_back(0x58);  // CLI
        ramFlagLoop(c.start);
        cases.push_back(c);
    }
    {
        // A held button (not Start) shifts ones into $00 on every pass; the NMI handler counts.
        IdleCase c{"pads read by a subroutine until Start", 0, {}, {0xE6, 0x24, 0x40}, {0x40}};
        c.pad1 = static_cast<uint8_t>((1 << kButtonA) | (1 << kButtonRight));
        writes(c.start, {{0x2001, 0x1E}, {0x2000, 0x80}});
        padWaitLoop(c.start, false);
        cases.push_back(c);
    }
    {
        // The same loop counting its passes in RAM: no pass repeats the one before.
        IdleCase c{"pads read in a loop that counts its passes", 0, {}, {0xE6, 0x24, 0x40}, {0x40}};
        c.pad1 = static_cast<uint8_t>(1 << kButtonB);
        c.counts = false;
        writes(c.start, {{0x2001, 0x1E}, {0x2000, 0x80}});
        padWaitLoop(c.start, true);
        cases.push_back(c);
    }
    {
        // The APU's frame IRQ, never acknowledged: it is pending when CLI clears I, so it is taken
        // after the next instruction, before the branch of the wait; from then on the CPU only
        // takes it, returns to the branch and takes it again. The NMI handler counts in between.
        IdleCase c{"an IRQ nobody acknowledges", 0, {}, {0xE6, 0x24, 0x40}, {0x40}};
        writes(c.start, {{0x2001, 0x1E}, {0x2000, 0x80}});
        const uint16_t wait = static_cast<uint16_t>(kStart + c.start.size() + 9);
        c.start.insert(c.start.end(), {0xA0, 0x28,     //       LDY #40 (past the first frame IRQ)
                                       0xCA,           // d:    DEX
                                       0xD0, 0xFD,     //       BNE d
                                       0x88,           //       DEY
                                       0xD0, 0xFA,     //       BNE d
                                       0x58,           //       CLI
                                       0xA5, 0x10,     // wait: LDA $10
                                       0xF0, 0xFC});   //       BEQ wait
        jmp(c.start, wait);
        cases.push_back(c);
    }
    return cases;
}

struct AfterFrame {
    uint64_t cycles;
    uint32_t ram;
    uint32_t picture;
    bool operator==(const AfterFrame& o) const { return cycles == o.cycles && ram == o.ram && picture == o.picture; }
};

constexpr int kFrames = 40;

// Runs the case for kFrames frames; `counted`: through the frame runner, else one instruction at
// a time up to each picture's end. Also gives the cycles the runner counted without running.
std::vector<AfterFrame> runCase(const IdleCase& c, bool counted, uint64_t* countedCycles) {
    ImageSpec spec;
    spec.mapper = c.mapper;
    spec.resetVector = kStart;
    spec.code = {{kStart, c.start},
                 {kNmi, c.nmi},
                 {kIrq, c.irq},
                 {0xFFFA,
                  {static_cast<uint8_t>(kNmi & 0xFF), static_cast<uint8_t>(kNmi >> 8), static_cast<uint8_t>(kStart & 0xFF),
                   static_cast<uint8_t>(kStart >> 8), static_cast<uint8_t>(kIrq & 0xFF),
                   static_cast<uint8_t>(kIrq >> 8)}}};
    std::vector<AfterFrame> frames;
    if (!test::loadTestImage(spec, "idle.nes")) {
        ADD_FAILURE() << c.name << ": the image did not load";
        return frames;
    }
    // The frame buffer holds the colour numbers themselves.
    uint8_t savedLut[64];
    std::copy(ColourLut, ColourLut + 64, savedLut);
    for (int i = 0; i < 64; ++i)
        ColourLut[i] = static_cast<uint8_t>(i);
    ppuRebuildPaletteColours();
    const uint8_t savedPad = padButtons[0];
    padButtons[0] = c.pad1;
    accuratePower();
    EXPECT_EQ(accurateBoardProblem(), nullptr) << c.name;
    const uint64_t countedBefore = accurateIdleCycles();
    for (int f = 0; f < kFrames; ++f) {
        if (counted) {
            accurateRunFrame();
        } else {
            appuFrameEnded = 0;
            while (!appuFrameEnded)
                accurateStepInstruction();
        }
        frames.push_back({accurateCycles(), crc32Of(mem.cpu, 0x800),
                          crc32Of(mem.frameBuffer, static_cast<size_t>(kFrameBufferPitch) * 240)});
    }
    *countedCycles = accurateIdleCycles() - countedBefore;
    accurateStop();
    padButtons[0] = savedPad;
    std::copy(savedLut, savedLut + 64, ColourLut);
    ppuRebuildPaletteColours();
    test::unloadTestImage();
    return frames;
}

TEST(AccurateIdleLoops, CountedPassesLeaveEverythingAsRunningThem) {
    for (const IdleCase& c : idleCases()) {
        uint64_t counted = 0, stepped = 0;
        const std::vector<AfterFrame> fast = runCase(c, true, &counted);
        const std::vector<AfterFrame> slow = runCase(c, false, &stepped);
        ASSERT_EQ(fast.size(), slow.size()) << c.name;
        for (size_t f = 0; f < fast.size(); ++f) {
            EXPECT_EQ(fast[f].cycles, slow[f].cycles) << c.name << ", frame " << f;
            EXPECT_EQ(fast[f].ram, slow[f].ram) << c.name << ", frame " << f;
            EXPECT_EQ(fast[f].picture, slow[f].picture) << c.name << ", frame " << f;
            if (!(fast[f] == slow[f])) break;
        }
        // The waiting must have been counted, or the comparison shows nothing; one instruction at
        // a time never counts.
        if (c.counts) {
            EXPECT_GT(counted, 20000u * kFrames / 4) << c.name;
        }
        EXPECT_EQ(stepped, 0u) << c.name;
        // The program did reach its handlers and loops (the RAM moved).
        EXPECT_NE(fast.front().ram, fast.back().ram) << c.name;
    }
}

}  // namespace
}  // namespace kaplor
