// kaplor-cli nsf as a user runs it: the header lines, the WAV file and the refusals.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_image.h"

using namespace kaplor::test;

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result runCli(const std::string& args) {
    const std::string errFile = tempDir() + "nsf_stderr.txt";
    const std::string cmd = std::string(KAPLOR_CLI_PATH) + " " + args + " 2>" + errFile;
    Result r{};
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream e(errFile, std::ios::binary);
    r.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    return r;
}

int lineCount(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// Two songs: init stores the song index; play sounds a VRC6 pulse for song 1 and keeps quiet for
// song 2, or never returns for song 2 when `runaway` is set.
std::string tuneFile(const std::string& name, bool runaway = false) {
    std::vector<uint8_t> f(128, 0);
    std::memcpy(f.data(), "NESM\x1A\x01\x02\x01\x00\x80\x00\x80\x00\x81", 14);
    std::memcpy(f.data() + 0x0E, "Cli Tune", 8);
    std::memcpy(f.data() + 0x2E, "Someone", 7);
    std::memcpy(f.data() + 0x4E, "2024 Nobody", 11);
    std::vector<uint8_t> code(0x200, 0);
    const uint8_t init[] = {0x85, 0x00, 0x60};  // STA $00; RTS
    const uint8_t play[] = {0xA5, 0x00, 0xD0, 0x10,        // LDA $00; BNE song2
                            0xA9, 0x3F, 0x8D, 0x00, 0x90,  // VRC6 pulse 1: volume 15, duty 3
                            0xA9, 0x40, 0x8D, 0x01, 0x90,  // period low
                            0xA9, 0x80, 0x8D, 0x02, 0x90,  // period high, enable
                            0x60,
                            0x4C, 0x14, 0x81};             // song2: JMP $8114 (itself) or RTS
    std::memcpy(code.data(), init, sizeof init);
    std::memcpy(code.data() + 0x100, play, sizeof play);
    if (!runaway) code[0x114] = 0x60;
    f.insert(f.end(), code.begin(), code.end());
    return writeTempFile(name, f);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int16_t sampleAt(const std::vector<uint8_t>& wav, size_t i) {
    return static_cast<int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
}

}  // namespace

TEST(CliNsf, PrintsTheHeaderAndWritesTheSong) {
    const std::string wav = tempDir() + "cli_tune.wav";
    Result r = runCli("nsf " + tuneFile("cli_tune.nsf") + " --seconds 2 --wav " + wav);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"name: Cli Tune\n", "artist: Someone\n", "copyright: 2024 Nobody\n", "songs: 2\n",
                             "song: 1\n", "chunks: 120\n", "samples: 88200\n", "play runaways: 0\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    const std::vector<uint8_t> bytes = readFile(wav);
    ASSERT_EQ(bytes.size(), 44u + 2 * 88200);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    int loud = 0;
    for (size_t i = 0; i < 88200; ++i) loud += std::abs(sampleAt(bytes, i)) > 1000;
    EXPECT_GT(loud, 40000);

    // Song 2 is silent; at 22050 Hz a chunk is 368 samples.
    r = runCli("nsf " + tuneFile("cli_tune2.nsf") + " --song 2 --seconds 1 --rate 22050 --engine 2 --effect 2 --wav " + wav);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("song: 2\n"), std::string::npos);
    EXPECT_NE(r.out.find("chunks: 60\n"), std::string::npos);
    EXPECT_NE(r.out.find("samples: 22080\n"), std::string::npos);
    const std::vector<uint8_t> quiet = readFile(wav);
    ASSERT_EQ(quiet.size(), 44u + 2 * 22080);
    for (size_t i = 0; i < 22080; ++i) ASSERT_EQ(sampleAt(quiet, i), 0) << i;
}

TEST(CliNsf, RunawayPlayRoutineIsAWarningNotAFailure) {
    const std::string wav = tempDir() + "cli_runaway.wav";
    Result r = runCli("nsf " + tuneFile("cli_runaway.nsf", true) + " --song 2 --seconds 1 --wav " + wav);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("play runaways: 60\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("warning: the play routine did not return"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(wav).size(), 44u + 2 * 44100);
}

TEST(CliNsf, BadInputIsOneLineAndStatusTwo) {
    const std::string tune = tuneFile("cli_bad.nsf");
    const std::string wav = tempDir() + "cli_bad.wav";
    const std::string cart = writeTempFile("cli_cart.nes", buildImage({}));
    for (const std::string& args :
         {std::string("nsf"), "nsf " + tune, "nsf " + cart + " --wav " + wav, "nsf " + tempDir() + "nothing.nsf --wav " + wav,
          "nsf " + tune + " --wav " + wav + " --rate 32000", "nsf " + tune + " --wav " + wav + " --song 0",
          "nsf " + tune + " --wav " + wav + " --song 3", "nsf " + tune + " --wav " + wav + " --engine 3",
          "nsf " + tune + " --wav " + wav + " --effect 3", "nsf " + tune + " --wav " + wav + " --seconds 0",
          "nsf " + tune + " --wav " + wav + " --seconds x", "nsf " + tune + " --wav", "nsf " + tune + " --bogus",
          "nsf " + tune + " --wav " + tempDir() + "no/such/dir/out.wav"}) {
        SCOPED_TRACE(args);
        Result r = runCli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
    }
}
