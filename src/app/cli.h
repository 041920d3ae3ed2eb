// Shared pieces of the headless runner's commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kaplor {
class Runner;
struct RunnerSettings;
}  // namespace kaplor

namespace kaplor::cli {

using Args = std::vector<std::string>;

struct Command {
    const char* name;
    const char* usage;
    int (*run)(const Args& args);
};
// Every command of the program (cli_commands.cpp).
const std::vector<Command>& commands();

// Reports bad input: one line on stderr naming the file (may be empty) and the reason; returns 2.
int badInput(const std::string& file, const std::string& reason);

// Strict number parsing: the whole text must be a number in range. Hex accepts an optional
// "$" or "0x" prefix.
bool parseHex(const std::string& text, uint32_t maxValue, uint32_t& out);
bool parseDecimal(const std::string& text, uint64_t maxValue, uint64_t& out);

// Checks that `path` is a regular file that can be opened (FIFOs and devices are refused, so no
// read can block for ever); otherwise reports "cannot open: REASON" and returns false.
bool checkReadable(const std::string& path, int& status);

// checkReadable for a game image named on the command line: an archive named alone stands for its
// first image in name order (`path` becomes "games.zip#first.nes" and the other images are listed
// on stderr), and an image inside an archive must be readable from it; otherwise reports the
// reason (the archive's sentence) and returns false.
bool checkImageReadable(std::string& path, int& status);

// Writes an output file named on the command line atomically (a character device such as
// /dev/null is written directly); false when `bytes` is empty or nothing could be written.
bool writeOutputFile(const std::string& path, const std::vector<uint8_t>& bytes);

// One line of an input script: a pad's buttons from a frame on, a disk-side operation or a press
// of the reset button at a frame.
struct PadChange {
    uint64_t frame;
    int pad;          // 0-3; -1 for a disk operation or the reset
    uint8_t buttons;  // bit b = button b (A, B, Select, Start, Up, Down, Left, Right)
    void (*diskOperation)();
    bool reset;  // the reset button (as the reset hot key) before that frame
};
// Reads "--machine classic|accurate" into `out`; false for any other value.
bool parseMachine(const std::string& text, int& out);
// Parses an input script's text (cli_run.cpp) into changes sorted by frame; false with a one-line
// reason ("line N: ...") in `error`.
bool parseInputScript(const std::vector<uint8_t>& text, std::vector<PadChange>& changes, std::string& error);

// The runner of this process; its front end shows nothing and reads keyboardSnapshot.
Runner& headlessRunner();
// Opens a cartridge or disk image (or one inside an archive, see checkImageReadable) in the
// headless runner (machine reset, ready to run); on failure reports it and returns false.
bool loadForRun(const std::string& path, const RunnerSettings& settings, int& status);

}  // namespace kaplor::cli
