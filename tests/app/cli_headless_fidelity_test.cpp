// kaplor-cli run behaves like the game window with its default settings: the sound is rendered
// (so a program that waits for the delta channel's status bit goes on), --no-sound runs without
// it, and battery files appear only in the folder given by --save-dir.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "persist/save_state.h"
#include "support/cli_runner.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

// Starts a one-shot delta sample (the program's own first 16 bytes), waits until $4015 bit 4
// drops, which happens only when sound chunks are rendered, then stores 1 at $0010.
std::string waitsForSoundImage() {
    ImageSpec spec{.prg16 = 1, .chr8 = 1};
    spec.code = {{0xC000,
                  {
                      0x78,              // SEI
                      0xA9, 0x0F,        // LDA #$0F: fastest rate, no loop
                      0x8D, 0x10, 0x40,  // STA $4010
                      0xA9, 0x00,        // LDA #$00: sample at $C000
                      0x8D, 0x12, 0x40,  // STA $4012
                      0xA9, 0x01,        // LDA #$01: 16 bytes
                      0x8D, 0x13, 0x40,  // STA $4013
                      0xA9, 0x10,        // LDA #$10
                      0x8D, 0x15, 0x40,  // STA $4015: start it
                      0xAD, 0x15, 0x40,  // wait: LDA $4015
                      0x29, 0x10,        // AND #$10
                      0xD0, 0xF9,        // BNE wait
                      0xA9, 0x01,        // LDA #$01
                      0x85, 0x10,        // STA $10
                      0x4C, 0x20, 0xC0,  // JMP *
                  }}};
    return writeTempFile("waits_for_sound.nes", buildImage(spec));
}

// RAM byte $0010 in a state file written by --state-save.
int ramByte10(const std::string& state) {
    std::ifstream in(state, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = kStateCpuMemoryOffset + 0x10;
    return bytes.size() > at ? static_cast<uint8_t>(bytes[at]) : -1;
}

}  // namespace

TEST(CliHeadlessFidelity, SoundIsOnByDefaultAndNoSoundTurnsItOff) {
    const std::string image = waitsForSoundImage();
    const struct {
        const char* options;
        int expected;  // $0010 after 20 frames
    } cases[] = {
        {"", 1},
        {" --engine 2 --rate 22050", 1},
        {" --no-sound", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string state = tempDir() + "fidelity.rts";
        std::filesystem::remove(state);
        const CliResult r = runCli("run " + image + " --frames 20 --state-save " + state + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("audio_crc"), std::string::npos) << "no --wav, no sound checksum";
        EXPECT_EQ(ramByte10(state), c.expected);
    }
    const CliResult both = runCli("run " + image + " --frames 2 --no-sound --wav " + tempDir() + "x.wav");
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--no-sound"), std::string::npos) << both.err;
}

TEST(CliHeadlessFidelity, BatteryFilesOnlyWithASaveFolder) {
    namespace fs = std::filesystem;
    ImageSpec spec{.prg16 = 1, .chr8 = 1, .battery = true};
    // Writes $42 to cartridge RAM at $6000, then spins.
    spec.code = {{0xC000, {0xA9, 0x42, 0x8D, 0x00, 0x60, 0x4C, 0x05, 0xC0}}};
    const std::string image = writeTempFile("battery_fidelity.nes", buildImage(spec));
    const std::string cwdFile = (fs::current_path() / "battery_fidelity.sav").string();
    fs::remove(cwdFile);

    CliResult r = runCli("run " + image + " --frames 3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(cwdFile));
    EXPECT_FALSE(fs::exists(tempDir() + "battery_fidelity.sav"));

    const std::string folder = tempDir() + "saves";
    fs::create_directories(folder);
    r = runCli("run " + image + " --frames 3 --save-dir " + folder);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(cwdFile));
    const std::string sav = folder + "/battery_fidelity.sav";
    ASSERT_TRUE(fs::exists(sav));
    EXPECT_EQ(fs::file_size(sav), 8192u);
    std::ifstream in(sav, std::ios::binary);
    EXPECT_EQ(in.get(), 0x42);
}
