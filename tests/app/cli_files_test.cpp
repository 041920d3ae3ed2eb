// kaplor-cli against awkward files: FIFOs named as inputs, outputs that are links, devices or
// cannot be written whole, over-long input scripts, NSF song numbers beyond the tune.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/expansion.h"
#include "support/cli_runner.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;
namespace fs = std::filesystem;

namespace {

std::string folder() {
    const std::string dir = tempDir() + "cli_files/";
    fs::create_directories(dir);
    return dir;
}

std::string spinImage() {
    ImageSpec spec{.prg16 = 1, .chr8 = 1};
    spec.code = {{0xC000, {0x4C, 0x00, 0xC0}}};  // JMP $C000
    return writeTempFile("cli_files_spin.nes", buildImage(spec));
}

// Two songs whose init and play routines return at once.
std::string twoSongTune() {
    std::vector<uint8_t> f(128, 0);
    std::memcpy(f.data(), "NESM\x1A\x01\x02\x01\x00\x80\x00\x80\x01\x80", 14);
    f.push_back(0x60);  // $8000: RTS (init)
    f.push_back(0x60);  // $8001: RTS (play)
    return writeTempFile("cli_files_two.nsf", f);
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fifoAt(const std::string& name) {
    const std::string p = folder() + name;
    fs::remove(p);
    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
    return p;
}

}  // namespace

// Every file the runner reads is refused with one line when it is a FIFO, instead of blocking.
TEST(CliFiles, FifoInputsAreRefusedWithOneLine) {
    const std::string fifo = fifoAt("input.fifo");
    const std::string image = spinImage();
    const std::string out = folder() + "unused.out";
    const std::string argsList[] = {
        "info " + fifo,
        "run " + fifo + " --frames 1",
        "bench " + fifo + " --frames 1",
        "nsf " + fifo + " --wav " + out,
        "run " + image + " --frames 1 --state-load " + fifo,
        "run " + image + " --frames 1 --input " + fifo,
        "run " + image + " --frames 1 --bios " + fifo,
        "encipher-samples " + fifo + " " + out,
    };
    for (const std::string& args : argsList) {
        SCOPED_TRACE(args);
        const CliResult r = runCliWithin(20, args);
        EXPECT_EQ(r.status, 2) << "137 means it blocked until killed";
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(fifo + ": cannot open: not a regular file (a FIFO)"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(out));
}

// Outputs named on the command line: a link is written through, a character device such as
// /dev/null is written in place (and stays a device), a FIFO or a directory is refused.
TEST(CliFiles, OutputsThroughLinksAndDevices) {
    const std::string image = spinImage();
    const std::string dir = folder();
    const std::string real = dir + "real.png";
    const std::string link = dir + "picture.link";
    fs::remove(real);
    fs::remove(link);
    fs::create_symlink("real.png", link);
    const std::string nullLink = dir + "null.link";
    fs::remove(nullLink);
    fs::create_symlink("/dev/null", nullLink);

    CliResult r = runCli("run " + image + " --frames 2 --png " + link + " --state-save " + nullLink + " --wav " + nullLink);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_GT(fs::file_size(real), 8u);
    EXPECT_EQ(readText(real).substr(1, 3), "PNG");
    EXPECT_TRUE(fs::is_symlink(nullLink));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    const std::string fifo = fifoAt("output.fifo");
    for (const char* option : {"--png", "--state-save", "--wav"}) {
        SCOPED_TRACE(option);
        r = runCliWithin(20, "run " + image + " --frames 1 " + option + " " + fifo);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
    }
    r = runCli("run " + image + " --frames 1 --png " + dir);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(fs::is_directory(dir));
}

// A write cut short (a 20 KB file-size limit) leaves the good file that stood there.
TEST(CliFiles, CutShortWriteKeepsTheGoodFile) {
    const std::string dir = folder() + "limited/";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string raw = writeTempFile("cli_files_voice.raw", std::vector<uint8_t>(kVoiceSampleFileBytes, 0x11));
    const std::string image = spinImage();
    const std::string tune = twoSongTune();
    struct Case {
        const char* name;
        std::string args;  // OUT stands for the output file
    };
    const Case cases[] = {
        {"encipher-samples", "encipher-samples " + raw + " OUT"},
        {"run --wav", "run " + image + " --frames 60 --wav OUT"},
        {"nsf --wav", "nsf " + tune + " --seconds 2 --wav OUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir + "good.out";
        std::ofstream(out, std::ios::binary | std::ios::trunc) << "good";
        std::string args = c.args;
        args.replace(args.find("OUT"), 3, out);
        // bash's ulimit -f counts 1024-byte blocks.
        const std::string cmd = "bash -c 'ulimit -f 20; exec " + std::string(KAPLOR_CLI_PATH) + " " + args + "' >/dev/null 2>&1";
        const int st = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << st;
        EXPECT_EQ(readText(out), "good");
        int files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
        EXPECT_EQ(files, 1) << "a temporary file was left behind";
    }
}

TEST(CliFiles, InputScriptLinesAndSizeAreBounded) {
    const std::string image = spinImage();
    std::string longLine(100000, '1');
    const std::string oneLine = writeTempFile("cli_files_long.txt", std::vector<uint8_t>(longLine.begin(), longLine.end()));
    CliResult r = runCli("run " + image + " --frames 1 --input " + oneLine);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("line 1: longer than 256 characters"), std::string::npos) << r.err;

    std::string many;
    while (many.size() <= 16u * 1024 * 1024) many += "0 1 A\n";
    const std::string big = writeTempFile("cli_files_big.txt", std::vector<uint8_t>(many.begin(), many.end()));
    r = runCli("run " + image + " --frames 1 --input " + big);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("input script longer than 16 MB"), std::string::npos) << r.err;
    fs::remove(big);
}

// The refusals name what was actually checked: the song count of the tune as read, and a state
// that this board cannot take (the file itself names no game).
TEST(CliFiles, RefusalMessagesSayWhatWasChecked) {
    CliResult r = runCli("nsf " + twoSongTune() + " --song 9 --wav " + folder() + "song9.wav");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the tune has 2 songs"), std::string::npos) << r.err;

    const std::string notState = writeTempFile("cli_files_not_state.rts", std::vector<uint8_t>(49625, 0));
    r = runCli("run " + spinImage() + " --frames 1 --state-load " + notState);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(": not a save state this image's board can load"), std::string::npos) << r.err;
}
