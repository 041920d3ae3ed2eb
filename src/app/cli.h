// Shared pieces of the headless runner's commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Parses and loads a cartridge or disk image for running; on failure reports it and returns false.
bool loadForRun(const std::string& path, int& status);

}  // namespace kaplor::cli
