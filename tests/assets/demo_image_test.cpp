// The demo program built from assets/demo.s: a complete mapper-0 image whose vectors, pattern
// tables and delta sample sit where the program and the hardware expect them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "boards/mapper.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "cpu/cpu.h"
#include "persist/image_file.h"
#include "runner/image_probe.h"
#include "settings/doderid.h"

using namespace kaplor;

namespace {

const char* const kDemoPath = KAPLOR_ASSET_DIR "/demo.nes";

std::vector<uint8_t> readDemo() {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(kDemoPath, "rb");
    if (!f) return bytes;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

constexpr size_t kHeader = 16, kPrg = 0x8000, kChr = 0x2000;

// Byte of the image at CPU address `a` ($8000-$FFFF), and a 16-bit vector there.
uint8_t prgAt(const std::vector<uint8_t>& img, uint16_t a) { return img[kHeader + (a - 0x8000u)]; }
uint16_t vectorAt(const std::vector<uint8_t>& img, uint16_t a) {
    return static_cast<uint16_t>(prgAt(img, a) | prgAt(img, static_cast<uint16_t>(a + 1)) << 8);
}
// The 16 bytes of tile `t` (0-511: background table, then sprite table).
std::vector<uint8_t> tile(const std::vector<uint8_t>& img, int t) {
    auto first = img.begin() + static_cast<long>(kHeader + kPrg + static_cast<size_t>(t) * 16);
    return {first, first + 16};
}
bool blank(const std::vector<uint8_t>& t) {
    for (uint8_t b : t)
        if (b) return false;
    return true;
}

}  // namespace

TEST(DemoImage, IsACompleteNromImage) {
    const auto img = readDemo();
    ASSERT_EQ(img.size(), kHeader + kPrg + kChr) << kDemoPath;
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(img[i], header[i]) << "header byte " << i;

    freeImage();
    rom.path.clear();
    parseImage(kDemoPath);
    EXPECT_EQ(rom.kind, kImageCartridge);
    EXPECT_EQ(rom.mapper, 0);
    EXPECT_EQ(rom.mirroring, 2);  // vertical: the two nametables side by side for horizontal scrolling
    EXPECT_EQ(rom.prgCount, 2);
    EXPECT_EQ(rom.chrCount, 1);
    EXPECT_TRUE(isMapperSupported());
    freeImage();
}

TEST(DemoImage, VectorsPointAtTheirHandlers) {
    const auto img = readDemo();
    ASSERT_EQ(img.size(), kHeader + kPrg + kChr);
    const uint16_t nmi = vectorAt(img, 0xFFFA), reset = vectorAt(img, 0xFFFC), irq = vectorAt(img, 0xFFFE);
    for (uint16_t v : {nmi, reset, irq}) {
        EXPECT_GE(v, 0x8000);
        EXPECT_LT(v, 0xC000);  // code lives below the delta sample at $C000
    }
    EXPECT_EQ(prgAt(img, reset), 0x78);  // SEI
    EXPECT_EQ(prgAt(img, nmi), 0x48);    // PHA: the handler saves A, X and Y first
    EXPECT_EQ(prgAt(img, irq), 0x40);    // RTI

    // Loaded into the machine, the CPU reset takes the vector through the bus.
    DODERID emu;
    ASSERT_TRUE(loadRom(emu, kDemoPath)) << lastLoadError();
    resetMachine();
    EXPECT_EQ(cpu.PC, reset);
    EXPECT_EQ(cpu.S, 0xFF);
    unloadRom(emu);
}

TEST(DemoImage, PatternTablesHoldTheFontAndSprites) {
    const auto img = readDemo();
    ASSERT_EQ(img.size(), kHeader + kPrg + kChr);
    // Text is written as ASCII: the space is blank, every digit and capital has a glyph.
    EXPECT_TRUE(blank(tile(img, ' ')));
    for (int c = '0'; c <= '9'; ++c) EXPECT_FALSE(blank(tile(img, c))) << char(c);
    for (int c = 'A'; c <= 'Z'; ++c) EXPECT_FALSE(blank(tile(img, c))) << char(c);
    // Quarter block 15 (all four quarters lit) is opaque in every pixel.
    const auto full = tile(img, 15);
    for (int row = 0; row < 8; ++row) EXPECT_EQ(full[row] | full[row + 8], 0xFF) << "row " << row;
    // Sprite 0's tile is solid so that its first line sets the hit flag.
    const auto solid = tile(img, 256);
    for (int row = 0; row < 8; ++row) EXPECT_EQ(solid[row], 0xFF) << "row " << row;
}

TEST(DemoImage, KickSampleStaysWithinTheDeltaRange) {
    const auto img = readDemo();
    ASSERT_EQ(img.size(), kHeader + kPrg + kChr);
    // 320 bytes at $C000 (the only address $4012 = 0 can select), decoded as the console does:
    // each bit one step up or down, bit 0 first. The level must move and come back.
    int level = 0, low = 0, high = 0;
    bool allZero = true;
    for (uint16_t a = 0xC000; a < 0xC000 + 320; ++a) {
        const uint8_t b = prgAt(img, a);
        allZero = allZero && b == 0;
        for (int k = 0; k < 8; ++k) {
            level += (b >> k) & 1 ? 1 : -1;
            low = std::min(low, level);
            high = std::max(high, level);
        }
    }
    EXPECT_FALSE(allZero);
    EXPECT_GE(high - low, 10);  // an audible swing
    EXPECT_LE(high, 8);         // +-8 steps of 15 stay inside the +-128 of the decoder
    EXPECT_GE(low, -8);
    EXPECT_LE(std::abs(level), 1);  // ends where it started
}
