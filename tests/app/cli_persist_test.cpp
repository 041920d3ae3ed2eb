// kaplor-cli run with pictures and save states: --png, --tall, --palette, --state-save, --state-load.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/png_info.h"
#include "support/test_image.h"
#include "video/palette.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

std::string crcOf(const std::string& out) {
    const size_t at = out.find("frame_crc=");
    return at == std::string::npos ? "" : out.substr(at + 10, 8);
}

std::string demoImage() {
    return KAPLOR_ASSET_DIR "/demo.nes";
}

std::string demoScript() {
    return std::string(KAPLOR_SOURCE_DIR "/assets/demo_input.txt");
}

// The demo's pad script as seen from frame `start` on: the buttons held at `start` from frame 0,
// later changes moved back by `start` frames.
std::string scriptFrom(const std::string& path, uint64_t start) {
    std::ifstream in(path);
    std::string line, held = "-", rest;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        uint64_t frame = 0;
        std::string pad, buttons;
        fields >> frame >> pad >> buttons;
        if (frame <= start)
            held = buttons; // the script drives pad 1 only
        else
            rest += std::to_string(frame - start) + " " + pad + " " + buttons + "\n";
    }
    const std::string text = "0 1 " + held + "\n" + rest;
    return writeTempFile("shifted.txt", std::vector<uint8_t>(text.begin(), text.end()));
}

// A program that never turns rendering on: C000: JMP $C000.
std::string spinImage() {
    ImageSpec spec{.prg16 = 1, .chr8 = 1};
    spec.code = {{0xC000, {0x4C, 0x00, 0xC0}}};
    return writeTempFile("persist_spin.nes", buildImage(spec));
}

} // namespace

// A state saved after frame N and loaded into a fresh run gives the frames the uninterrupted
// run shows after N, with the same pad input.
TEST(CliPersist, SaveThenLoadGivesTheSameFollowingFrames) {
    if (!std::filesystem::exists(demoImage())) GTEST_SKIP() << "demo.nes not assembled (ca65/ld65 missing)";
    const std::string demo = demoImage();
    const std::string script = demoScript();
    ASSERT_TRUE(std::filesystem::exists(script));
    for (uint64_t at : {120u, 213u}) {
        SCOPED_TRACE(at);
        const std::string state = tempDir() + "demo" + std::to_string(at) + ".rts";
        const CliResult first = runCli("run " + demo + " --frames " + std::to_string(at) + " --input " +
                                       script + " --state-save " + state);
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(std::filesystem::file_size(state), 49625u); // NROM adds no board block
        for (uint64_t more : {1u, 60u, 250u}) {
            const CliResult whole =
                runCli("run " + demo + " --frames " + std::to_string(at + more) + " --input " + script);
            const CliResult resumed = runCli("run " + demo + " --frames " + std::to_string(more) +
                                             " --state-load " + state + " --input " + scriptFrom(script, at));
            ASSERT_EQ(resumed.status, 0) << resumed.err;
            EXPECT_EQ(crcOf(resumed.out), crcOf(whole.out)) << more;
        }
    }
}

TEST(CliPersist, PngIsTheLastFrameInTheChosenPalette) {
    if (!std::filesystem::exists(demoImage())) GTEST_SKIP() << "demo.nes not assembled (ca65/ld65 missing)";
    const std::string dir = tempDir() + "clipng/";
    std::filesystem::create_directories(dir);
    const std::string args = "run " + demoImage() + " --frames 200 --input " + demoScript();
    const CliResult shortRun = runCli(args + " --png " + dir + "short.png");
    const CliResult tallRun = runCli(args + " --png " + dir + "tall.png --tall");
    const CliResult otherPalette = runCli(args + " --png " + dir + "p2.png --tall --palette 2");
    for (const CliResult* r : {&shortRun, &tallRun, &otherPalette})
        ASSERT_EQ(r->status, 0) << r->err;
    // The palette changes the picture file only, not the frame.
    EXPECT_EQ(crcOf(shortRun.out), crcOf(otherPalette.out));

    const PngInfo s = readPng(dir + "short.png");
    const PngInfo t = readPng(dir + "tall.png");
    const PngInfo p2 = readPng(dir + "p2.png");
    ASSERT_TRUE(s.valid && t.valid && p2.valid);
    EXPECT_EQ(s.width, 256);
    EXPECT_EQ(s.height, 224);
    EXPECT_EQ(t.height, 240);
    EXPECT_EQ(t.colourType, 3);
    EXPECT_GT(t.palette.size(), 1u); // a picture, not a blank screen
    // The short picture is lines 8-231 of the tall one.
    ASSERT_EQ(t.pixels.size(), 256u * 240u);
    EXPECT_TRUE(std::equal(s.pixels.begin(), s.pixels.end(), t.pixels.begin() + 8 * 256));
    // Every colour comes from its table.
    auto fromTable = [](const PngInfo& png, int table) {
        for (uint32_t rgb : png.palette) {
            bool found = false;
            for (int c = 0; c < 64; ++c)
                found = found || builtInColour(table, c) == rgb;
            if (!found) return false;
        }
        return true;
    };
    EXPECT_TRUE(fromTable(t, 7));
    EXPECT_TRUE(fromTable(p2, 2));
    EXPECT_NE(t.palette, p2.palette);
}

TEST(CliPersist, BadFilesAndValues) {
    const std::string image = spinImage();
    const std::string foreign = writeTempFile("foreign.rts", std::vector<uint8_t>(49625, 'K'));
    for (const std::string& args :
         std::vector<std::string>{"--frames 5 --palette 12", "--frames 5 --palette x", "--frames 5 --palette",
                                  "--frames 5 --state-load", "--frames 5 --state-save",
                                  "--frames 5 --state-load " + tempDir() + "missing.rts",
                                  "--frames 5 --state-load " + foreign, "--frames 5 --state-load " + image}) {
        const CliResult r = runCli("run " + image + " " + args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << args;
    }
    // A picture or state that cannot be written: the run still reports its frame.
    const CliResult r = runCli("run " + image + " --frames 5 --png " + tempDir() +
                               "missing/x.png --state-save " + tempDir() + "missing/x.rts");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_FALSE(crcOf(r.out).empty());
    EXPECT_FALSE(std::filesystem::exists(tempDir() + "missing"));
}
