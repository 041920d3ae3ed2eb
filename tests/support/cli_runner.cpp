#include "support/cli_runner.h"

#include <sys/wait.h>

#include <array>
#include <atomic>
#include <cstdio>

#include "support/test_image.h"

namespace kaplor::test {

namespace {

CliResult runCommand(const std::string& prefix, const std::string& args) {
    static std::atomic<int> calls{0};
    const std::string errFile = tempDir() + "cli_stderr_" + std::to_string(calls++) + ".txt";
    const std::string cmd = prefix + std::string(KAPLOR_CLI_PATH) + " " + args + " 2>" + errFile;
    CliResult r{};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {-1, "", "popen failed"};
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (FILE* e = fopen(errFile.c_str(), "r")) {
        while ((n = fread(buf.data(), 1, buf.size(), e)) > 0) r.err.append(buf.data(), n);
        fclose(e);
    }
    std::remove(errFile.c_str());
    return r;
}

}  // namespace

CliResult runCli(const std::string& args) { return runCommand("", args); }

CliResult runCliWithin(int seconds, const std::string& args) {
    return runCommand("timeout -s KILL " + std::to_string(seconds) + " ", args);
}

int lineCount(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

}  // namespace kaplor::test
