// Runs kaplor-cli as a user would and collects what it printed.
#pragma once

#include <string>

namespace kaplor::test {

struct CliResult {
    int status;  // exit status, -1 when it did not exit normally
    std::string out;
    std::string err;
};

// `args` is appended to the program's path on a shell command line (quote paths with spaces).
CliResult runCli(const std::string& args);
// The same, killed after `seconds` (status 137, as the shell reports SIGKILL) so that a run that
// blocks fails instead of hanging.
CliResult runCliWithin(int seconds, const std::string& args);

// Number of '\n' in a text.
int lineCount(const std::string& text);

}  // namespace kaplor::test
