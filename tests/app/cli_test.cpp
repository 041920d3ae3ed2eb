// kaplor-cli as a user runs it: output lines and exit statuses.
#include <gtest/gtest.h>


#include <array>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

#include "support/cli_runner.h"
#include "support/test_image.h"

using namespace kaplor::test;

namespace {

}  // namespace

TEST(Cli, InfoPrintsEveryField) {
    const std::string path = writeTempFile("info.nes", buildImage({.mapper = 1, .prg16 = 8, .chr8 = 0, .vertical = true, .battery = true}));
    CliResult r = runCli("info " + path);
    EXPECT_EQ(r.status, 0);
    for (const char* line : {"kind: ines\n", "mapper: 1\n", "mirroring: vertical\n", "prg: 8\n", "chr: 0\n",
                             "battery: yes\n", "trainer: no\n", "four-screen: no\n", "supported: yes\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    EXPECT_NE(r.out.find("crc: "), std::string::npos);
    const size_t at = r.out.find("crc: ") + 5;
    const std::string crc = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_EQ(crc.size(), 8u);
    EXPECT_EQ(crc.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Cli, BadInputIsOneLineAndStatusTwo) {
    auto bytes = buildImage({.prg16 = 2, .chr8 = 1});
    bytes.resize(bytes.size() - 100);
    const std::string truncated = writeTempFile("trunc.nes", bytes);
    const std::string unsupported = writeTempFile("m253.nes", buildImage({.mapper = 253}));
    const std::string junk = writeTempFile("junk.nes", {'J', 'U', 'N', 'K', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    const std::string good = writeTempFile("good.nes", buildImage({}));
    const std::string cases[] = {
        "info " + tempDir() + "missing.nes",
        "info " + junk,
        "info",
        "trace " + tempDir() + "missing.nes --count 3",
        "trace " + junk + " --count 3",
        "trace " + truncated + " --count 3",
        "trace " + unsupported + " --count 3",
        "trace " + good + " --count x3",
        "trace " + good + " --pc 12345 --count 3",
        "trace " + good + " --p G0 --count 3",
        "trace " + good + " --bogus --count 3",
        "trace " + good,
        "trace " + good + " --count",
        "frobnicate",
    };
    for (const std::string& c : cases) {
        CliResult r = runCli(c);
        EXPECT_EQ(r.status, 2) << c;
        EXPECT_EQ(lineCount(r.err), 1) << c << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << c;
    }
}

TEST(Cli, TraceLineFormatAndOverrides) {
    const std::string path = writeTempFile("trace.nes", buildImage({.code = {{0xC000, {0xEA, 0xEA, 0xEA}}}}));
    CliResult r = runCli("trace " + path + " --count 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "C000  A:00 X:00 Y:00 P:22 SP:FF CYC:0");
    EXPECT_EQ(lineCount(r.out), 2);
    r = runCli("trace " + path + " --pc C001 --p 24 --s FD --count 1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "C001  A:00 X:00 Y:00 P:24 SP:FD CYC:0\n");
}

TEST(Cli, InfoAndTraceOnEveryTestRom) {
    const std::string dir = testRom("");
    if (dir.empty()) GTEST_SKIP() << "no shared test ROMs";
    int seen = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".nes" && ext != ".NES" && ext != ".nsf" && ext != ".NSF") continue;
        ++seen;
        const std::string quoted = "'" + entry.path().string() + "'";
        CliResult r = runCli("info " + quoted);
        EXPECT_EQ(r.status, 0) << quoted << r.err;
        if (ext == ".nes" || ext == ".NES") {
            r = runCli("trace " + quoted + " --count 200");
            EXPECT_TRUE(r.status == 0 || r.status == 2) << quoted;
            if (r.status == 0) EXPECT_EQ(lineCount(r.out), 200) << quoted;
            else EXPECT_EQ(lineCount(r.err), 1) << quoted;
        }
    }
    EXPECT_GT(seen, 0);
}

namespace {

// A BIOS-shaped program of our own: reads the disk through the drive registers for ever.
std::vector<uint8_t> tinyBios() {
    std::vector<uint8_t> bios(8192, 0xEA);
    const uint8_t code[] = {0x78,                    // SEI
                            0xA9, 0xE5, 0x8D, 0x25, 0x40,  // LDA #$E5 / STA $4025: read mode, disk IRQ on
                            0xAD, 0x31, 0x40,        // LDA $4031
                            0x8D, 0x00, 0x03,        // STA $0300
                            0x4C, 0x06, 0xE0};       // JMP $E006
    std::copy(std::begin(code), std::end(code), bios.begin());
    bios[0x10] = 0x40;  // RTI at $E010
    const uint16_t vectors[3] = {0xE010, 0xE000, 0xE010};
    for (int i = 0; i < 3; ++i) {
        bios[0x1FFA + 2 * i] = static_cast<uint8_t>(vectors[i]);
        bios[0x1FFB + 2 * i] = static_cast<uint8_t>(vectors[i] >> 8);
    }
    return bios;
}

}  // namespace

TEST(Cli, RunDiskImageWithBiosAndDiskLines) {
    std::vector<uint8_t> fds(16 + 2 * 65500, 0x11);
    std::memcpy(fds.data(), "FDS\x1A", 4);
    fds[4] = 2;
    const std::string image = writeTempFile("cli.fds", fds);
    const std::string bios = writeTempFile("bios.rom", tinyBios());
    const std::string script = writeTempFile("disk.txt", {});
    {
        std::ofstream(script) << "0 1 A\n2 DISK NEXT\n3 disk insert\n4 DISK PREV\n";
    }
    CliResult r = runCli("run " + image + " --frames 6 --bios " + bios + " --input " + script);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("frames=6 ", 0), 0u) << r.out;

    const std::string badScript = writeTempFile("bad.txt", {});
    std::ofstream(badScript) << "2 DISK FLIP\n";
    auto shortBios = tinyBios();
    shortBios.resize(100);
    const std::string cases[] = {
        "run " + image + " --frames 2 --bios " + tempDir() + "nothing.rom",
        "run " + image + " --frames 2 --bios " + writeTempFile("short.rom", shortBios),
        "run " + image + " --frames 2 --bios",
        "run " + image + " --frames 2 --bios " + bios + " --input " + badScript,
    };
    for (const std::string& c : cases) {
        r = runCli(c);
        EXPECT_EQ(r.status, 2) << c;
        EXPECT_EQ(lineCount(r.err), 1) << c << r.err;
    }
}

// "FRAME RESET" presses the reset button on either machine: the program counts its starts in
// RAM, which the classic machine's reset clears (it powers the machine up again) and the accurate
// machine's keeps, as the console's reset button does.
TEST(Cli, InputScriptResetOnBothMachines) {
    ImageSpec spec;
    spec.code = {{0xC000, {0xEE, 0x00, 0x03, 0x4C, 0x03, 0xC0}}};  // INC $0300 / JMP $C003
    const std::string image = writeTempFile("reset.nes", buildImage(spec));
    const std::string script = writeTempFile("reset.txt", {});
    std::ofstream(script) << "# reset once\n3 RESET\n";
    const std::string none = writeTempFile("none.txt", {});
    struct Case {
        const char* machine;
        const std::string* input;
        int starts;
    } cases[] = {{"classic", &none, 1}, {"classic", &script, 1}, {"accurate", &none, 1}, {"accurate", &script, 2}};
    for (const Case& c : cases) {
        const std::string state = tempDir() + "reset.sta";
        CliResult r = runCli("run " + image + " --frames 6 --no-sound --machine " + c.machine + " --input " + *c.input +
                             " --state-save " + state);
        ASSERT_EQ(r.status, 0) << c.machine << r.err;
        std::ifstream in(state, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 17u + 0x300);
        EXPECT_EQ(static_cast<uint8_t>(bytes[17 + 0x300]), c.starts) << c.machine << " " << *c.input;
    }
    const std::string bad = writeTempFile("badreset.txt", {});
    std::ofstream(bad) << "3 RESET now\n";
    for (const std::string& c : {"run " + image + " --frames 2 --input " + bad, "run " + image + " --frames 2 --machine fast",
                                 "bench " + image + " --frames 2 --machine", "trace " + image + " --count 1 --machine x"}) {
        CliResult r = runCli(c);
        EXPECT_EQ(r.status, 2) << c;
        EXPECT_EQ(lineCount(r.err), 1) << c << r.err;
    }
}
