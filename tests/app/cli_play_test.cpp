// kaplor-cli run with the play features: --rewind N shows the frame a shorter run ends on,
// --run-ahead N the frame a longer run ends on, --code changes what the game reads.
#include <gtest/gtest.h>

#include <string>

#include "support/cli_runner.h"
#include "support/test_image.h"

using namespace kaplor::test;

namespace {

const std::string kDemo = std::string(KAPLOR_ASSET_DIR) + "/demo.nes";
const std::string kDemoInput = KAPLOR_SOURCE_DIR "/assets/demo_input.txt";

std::string crcOf(const CliResult& r) {
    const size_t at = r.out.find("frame_crc=");
    return at == std::string::npos ? "" : r.out.substr(at + 10, 8);
}

std::string run(const std::string& args) {
    const CliResult r = runCli("run " + args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    const std::string crc = crcOf(r);
    EXPECT_EQ(crc.size(), 8u) << r.out;
    return crc;
}

// The demo with its input script (every control, scrolling, sound) and, when present, a test ROM
// that scrolls: rewinding N frames of a run of F gives a run of F - N; running N ahead of a run of
// F gives a run of F + N (a constant input: the test ROM without input, the demo once its script
// has ended).
TEST(CliPlay, RewindAndRunAheadShowTheFramesOfShorterAndLongerRuns) {
    struct Case {
        std::string image;
        std::string input;
        int frames;
        int back;
        int ahead;
    };
    std::vector<Case> cases = {
        {kDemo, kDemoInput, 500, 1, 1},
        {kDemo, kDemoInput, 600, 240, 2},
        {kDemo, "", 700, 699, 3},
    };
    // A test ROM that scrolls by itself.
    if (const std::string parallax = testRom("games/SimpleParallaxDemo.nes"); !parallax.empty())
        cases.push_back({"\"" + parallax + "\"", "", 400, 150, 2});
    // The accurate machine, and codes in force while running ahead (RAM code at the demo's colour
    // scheme, which its B button also moves).
    cases.push_back({kDemo + " --machine accurate", kDemoInput, 400, 90, 2});
    cases.push_back({kDemo + " --code 0008:02", kDemoInput, 500, 60, 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image + " " + std::to_string(c.frames));
        const std::string input = c.input.empty() ? "" : " --input " + c.input;
        const std::string rewound = run(c.image + " --frames " + std::to_string(c.frames) + input + " --rewind " +
                                        std::to_string(c.back));
        EXPECT_EQ(rewound, run(c.image + " --frames " + std::to_string(c.frames - c.back) + input));
        const std::string ahead = run(c.image + " --frames " + std::to_string(c.frames) + input + " --run-ahead " +
                                      std::to_string(c.ahead));
        EXPECT_EQ(ahead, run(c.image + " --frames " + std::to_string(c.frames + c.ahead) + input));
        // And a real difference: the frames compared are not all one picture.
        EXPECT_NE(rewound, ahead);
    }
}

TEST(CliPlay, CodesChangeTheGame) {
    // The demo's colour scheme lives at $0008: a raw code pins it, as the B button would set it.
    const std::string plain = run(kDemo + " --frames 200");
    const std::string pinned = run(kDemo + " --frames 200 --code 0008:02");
    EXPECT_NE(pinned, plain);
    EXPECT_EQ(run(kDemo + " --frames 200 --code 0008:02 --code 0007:00"), run(kDemo + " --frames 200 --code 0008:02+0007:00"));
    const struct {
        const char* args;
        const char* error;
    } refused[] = {
        {" --frames 10 --code BADCODE", "not a Game Genie or raw code: BADCODE"},
        {" --frames 10 --code", "--code needs a code"},
        {" --frames 10 --rewind 10", "--rewind needs fewer frames than --frames"},
        {" --frames 10 --run-ahead 4", "--run-ahead needs a number from 1 to 3"},
        {" --frames 10 --rewind 2 --run-ahead 1", "one at a time"},
    };
    for (const auto& r : refused) {
        const CliResult result = runCli("run " + kDemo + r.args);
        EXPECT_EQ(result.status, 2) << r.args;
        EXPECT_NE(result.err.find(r.error), std::string::npos) << result.err;
    }
}

}  // namespace
