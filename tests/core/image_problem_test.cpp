// The sentence that tells a user why a file does not run as a game.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "core/rom_image.h"
#include "runner/image_probe.h"
#include "settings/doderid.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

// Each kind of bad file maps to one fixed sentence. An empty sentence means the file can be opened
// as a game.
TEST(GameImageProblem, OneClearSentencePerKindOfBadFile) {
    std::vector<uint8_t> truncated = buildImage(ImageSpec{.prg16 = 2, .chr8 = 1});
    // Cutting 4000 bytes removes the end of the 8 KB CHR ROM, so the sentence names CHR.
    truncated.resize(truncated.size() - 4000);
    // A 128-byte header with the NSF magic followed by 16 data bytes. The empty sentence for it
    // shows NSF files are accepted.
    std::vector<uint8_t> nsf(128 + 16, 0);
    std::memcpy(nsf.data(), "NESM\x1a\x01", 6);
    // A folder with a game's extension must still be reported as a folder.
    std::filesystem::create_directories(tempDir() + "a_folder.nes");
    const struct {
        std::string path;
        const char* sentence;
    } cases[] = {
        {tempDir() + "no_such_game.nes", "no such file"},
        {tempDir() + "a_folder.nes", "this is a folder, not a game image"},
        {writeTempFile("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'}), "not a game image"},
        {writeTempFile("empty.nes", {}), "not a game image"},
        {writeTempFile("truncated.nes", truncated), "the file is shorter than its header says (the CHR ROM is cut off)"},
        {writeTempFile("mapper100.nes", buildImage(ImageSpec{.mapper = 100})), "mapper 100 is not supported"},
        {writeTempFile("good.nes", buildImage(ImageSpec{})), ""},
        {writeTempFile("tune.nsf", nsf), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(gameImageProblem(c.path), c.sentence) << c.path;
    // The loader refuses with the same words.
    DODERID emu;
    EXPECT_FALSE(loadRom(emu, tempDir() + "mapper100.nes"));
    EXPECT_EQ(lastLoadError(), "mapper 100 is not supported");
    // The image is unloaded after the refused load.
    unloadRom(emu);
}
