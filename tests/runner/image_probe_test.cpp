// Asking what a file is while a game runs: the answer, and a running game left exactly as it was.
#include "runner/image_probe.h"

#include <gtest/gtest.h>

#include <cstring>

#include "boards/bandai_fcg.h"
#include "core/machine.h"
#include "runner/runner.h"
#include "support/test_image.h"

namespace kaplor {
namespace {

TEST(ImageProbe, ProbingAnotherBandaiImageLeavesTheRunningGamesEepromAlone) {
    // A running mapper-16 game with its saves in the serial EEPROM, and its protocol chosen.
    FrontEnd front;
    Runner runner(front);
    RunnerSettings s;
    s.batteryFiles = false;
    s.cheatFile = false;
    test::ImageSpec running;
    running.mapper = 16;
    ASSERT_EQ(runner.open(test::writeTempFile("running16.nes", test::buildImage(running)), s), "");
    for (int i = 0; i < 256; ++i) eepromImage[i] = static_cast<uint8_t>(i ^ 0x5A);
    EepromVariant = 2;
    const std::string romPath = rom.path;
    const uint32_t romCrc = rom.crc;

    // Another mapper-16 image dropped on the window: the database fix-ups for it must not touch
    // the live EEPROM or protocol, nor the running image's description.
    test::ImageSpec dropped;
    dropped.mapper = 16;
    dropped.prg16 = 4;
    const ImageProbe probe = probeImage(test::writeTempFile("dropped16.nes", test::buildImage(dropped)));
    EXPECT_EQ(probe.kind, kImageCartridge);
    EXPECT_EQ(probe.problem, "");
    for (int i = 0; i < 256; ++i) ASSERT_EQ(eepromImage[i], static_cast<uint8_t>(i ^ 0x5A)) << i;
    EXPECT_EQ(EepromVariant, 2);
    EXPECT_EQ(rom.path, romPath);
    EXPECT_EQ(rom.crc, romCrc);
    EXPECT_TRUE(runner.runFrame());
    runner.close();
}

TEST(ImageProbe, KindsAndSentences) {
    test::ImageSpec game;
    const struct {
        const char* name;
        std::string path;
        int32_t kind;
        const char* problem;
    } cases[] = {
        {"cartridge", test::writeTempFile("probe-game.nes", test::buildImage(game)), kImageCartridge, ""},
        {"missing", test::tempDir() + "/probe-missing.nes", kImageNone, "no such file"},
        {"folder", test::tempDir(), kImageNone, "this is a folder, not a game image"},
        {"text", test::writeTempFile("probe-text.nes", {'h', 'e', 'l', 'l', 'o'}), kImageNone, "not a game image"},
    };
    for (const auto& c : cases) {
        const ImageProbe probe = probeImage(c.path);
        EXPECT_EQ(probe.kind, c.kind) << c.name;
        EXPECT_EQ(probe.problem, c.problem) << c.name;
        int32_t kind = -1;
        EXPECT_EQ(gameImageProblem(c.path, &kind), c.problem) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
}

}  // namespace
}  // namespace kaplor
