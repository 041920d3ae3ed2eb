// kaplor-cli run and bench: the summary line, determinism, input scripts and bad input.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/test_image.h"

using namespace kaplor::test;

namespace {

std::string writeText(const std::string& name, const std::string& text) {
    return writeTempFile(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// A program that never turns rendering on: C000: JMP $C000.
std::string spinImage() {
    ImageSpec spec{.prg16 = 1, .chr8 = 1};
    spec.code = {{0xC000, {0x4C, 0x00, 0xC0}}};
    return writeTempFile("spin.nes", buildImage(spec));
}

// "fps=F" with F a decimal with one digit after the point.
bool isRate(const std::string& text) {
    const size_t point = text.find('.');
    if (text.rfind("fps=", 0) != 0 || point == std::string::npos || point == 4 || point + 2 != text.size())
        return false;
    for (size_t i = 4; i < text.size(); ++i)
        if (i != point && !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// "frames=N fps=F frame_crc=XXXXXXXX\n" with upper-case hex digits.
bool isSummary(const std::string& out, const std::string& frames) {
    const std::string head = "frames=" + frames + " ";
    const size_t crcAt = out.find(" frame_crc=");
    if (out.rfind(head, 0) != 0 || crcAt == std::string::npos || out.size() != crcAt + 11 + 8 + 1 ||
        out.back() != '\n')
        return false;
    if (!isRate(out.substr(head.size(), crcAt - head.size()))) return false;
    return out.find_first_not_of("0123456789ABCDEF", crcAt + 11) == out.size() - 1;
}

std::string crcOf(const std::string& out) {
    const size_t at = out.find("frame_crc=");
    return at == std::string::npos ? "" : out.substr(at + 10, 8);
}

} // namespace

TEST(CliRun, PrintsOneSummaryLineWithTheVisibleFrameCrc) {
    const CliResult r = runCli("run " + spinImage() + " --frames 5 --display8");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(isSummary(r.out, "5")) << r.out;
    // Rendering never turned on, all 240 lines shown, palette RAM all colour 0: 256 x 240 zero
    // colour numbers.
    const std::vector<uint8_t> blank(256 * 240, 0);
    char expected[9];
    std::snprintf(expected, sizeof expected, "%08lX",
                  crc32(0, blank.data(), static_cast<uInt>(blank.size())));
    EXPECT_EQ(crcOf(r.out), expected);
}

TEST(CliRun, InputScriptsAreAcceptedAndRunsRepeat) {
    const std::string image = spinImage();
    const std::string script = writeText(
        "input.txt", "# pad changes\n0 1 A+START\n\n10 2 up+Left\n12 1 -\r\n3 4 SELECT+B+RIGHT+DOWN\n");
    const CliResult a = runCli("run " + image + " --frames 20 --input " + script + " --sprites8 --display8");
    const CliResult b = runCli("run " + image + " --frames 20 --input " + script + " --sprites8 --display8");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(crcOf(a.out), crcOf(b.out));
    EXPECT_TRUE(isSummary(a.out, "20")) << a.out;
}

TEST(CliRun, BenchPrintsTheMedianRate) {
    const CliResult r = runCli("bench " + spinImage() + " --frames 30");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_TRUE(isRate(r.out.substr(0, r.out.size() - 1))) << r.out;
}

TEST(CliRun, BadInputIsOneLineOnStderrAndStatus2) {
    const std::string image = spinImage();
    const struct {
        std::string args;
        std::string script; // written to bad.txt and passed with --input when not empty
    } cases[] = {
        {"run", ""},
        {"run " + image, ""},
        {"run " + image + " --frames", ""},
        {"run " + image + " --frames abc", ""},
        {"run " + image + " --frames 0", ""},
        {"run " + image + " --frames -3", ""},
        {"run " + image + " --frames 5 --png", ""},
        {"run " + image + " --frames 5 extra", ""},
        {"run " + tempDir() + "missing.nes --frames 5", ""},
        {"run " + image + " --frames 5 --input " + tempDir() + "missing.txt", ""},
        {"run " + image + " --frames 5", "0 5 A\n"},
        {"run " + image + " --frames 5", "0 0 A\n"},
        {"run " + image + " --frames 5", "0 1 X\n"},
        {"run " + image + " --frames 5", "0 1 A++B\n"},
        {"run " + image + " --frames 5", "0 1\n"},
        {"run " + image + " --frames 5", "0 1 A B\n"},
        {"run " + image + " --frames 5", "x 1 A\n"},
        {"bench", ""},
        {"bench " + image + " --input x", ""},
        {"bench " + image + " --frames 0", ""},
    };
    for (const auto& c : cases) {
        std::string args = c.args;
        if (!c.script.empty()) args += " --input " + writeText("bad.txt", c.script);
        const CliResult r = runCli(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << args;
    }
}

TEST(CliRun, MapperZeroGamesRun) {
    const std::string rom = testRom("games/spritecans.nes");
    if (rom.empty()) GTEST_SKIP() << "shared test ROMs absent";
    const CliResult r = runCli("run \"" + rom + "\" --frames 120");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(isSummary(r.out, "120")) << r.out;
}

// Golden frames of our demo program (assets/demo.s) driven by its pad script. A change of these
// values means the picture changed: say why in the commit that updates them.
TEST(CliRun, DemoGoldenFrames) {
    const std::string demo = KAPLOR_ASSET_DIR "/demo.nes";
    if (!std::filesystem::exists(demo)) GTEST_SKIP() << "demo.nes not assembled (ca65/ld65 missing)";
    const std::string script = std::string(KAPLOR_SOURCE_DIR "/assets/demo_input.txt");
    ASSERT_TRUE(std::filesystem::exists(script)) << script;
    const struct {
        const char* args;
        const char* crc;
    } cases[] = {
        {"--frames 30", "8C3E1969"},             // title and landscape, before any input
        {"--frames 200", "FB146297"},            // ship moved, speed 2, scheme 2
        {"--frames 500", "1E23499B"},            // later speed and scheme, ship elsewhere
        {"--frames 500 --display8", "A3D77D0A"}, // all 240 lines shown
    };
    for (const auto& c : cases) {
        const CliResult r = runCli("run " + demo + " " + c.args + " --input \"" + script + "\"");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(crcOf(r.out), c.crc) << c.args;
    }
    // Without the script the same frame differs: the program reacts to the pad.
    const CliResult still = runCli("run " + demo + " --frames 500");
    EXPECT_NE(crcOf(still.out), "1E23499B");
}
