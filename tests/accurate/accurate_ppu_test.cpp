// The accurate PPU's catch-up against single dots. appuSyncTo crosses the dots the CPU has caught
// up with in runs (tile groups, whole lines, sprite slots, blank lines); stepping the same dots one
// by one must give the same picture, registers, reads and board-visible fetches. Random register
// traffic at random dots (scroll, mask and control changes in the middle of lines, OAM and VRAM
// port accesses, status reads with and without the catch-up the CPU may skip) over random pattern,
// nametable, palette and OAM contents drives both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <random>
#include <set>
#include <vector>

#include "accurate/accurate.h"
#include "accurate/accurate_parts.h"
#include "boards/mapper.h"
#include "core/machine.h"
#include "ppu/ppu.h"
#include "support/test_image.h"

namespace kaplor {
namespace {

// Pattern fetches the board sees, with the dot count at which each happens.
struct Fetch {
    uint16_t address;
    uint64_t dots;
    bool operator==(const Fetch&) const = default;
};
std::vector<Fetch>* fetchLog = nullptr;
// The pattern banks as the test image maps them.
uint8_t* loadedBanks[8];
void logFetch(uint16_t address) { fetchLog->push_back({address, appu.dots}); }

struct Scenario {
    const char* name;
    uint32_t seed;
    bool mmc3;      // the A12-clocked counter is active
    bool latching;  // the board watches every pattern fetch
    int frames;
    int maxGap;     // dots between accesses: 1 to maxGap, now and then a long stretch
    int sprite0X = -1;  // where sprite 0 stands (-1: anywhere)
    bool polling = false;  // mostly status reads, as a loop waiting for a flag makes them
    bool banksApart = false;  // the 1 KB pattern banks mapped out of their order in memory
};

// A hash of the PPU's record, which a state saves whole.
uint64_t recordHash() {
    uint8_t bytes[sizeof(APpu)];
    std::memcpy(bytes, &appu, sizeof bytes);
    uint64_t h = 14695981039346656037u;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211u;
    return h;
}

// What one run leaves and what it read on the way.
struct Outcome {
    std::vector<uint8_t> reads;
    uint8_t statusFlags = 0;  // every flag some status read saw
    std::vector<uint8_t> counters;  // the board counter and its IRQ after each access
    std::vector<uint64_t> records;  // the PPU's record (as a state saves it) after each access
    std::vector<Fetch> fetches;
    std::vector<uint8_t> picture;
    std::vector<uint8_t> emphasis;
    std::vector<uint8_t> oam;
    std::vector<uint8_t> vram;  // nametables and palette
    APpu ppu;
};

class AccuratePpuRuns : public ::testing::Test {
protected:
    void SetUp() override {
        test::ImageSpec spec;
        spec.code = {{0xC000, {0x4C, 0x00, 0xC0}}};
        ASSERT_TRUE(test::loadTestImage(spec, "ppu_runs.nes"));
        accuratePower();
        for (int k = 0; k < 8; ++k) ASSERT_NE(ppuMap.pattern[k], nullptr);
        std::copy(ppuMap.pattern, ppuMap.pattern + 8, loadedBanks);
        // The frame buffer holds the colour numbers themselves.
        std::copy(ColourLut, ColourLut + 64, savedLut);
        for (int i = 0; i < 64; ++i) ColourLut[i] = static_cast<uint8_t>(i);
    }
    void TearDown() override {
        std::copy(savedLut, savedLut + 64, ColourLut);
        hooks.onPpuAddress = savedHook;
        ammc3 = AMmc3{};
        acpu.boardIrq = 0;
        accurateStop();
        test::unloadTestImage();
    }

    // The same contents and power-on registers for both runs of a scenario.
    static void prepare(const Scenario& s) {
        std::mt19937 rng(s.seed);
        auto byte = [&] { return static_cast<uint8_t>(rng()); };
        appuPower();
        // Each pattern table's four banks in reverse order, as a board with 1 KB banks may map them.
        for (int k = 0; k < 8; ++k) ppuMap.pattern[k] = loadedBanks[s.banksApart ? k ^ 3 : k];
        // Sparse patterns (a quarter of each plane's bits): background pixels as often clear
        // as opaque.
        for (int k = 0; k < 8; ++k)
            for (int i = 0; i < 0x400; ++i) ppuMap.pattern[k][i] = byte() & byte();
        for (int slot = 0; slot < 4; ++slot)
            for (int i = 0; i < 0x400; ++i) ppuMap.nametable[slot][i] = byte();
        for (int i = 0; i < 32; ++i) mem.ppu[0x3F00 + i] = byte() & 0x3F;
        // Sprites crowd a few lines (eight or more: overflow and the misaligned search) and
        // scatter over the rest; sprite 0 sits where it can hit.
        constexpr uint8_t kCrowded[] = {20, 21, 60, 100, 103, 180};
        for (int n = 0; n < 64; ++n) {
            const uint8_t y = (rng() % 3) ? kCrowded[rng() % 6] : static_cast<uint8_t>(rng() % 256);
            mem.spriteRam[n * 4] = y;
            mem.spriteRam[n * 4 + 1] = byte();
            mem.spriteRam[n * 4 + 2] = byte();
            mem.spriteRam[n * 4 + 3] = byte();
        }
        if (s.sprite0X >= 0) mem.spriteRam[3] = static_cast<uint8_t>(s.sprite0X);
        appuResync();
        appu.mask = 0x1E;
        ammc3 = AMmc3{};
        ammc3.active = s.mmc3 ? 1 : 0;
        ammc3.enabled = 1;
        ammc3.latch = 7;
        acpu.boardIrq = 0;
    }

    // One run over the scenario's accesses: each catch-up in runs (appuSyncTo, and the status
    // read without one where the PPU allows it, as the CPU does), or dot by dot.
    static Outcome run(const Scenario& s, bool singleDots) {
        prepare(s);
        Outcome out;
        fetchLog = &out.fetches;
        hooks.onPpuAddress = s.latching ? logFetch : nullptr;
        std::mt19937 rng(s.seed ^ 0x5EEDu);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        const uint64_t end = appu.dots + static_cast<uint64_t>(s.frames) * 341 * 262;
        uint64_t at = appu.dots;
        while (at < end) {
            at += (pick(16) == 0) ? 300 + static_cast<uint64_t>(pick(3000)) : 1 + static_cast<uint64_t>(pick(s.maxGap));
            const int kind = (s.polling && pick(8)) ? 0 : pick(20);
            const uint8_t value = static_cast<uint8_t>(rng());
            // The status read of the CPU: without a catch-up when the PPU says nothing changes.
            if (kind < 3 && !singleDots && appuStatusSteady(at)) {
                out.reads.push_back(appuReadStatus());
                out.statusFlags |= out.reads.back() & 0xE0;
                continue;
            }
            if (singleDots) {
                while (appu.dots < at) appuStep1();
            } else {
                appuSyncTo(at);
            }
            switch (kind) {
            case 0: case 1: case 2:
                out.reads.push_back(appuReadRegister(0x2002));
                out.statusFlags |= out.reads.back() & 0xE0;
                continue;  // the counter as the read saw it may lag behind when it skips the catch-up
            case 3: case 4: {
                // Mostly rendering on, with the left columns, greyscale and emphasis varied.
                static constexpr uint8_t kMasks[] = {0x1E, 0x18, 0x08, 0x10, 0x1F, 0x1A, 0x1C, 0x00, 0xFE, 0x16};
                appuWriteRegister(0x2001, kMasks[pick(10)] | (value & 0xE1 & (pick(4) == 0 ? 0xFF : 0)));
                break;
            }
            case 5: appuWriteRegister(0x2000, value & 0x3F); break;
            case 6: case 7: case 8: appuWriteRegister(0x2005, value); break;
            case 9: appuWriteRegister(0x2006, pick(3) ? static_cast<uint8_t>(value & 0x3F) : value); break;
            case 10: appuWriteRegister(0x2007, value); break;
            case 11: out.reads.push_back(appuReadRegister(0x2007)); break;
            case 12: appuWriteRegister(0x2003, value); break;
            case 13: appuWriteRegister(0x2004, value); break;
            case 14: case 15: out.reads.push_back(appuReadRegister(0x2004)); break;
            case 16: appuWriteRegister(0x2006, 0x3F); break;  // the palette: the next $2007 goes there
            default: break;  // a catch-up alone
            }
            out.counters.push_back(ammc3.counter);
            out.counters.push_back(acpu.boardIrq);
            out.records.push_back(recordHash());
        }
        if (singleDots) {
            while (appu.dots < end) appuStep1();
        } else {
            appuSyncTo(end);
        }
        hooks.onPpuAddress = nullptr;
        fetchLog = nullptr;
        out.picture.assign(mem.frameBuffer, mem.frameBuffer + kFrameBufferSize);
        out.emphasis.assign(lineEmphasis, lineEmphasis + 240);
        out.oam.assign(mem.spriteRam, mem.spriteRam + 256);
        out.vram.assign(mem.ppu + 0x2000, mem.ppu + 0x4000);
        for (int slot = 0; slot < 4; ++slot)
            out.vram.insert(out.vram.end(), ppuMap.nametable[slot], ppuMap.nametable[slot] + 0x400);
        out.ppu = appu;
        return out;
    }

    void (*savedHook)(uint16_t) = hooks.onPpuAddress;
    uint8_t savedLut[64] = {};
};

// The first differing byte of two pictures, as a line and column.
std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return "line " + std::to_string(i / kFrameBufferPitch) + " x " +
                   std::to_string(static_cast<int>(i % kFrameBufferPitch) - 8);
    return "none";
}

TEST_F(AccuratePpuRuns, CatchingUpInRunsMatchesSingleDots) {
    const Scenario kScenarios[] = {
        {"sparse accesses", 1, false, false, 4, 2000},
        {"dense accesses", 2, false, false, 3, 40},
        {"counter clocked by A12", 3, true, false, 4, 400},
        {"counter, dense", 4, true, false, 3, 30},
        {"latching board", 5, false, true, 3, 300},
        {"latching board and counter", 6, true, true, 3, 60},
        {"every dot", 7, true, false, 2, 3},
        // Sprite 0 on the last two columns: it hits on 254, never on 255.
        {"sprite 0 at the right edge", 8, false, false, 3, 200, 0xFE},
        {"sprite 0 on the last column", 9, false, false, 3, 200, 0xFF},
        {"latching board, sprite 0 on the last column", 10, false, true, 3, 200, 0xFF},
        {"polling", 11, false, false, 4, 24, -1, true},
        {"polling, counter clocked by A12", 12, true, false, 4, 24, -1, true},
        {"pattern banks out of order", 13, false, false, 4, 1500, -1, false, true},
    };
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        const Outcome runs = run(s, false);
        const Outcome dots = run(s, true);
        EXPECT_EQ(runs.reads, dots.reads);
        EXPECT_EQ(runs.counters, dots.counters);
        for (size_t i = 0; i < runs.records.size() && i < dots.records.size(); ++i)
            if (runs.records[i] != dots.records[i]) {
                ADD_FAILURE() << "the PPU's record differs after access " << i;
                break;
            }
        EXPECT_TRUE(runs.fetches == dots.fetches) << runs.fetches.size() << " fetches against " << dots.fetches.size();
        EXPECT_EQ(s.latching, !dots.fetches.empty());
        EXPECT_TRUE(runs.picture == dots.picture) << "first difference at " << firstDifference(runs.picture, dots.picture);
        EXPECT_GT(std::set<uint8_t>(dots.picture.begin(), dots.picture.end()).size(), 16u) << "a picture of few colours";
        EXPECT_EQ(runs.emphasis, dots.emphasis);
        EXPECT_EQ(runs.oam, dots.oam);
        EXPECT_EQ(runs.vram, dots.vram);
        EXPECT_EQ(std::memcmp(&runs.ppu, &dots.ppu, sizeof(APpu)), 0)
            << "line " << runs.ppu.scanline << " dot " << runs.ppu.dot << " v " << runs.ppu.v << "/" << dots.ppu.v;
        // The fixture reaches what it is for: sprite-0 hits, overflows, the vertical blank and
        // the counter's IRQ.
        EXPECT_EQ(dots.statusFlags, s.sprite0X == 0xFF ? 0xA0 : 0xE0);
        EXPECT_EQ(dots.ppu.frame, static_cast<uint32_t>(s.frames));
        if (s.mmc3) {
            std::set<uint8_t> counts;
            for (size_t i = 0; i < dots.counters.size(); i += 2) counts.insert(dots.counters[i]);
            EXPECT_EQ(counts.size(), 8u) << "the counter runs through 7 to 0";
            EXPECT_EQ(acpu.boardIrq, 1);
        }
    }
}

// Register writes at chosen dots, caught up with in runs and dot by dot: the whole-line and
// whole-group paths must fall back where a line does not start as they expect. Rendering stopped
// in the middle of a line leaves the shifters part-way through a tile; started again before a
// later line's first dot, that line starts with attribute bits that differ within a tile.
TEST_F(AccuratePpuRuns, ScriptedWritesMatchSingleDots) {
    struct Write {
        int line, dot;
        uint16_t reg;
        uint8_t value;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
        int checkLine;  // the shifters' attribute bits at its dot 1 differ within a tile (-1: none)
    };
    const Case cases[] = {
        {"rendering stopped mid-line, started in the blank before a line",
         {{10, 100, 0x2001, 0x00}, {12, 338, 0x2001, 0x1E}}, 13},
        {"rendering stopped mid-line, started on the line's first dot",
         {{30, 203, 0x2001, 0x00}, {33, 0, 0x2001, 0x1E}}, 33},
        {"rendering stopped mid-line, started in the middle of a later line",
         {{50, 45, 0x2001, 0x00}, {52, 130, 0x2001, 0x1E}}, -1},
        {"scroll moved in the blank between lines", {{70, 300, 0x2005, 0x35}, {70, 302, 0x2005, 0x51}}, -1},
    };
    const uint64_t end = 341 * 262;  // the picture of the frame the writes are in
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pictures[2];
        APpu records[2];
        for (int singleDots = 0; singleDots < 2; ++singleDots) {
            prepare({"scripted", 40, false, false, 1, 1});
            appu.fineX = 5;
            // Every tile on palette 3: the attribute shifters are all ones after each load, so a
            // stop between two loads leaves them part-way.
            for (int slot = 0; slot < 4; ++slot)
                std::fill(ppuMap.nametable[slot] + 0x3C0, ppuMap.nametable[slot] + 0x400, 0xFF);
            auto catchUp = [&](uint64_t to) {
                if (singleDots) {
                    while (appu.dots < to) appuStep1();
                } else {
                    appuSyncTo(to);
                }
            };
            for (const Write& w : c.writes) {
                catchUp(static_cast<uint64_t>(w.line * 341 + w.dot));
                appuWriteRegister(w.reg, w.value);
            }
            if (singleDots && c.checkLine >= 0) {
                catchUp(static_cast<uint64_t>(c.checkLine * 341 + 1));
                const uint8_t attributes = static_cast<uint8_t>(appu.atLo);
                EXPECT_TRUE(attributes != 0x00 && attributes != 0xFF)
                    << "the line starts with whole attribute bytes";
            }
            catchUp(end);
            pictures[singleDots].assign(mem.frameBuffer, mem.frameBuffer + kFrameBufferSize);
            records[singleDots] = appu;
        }
        EXPECT_TRUE(pictures[0] == pictures[1])
            << "first difference at " << firstDifference(pictures[0], pictures[1]);
        EXPECT_EQ(std::memcmp(&records[0], &records[1], sizeof(APpu)), 0);
    }
}

// A $2002 read may skip the catch-up where the PPU says the dots up to it cannot change what the
// read sees; on a line with sprite 0 that depends on where its pixels first meet opaque
// background. Walked dot by dot over a frame of each of sixteen random pictures, scrolls and
// left-column settings: wherever it says so for the dots ahead, the flags and the frame count
// there are those of here, and the read does not land on the dot that would suppress the
// vertical blank.
TEST_F(AccuratePpuRuns, StatusReadsSkipTheCatchUpOnlyWhereNothingChanges) {
    constexpr int kAhead[] = {1, 2, 3, 8, 21, 55, 144, 341, 1000, 5000, 30000};
    constexpr uint8_t kMasks[] = {0x1E, 0x18, 0x1A, 0x1C};
    int hits = 0;
    for (uint32_t seed = 21; seed < 37; ++seed) {
        SCOPED_TRACE(seed);
        prepare({"walk", seed, false, false, 1, 1});
        std::mt19937 rng(seed);
        appu.mask = kMasks[rng() % 4];
        appu.fineX = static_cast<uint8_t>(rng() % 8);
        appu.t = appu.v = static_cast<uint16_t>(rng() & 0x7FFF);
        struct Seen {
            uint8_t flags;
            uint32_t frame;
            int position;
        };
        std::vector<Seen> trace;
        std::vector<std::pair<size_t, size_t>> claims;
        const uint64_t start = appu.dots;
        while (appu.dots - start < 341 * 262 + 400) {
            const size_t here = static_cast<size_t>(appu.dots - start);
            trace.push_back({static_cast<uint8_t>(appu.vbl << 2 | appu.spriteZeroHit << 1 | appu.spriteOverflow),
                             appu.frame, appu.scanline * 341 + appu.dot});
            for (int n : kAhead)
                if (appuStatusSteady(appu.dots + static_cast<uint64_t>(n)))
                    claims.push_back({here, here + static_cast<size_t>(n)});
            const uint8_t before = appu.spriteZeroHit;
            appuStep1();
            if (appu.spriteZeroHit && !before) hits += 1;
        }
        for (const auto& [from, to] : claims) {
            if (to >= trace.size()) continue;
            const Seen& a = trace[from];
            const Seen& b = trace[to];
            ASSERT_EQ(a.flags, b.flags) << "flags changed between positions " << a.position << " and " << b.position;
            ASSERT_EQ(a.frame, b.frame) << "frame changed between positions " << a.position << " and " << b.position;
            ASSERT_NE(b.position, 241 * 341 + 1) << "a read on the suppressing dot from " << a.position;
        }
        EXPECT_GT(claims.size(), trace.size()) << "the skip barely ever applies";
    }
    EXPECT_GE(hits, 12) << "sprite 0 hits in most of the pictures";
}

// A board that counts every rise of A12 (the J.Y. Company's counter on its A12 source) hears
// each one when the PPU catches up in runs as it does dot by dot: with the background at $1000
// (a rise at every tile's pattern fetch) and with the sprites there (one at every sprite slot).
TEST(AccurateEveryRise, RunsReportEachRiseAsSingleDotsDo) {
    test::ImageSpec spec;
    spec.mapper = 90;
    spec.prg16 = 8;
    spec.chr8 = 8;
    spec.code = {{0xC000, {0x4C, 0x00, 0xC0}}};
    ASSERT_TRUE(test::loadTestImage(spec, "every_rise.nes"));
    struct Case {
        const char* name;
        uint8_t ctrl;
        uint32_t atLeast;  // rises in the two frames
    } cases[] = {{"background at $1000", 0x10, 2 * 240 * 32}, {"sprites at $1000", 0x08, 2 * 240 * 8}};
    for (const Case& c : cases) {
        uint32_t rises[2] = {};
        for (int singleDots = 0; singleDots < 2; ++singleDots) {
            accuratePower();
            ASSERT_EQ(ammc3.everyRise, 1);
            aboard.config = 1 | (1 << 6);  // A12 source, counting up, 8-bit prescaler
            aboard.enabled = 1;
            aboard.prescaler = 0;
            aboard.counter = 0;
            appu.ctrl = c.ctrl;
            appu.mask = 0x1E;
            std::mt19937 rng(7);
            const uint64_t end = appu.dots + 2u * 341 * 262;
            while (appu.dots < end) {
                if (singleDots) {
                    appuStep1();
                } else {
                    appuSyncTo(std::min(end, appu.dots + 1 + rng() % 700));
                }
            }
            rises[singleDots] = (aboard.counter & 0xFF) * 256 + (static_cast<uint32_t>(aboard.prescaler) & 0xFF);
            accurateStop();
        }
        EXPECT_EQ(rises[0], rises[1]) << c.name;
        EXPECT_GE(rises[1], c.atLeast) << c.name;
    }
    test::unloadTestImage();
}

}  // namespace
}  // namespace kaplor
