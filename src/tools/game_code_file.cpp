#include "tools/game_code_file.h"

#include <cstdio>
#include <filesystem>

#include "persist/file_io.h"
#include "settings/doderid.h"

namespace kaplor {

namespace {

// Far more than anyone types in; a larger file is not ours.
constexpr size_t kCodeFileLimit = 64 * 1024;

}  // namespace

std::string rawCodeText(const GameCode& code) {
    char text[16];
    if (code.compare >= 0)
        std::snprintf(text, sizeof text, "%04X?%02X:%02X", code.address, static_cast<unsigned>(code.compare),
                      code.value);
    else
        std::snprintf(text, sizeof text, "%04X:%02X", code.address, code.value);
    return text;
}

std::string gameCodeText(const GameCode& code) {
    const std::string letters = encodeGameGenie(code);
    return letters.empty() ? rawCodeText(code) : letters;
}

std::string gameCodeFileName(const DODERID& emulator) { return emulator.cheatDir + emulator.romBaseName + ".codes"; }

bool loadGameCodeFile(const std::string& path, std::vector<GameCode>& codes, int* skipped) {
    codes.clear();
    if (skipped) *skipped = 0;
    std::vector<uint8_t> data;
    if (!readFileLimited(path, kCodeFileLimit, data)) return false;
    const std::string text(data.begin(), data.end());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        GameCode code;
        if (parseGameCode(line, code))
            codes.push_back(code);
        else if (skipped)
            *skipped += 1;
    }
    return true;
}

bool saveGameCodeFile(const std::string& path, const std::vector<GameCode>& codes, std::string* why) {
    if (codes.empty()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (ec && why) *why = ec.message();
        return !ec;
    }
    std::string text = "# KAPLOR game codes: one per line, AAAA:VV or AAAA?CC:VV\n";
    for (const GameCode& code : codes) text += rawCodeText(code) + "\n";
    return writeFileAtomic(path, text.data(), text.size(), WriteTarget::regularOnly, why);
}

}  // namespace kaplor
