// kaplor-cli as a user runs it: output lines and exit statuses.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_image.h"

using namespace kaplor::test;

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result runCli(const std::string& args) {
    const std::string errFile = tempDir() + "stderr.txt";
    const std::string cmd = std::string(KAPLOR_CLI_PATH) + " " + args + " 2>" + errFile;
    Result r{};
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (FILE* e = fopen(errFile.c_str(), "r")) {
        while ((n = fread(buf.data(), 1, buf.size(), e)) > 0) r.err.append(buf.data(), n);
        fclose(e);
    }
    return r;
}

int lineCount(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

}  // namespace

TEST(Cli, InfoPrintsEveryField) {
    const std::string path = writeTempFile("info.nes", buildImage({.mapper = 1, .prg16 = 8, .chr8 = 0, .vertical = true, .battery = true}));
    Result r = runCli("info " + path);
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
        Result r = runCli(c);
        EXPECT_EQ(r.status, 2) << c;
        EXPECT_EQ(lineCount(r.err), 1) << c << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << c;
    }
}

TEST(Cli, TraceLineFormatAndOverrides) {
    const std::string path = writeTempFile("trace.nes", buildImage({.code = {{0xC000, {0xEA, 0xEA, 0xEA}}}}));
    Result r = runCli("trace " + path + " --count 2");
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
        Result r = runCli("info " + quoted);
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
