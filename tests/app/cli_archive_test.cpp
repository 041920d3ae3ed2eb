// kaplor-cli with images inside archives: "archive.zip" runs its first image in name order (and
// names the others), "archive.zip#name.nes" runs that image, each giving the frame of the plain
// file; a refused archive is reported with its sentence; db build reads archives and DAT files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/archive_image.h"
#include "support/cli_runner.h"
#include "support/test_archive.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

std::string shellQuoted(const std::string& path) {
    return "'" + path + "'";
}

// A program that fills the backdrop with `colour` and turns the background on, so that its frame
// tells which image ran.
std::vector<uint8_t> backdropImage(uint8_t colour) {
    ImageSpec spec{.prg16 = 1, .chr8 = 1};
    spec.code = {{0xC000, {0xA9, 0x3F,   0x8D, 0x06, 0x20, 0xA9, 0x00, 0x8D, 0x06, 0x20, // $2006 = $3F00
                           0xA9, colour, 0x8D, 0x07, 0x20,                               // backdrop colour
                           0xA9, 0x08,   0x8D, 0x01, 0x20,                               // background on
                           0x4C, 0x14,   0xC0}}};                                        // spin
    return buildImage(spec);
}

std::string frameCrc(const CliResult& r) {
    const size_t at = r.out.find("frame_crc=");
    return at == std::string::npos ? "" : r.out.substr(at + 10, 8);
}

std::string runFrames(const std::string& image) {
    const CliResult r = runCli("run " + shellQuoted(image) + " --frames 3 --no-sound");
    EXPECT_EQ(r.status, 0) << image << ": " << r.err;
    return frameCrc(r);
}

} // namespace

TEST(CliArchive, RunsTheImageInsideAnArchiveAsThePlainFile) {
    const std::string dir = tempDir() + "cli_archive/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> red = backdropImage(0x16), blue = backdropImage(0x12);
    const std::string plainRed = writeTempFile("cli_archive/red.nes", red);
    const std::string plainBlue = writeTempFile("cli_archive/blue.nes", blue);
    const std::string redCrc = runFrames(plainRed), blueCrc = runFrames(plainBlue);
    ASSERT_EQ(redCrc.size(), 8u);
    ASSERT_NE(redCrc, blueCrc);

    for (const ArchiveKind kind : {ArchiveKind::zip, ArchiveKind::sevenZip}) {
        const std::string archive = dir + (kind == ArchiveKind::zip ? "two games.zip" : "two games.7z");
        SCOPED_TRACE(archive);
        ASSERT_TRUE(writeTestArchive(archive, kind, {{"z/blue.nes", blue}, {"a red.nes", red}}));
        EXPECT_EQ(runFrames(archive + "#z/blue.nes"), blueCrc);
        EXPECT_EQ(runFrames(archive + "#a red.nes"), redCrc);
        // Alone, the first in name order runs, and the others are named.
        const CliResult alone = runCli("run " + shellQuoted(archive) + " --frames 3 --no-sound");
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_EQ(frameCrc(alone), redCrc);
        EXPECT_NE(alone.err.find(archive + "#z/blue.nes"), std::string::npos) << alone.err;
        const CliResult info = runCli("info " + shellQuoted(archive + "#z/blue.nes"));
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("kind: ines"), std::string::npos) << info.out;
    }
    // A single image runs without a word on stderr.
    const std::string single = dir + "single.zip";
    ASSERT_TRUE(writeTestArchive(single, ArchiveKind::zip, {{"blue.nes", blue}}));
    const CliResult one = runCli("run " + shellQuoted(single) + " --frames 3 --no-sound");
    EXPECT_EQ(frameCrc(one), blueCrc);
    EXPECT_EQ(one.err, "");
}

TEST(CliArchive, RefusedArchivesAreReportedWithTheirSentence) {
    const std::string dir = tempDir() + "cli_archive_bad/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> game = backdropImage(0x16);
    ASSERT_TRUE(writeTestArchive(dir + "locked.zip", ArchiveKind::zip, {{"a.nes", game}}, "pw"));
    ASSERT_TRUE(writeTestArchive(dir + "up.zip", ArchiveKind::zip, {{"../a.nes", game}}));
    ASSERT_TRUE(writeTestArchive(dir + "empty.zip", ArchiveKind::zip, {{"readme.txt", {'x'}}}));
    {
        std::FILE* f = std::fopen((dir + "junk.7z").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("7z? no", f);
        std::fclose(f);
    }
    const struct {
        std::string path;
        const char* sentence;
    } cases[] = {
        {dir + "locked.zip#a.nes", archive_text::kEncrypted},
        {dir + "locked.zip", archive_text::kEncrypted},
        {dir + "up.zip", archive_text::kUnsafeName},
        {dir + "empty.zip", archive_text::kNoImage},
        {dir + "junk.7z", archive_text::kDamaged},
        {dir + "missing.zip", "cannot open"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"run %s --frames 1 --no-sound", "info %s"}) {
            std::string args = command;
            args.replace(args.find("%s"), 2, shellQuoted(c.path));
            const CliResult r = runCli(args);
            EXPECT_EQ(r.status, 2) << args;
            EXPECT_EQ(lineCount(r.err), 1) << args << ": " << r.err;
            EXPECT_NE(r.err.find(c.sentence), std::string::npos) << args << ": " << r.err;
        }
    }
}

TEST(CliArchive, RealGamesRunTheSameFromAZipAsFromTheirFiles) {
    const std::string games = testRom("games");
    if (games.empty()) GTEST_SKIP() << "no shared test ROMs";
    std::vector<TestEntry> entries;
    std::vector<std::string> plain;
    for (const auto& e : std::filesystem::directory_iterator(games)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".nes" && e.path().extension() != ".NES") continue;
        std::FILE* f = std::fopen(e.path().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> bytes(std::filesystem::file_size(e.path()));
        ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        entries.push_back({"games/" + name, bytes});
        plain.push_back(e.path().string());
    }
    ASSERT_FALSE(entries.empty());
    const std::string archive = tempDir() + "real games.zip";
    ASSERT_TRUE(writeTestArchive(archive, ArchiveKind::zip, entries));
    for (size_t i = 0; i < entries.size(); ++i) {
        const CliResult fromFile = runCli("run " + shellQuoted(plain[i]) + " --frames 120 --no-sound");
        const CliResult fromZip = runCli("run " + shellQuoted(archive + "#" + entries[i].name) + " --frames 120 --no-sound");
        EXPECT_EQ(fromZip.status, fromFile.status) << entries[i].name << ": " << fromZip.err;
        EXPECT_EQ(frameCrc(fromZip), frameCrc(fromFile)) << entries[i].name;
        if (fromFile.status == 0) {
            EXPECT_EQ(frameCrc(fromFile).size(), 8u) << entries[i].name;
        }
    }
}
