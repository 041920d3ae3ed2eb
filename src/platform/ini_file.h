// Windows-style profile files ([section] lines and key=value lines), read and written the way the
// profile functions do it: section and key names match without regard to case, an absent key
// gives the default, writing replaces a key's line in place or appends it to its section (creating
// the section at the end), and every other line (comments, unknown keys, blank lines) is kept.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kaplor {

struct IniDocument {
    std::vector<std::string> lines;
};

// Reads a file; a missing or unreadable file gives an empty document.
IniDocument iniLoad(const std::string& path);
// Writes the document through a temporary file in the same folder renamed over the target, so a
// crash mid-write never leaves a half-written file. Returns false when it could not be written.
bool iniSave(const IniDocument& doc, const std::string& path);

std::optional<std::string> iniGetString(const IniDocument& doc, const std::string& section, const std::string& key);
// The profile functions' integer conversion: optional sign and leading decimal digits; no digits
// gives the default.
int iniGetInt(const IniDocument& doc, const std::string& section, const std::string& key, int defaultValue);
std::string iniGetText(const IniDocument& doc, const std::string& section, const std::string& key,
                       const std::string& defaultValue);
void iniSetString(IniDocument& doc, const std::string& section, const std::string& key, const std::string& value);
void iniSetInt(IniDocument& doc, const std::string& section, const std::string& key, int value);

}  // namespace kaplor
