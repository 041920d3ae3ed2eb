// Images inside archives seen by the runner: what probing says of them, and a game opened from an
// archive keeps its files (battery, states, screenshots, cheats) under the inner image's name.
#include <gtest/gtest.h>

#include <filesystem>

#include "library/archive_image.h"
#include "runner/image_probe.h"
#include "runner/runner.h"
#include "support/test_archive.h"
#include "support/test_image.h"

namespace kaplor {
namespace {

TEST(ImageProbeArchive, KindsAndSentencesOfArchivedImages) {
    const std::string dir = test::tempDir() + "probe_archive/";
    std::filesystem::create_directories(dir);
    test::ImageSpec spec;
    const std::vector<uint8_t> game = test::buildImage(spec);
    spec.mapper = 100;
    const std::vector<uint8_t> unsupported = test::buildImage(spec);
    ASSERT_TRUE(test::writeTestArchive(dir + "set.zip", test::ArchiveKind::zip,
                                       {{"b.nes", unsupported}, {"a.nes", game}, {"notes.nes", {'h', 'i'}}}));
    ASSERT_TRUE(test::writeTestArchive(dir + "locked.zip", test::ArchiveKind::zip, {{"a.nes", game}}, "pw"));
    ASSERT_TRUE(test::writeTestArchive(dir + "none.7z", test::ArchiveKind::sevenZip, {{"a.txt", {'x'}}}));
    const struct {
        std::string path;
        int32_t kind;
        std::string problem;
    } cases[] = {
        {dir + "set.zip#a.nes", kImageCartridge, ""},
        {dir + "set.zip", kImageCartridge, ""}, // its first image, a.nes
        {dir + "set.zip#b.nes", kImageCartridge, "mapper 100 is not supported"},
        {dir + "set.zip#notes.nes", kImageNone, "not a game image"},
        {dir + "set.zip#c.nes", kImageNone, archive_text::kNoSuchEntry},
        {dir + "locked.zip#a.nes", kImageNone, archive_text::kEncrypted},
        {dir + "none.7z", kImageNone, archive_text::kNoImage},
        {dir + "gone.zip#a.nes", kImageNone, "no such file"},
    };
    for (const auto& c : cases) {
        const ImageProbe probe = probeImage(c.path);
        EXPECT_EQ(probe.kind, c.kind) << c.path;
        EXPECT_EQ(probe.problem, c.problem) << c.path;
    }
}

TEST(ImageProbeArchive, AGameFromAnArchiveIsNamedAfterItsInnerImage) {
    const std::string dir = test::tempDir() + "run_archive/";
    std::filesystem::create_directories(dir);
    test::ImageSpec spec;
    spec.battery = true;
    ASSERT_TRUE(test::writeTestArchive(dir + "Collection.zip", test::ArchiveKind::zip,
                                       {{"sub/Saving Game (J).nes", test::buildImage(spec)}}));
    FrontEnd front;
    Runner runner(front);
    RunnerSettings s;
    s.saveDir = dir;
    s.cheatFile = false;
    ASSERT_EQ(runner.open(dir + "Collection.zip#sub/Saving Game (J).nes", s), "");
    EXPECT_EQ(runner.emulator().romBaseName, "Saving Game (J)");
    EXPECT_TRUE(runner.runFrame());
    runner.close();
    // The battery file lands in the save folder under the inner name; nothing is written inside
    // or beside the archive.
    EXPECT_TRUE(std::filesystem::exists(dir + "Saving Game (J).sav"));
    EXPECT_FALSE(std::filesystem::exists(dir + "Collection.sav"));
    EXPECT_FALSE(std::filesystem::exists(dir + "sub"));
}

} // namespace
} // namespace kaplor
