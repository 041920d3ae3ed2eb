// Settings of the ROM browser window, in the INI section "KAPLOR Browser" of our own: where the
// window was and how large, and the files opened last (through the open dialog, the command
// line or a drop), newest first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kaplor {

struct IniDocument;

struct BrowserSettings {
    static constexpr int kRecentFiles = 10;
    // Frame position and client size; a width of 0 means never placed (the window then opens
    // centred at its design size).
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t maximized = 0;
    std::vector<std::string> recentFiles;
    bool operator==(const BrowserSettings&) const = default;
};

// Reads the section (a size below 1 or above 16384 counts as never placed) and writes it
// (nothing while every value is the default and the file has no such section yet).
void readBrowserSettings(const IniDocument& doc, BrowserSettings& browser);
void writeBrowserSettings(IniDocument& doc, const BrowserSettings& browser);

// Puts `path` first in the list of recent files, dropping its older place and anything beyond
// kRecentFiles.
void rememberRecentFile(std::vector<std::string>& list, const std::string& path);

} // namespace kaplor
