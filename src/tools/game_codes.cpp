// Game Genie and raw codes: decoding, encoding and applying them to the loaded game.
#include "tools/game_codes.h"

#include <cctype>

#include "core/machine.h"
#include "core/rom_image.h"

namespace kaplor {

namespace {

constexpr char kLetters[] = "APZLGITYEOXUKSVN";

int letterValue(char c) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int i = 0; i < 16; ++i)
        if (kLetters[i] == upper) return i;
    return -1;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

bool hexDigits(std::string_view text, size_t count, uint32_t& value) {
    if (text.size() != count) return false;
    value = 0;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

}  // namespace

// The adapter scrambles the 15 address bits, 8 value bits and 8 compare bits over the letters'
// nibbles; bit 3 of the third letter tells an 8-letter code from a 6-letter one.
bool decodeGameGenie(std::string_view text, GameCode& code) {
    text = trimmed(text);
    if (text.size() != 6 && text.size() != 8) return false;
    int n[8] = {};
    for (size_t i = 0; i < text.size(); ++i)
        if ((n[i] = letterValue(text[i])) < 0) return false;
    GameCode c;
    c.address = static_cast<uint16_t>(0x8000 | ((n[3] & 7) << 12) | ((n[5] & 7) << 8) | ((n[4] & 8) << 8) |
                                      ((n[2] & 7) << 4) | ((n[1] & 8) << 4) | (n[4] & 7) | (n[3] & 8));
    if (text.size() == 6) {
        c.value = static_cast<uint8_t>(((n[1] & 7) << 4) | ((n[0] & 8) << 4) | (n[0] & 7) | (n[5] & 8));
    } else {
        c.value = static_cast<uint8_t>(((n[1] & 7) << 4) | ((n[0] & 8) << 4) | (n[0] & 7) | (n[7] & 8));
        c.compare = static_cast<int16_t>(((n[7] & 7) << 4) | ((n[6] & 8) << 4) | (n[6] & 7) | (n[5] & 8));
    }
    code = c;
    return true;
}

std::string encodeGameGenie(const GameCode& code) {
    if (code.address < 0x8000) return "";
    const int a = code.address, v = code.value;
    const bool withCompare = code.compare >= 0;
    const int c = withCompare ? code.compare : 0;
    int n[8] = {};
    n[0] = (v & 7) | ((v >> 4) & 8);
    n[1] = ((v >> 4) & 7) | ((a >> 4) & 8);
    n[2] = ((a >> 4) & 7) | (withCompare ? 8 : 0);
    n[3] = ((a >> 12) & 7) | (a & 8);
    n[4] = (a & 7) | ((a >> 8) & 8);
    n[5] = ((a >> 8) & 7) | ((withCompare ? c : v) & 8);
    n[6] = (c & 7) | ((c >> 4) & 8);
    n[7] = ((c >> 4) & 7) | (v & 8);
    std::string letters;
    for (int i = 0; i < (withCompare ? 8 : 6); ++i) letters += kLetters[n[i]];
    return letters;
}

bool parseRawCode(std::string_view text, GameCode& code) {
    text = trimmed(text);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view left = text.substr(0, colon);
    const size_t question = left.find('?');
    uint32_t address = 0, value = 0, compare = 0;
    if (!hexDigits(left.substr(0, question), 4, address) || !hexDigits(text.substr(colon + 1), 2, value)) return false;
    if (question != std::string_view::npos && !hexDigits(left.substr(question + 1), 2, compare)) return false;
    code.address = static_cast<uint16_t>(address);
    code.value = static_cast<uint8_t>(value);
    code.compare = question == std::string_view::npos ? int16_t{-1} : static_cast<int16_t>(compare);
    return true;
}

bool parseGameCode(std::string_view text, GameCode& code) {
    return parseRawCode(text, code) || decodeGameGenie(text, code);
}

bool parseGameCodeList(std::string_view text, std::vector<GameCode>& codes, std::string* bad) {
    std::vector<GameCode> out;
    for (;;) {
        const size_t plus = text.find('+');
        const std::string_view one = text.substr(0, plus);
        GameCode code;
        if (!parseGameCode(one, code)) {
            if (bad) *bad = std::string(trimmed(one));
            return false;
        }
        out.push_back(code);
        if (plus == std::string_view::npos) break;
        text.remove_prefix(plus + 1);
    }
    codes.insert(codes.end(), out.begin(), out.end());
    return true;
}

// --- applying -----------------------------------------------------------------------------------

void GameCodeSet::patchRom(const GameCode& code) {
    const uint32_t within = code.address & (kCpuWindowSize - 1);
    auto patchAt = [&](uint32_t position) {
        patches_.push_back({position, mem.prgRom[position]});
        mem.prgRom[position] = code.value;
    };
    if (code.compare >= 0) {
        for (uint32_t bank = 0; bank + kCpuWindowSize <= mem.prgSize; bank += kCpuWindowSize)
            if (mem.prgRom[bank + within] == code.compare) patchAt(bank + within);
        return;
    }
    const int window = code.address >> 13;
    if (!state.prgFromRom[window]) return;
    const uint32_t position = static_cast<uint32_t>(state.prgOffset[window]) + within;
    if (position < mem.prgSize) patchAt(position);
}

void GameCodeSet::add(const std::vector<GameCode>& codes) {
    for (const GameCode& code : codes) {
        codes_.push_back(code);
        // Disk images run from RAM: their $8000-$DFFF is written like any other RAM.
        const bool inRom = code.address >= 0x8000 && rom.kind == kImageCartridge;
        if (inRom && mem.prgRom && mem.prgSize >= kCpuWindowSize)
            patchRom(code);
        else if (!inRom)
            ramCodes_.push_back(code);
    }
}

void GameCodeSet::clear() {
    for (auto p = patches_.rbegin(); p != patches_.rend(); ++p)
        if (mem.prgRom && p->position < mem.prgSize) mem.prgRom[p->position] = p->original;
    patches_.clear();
    codes_.clear();
    ramCodes_.clear();
}

void GameCodeSet::applyFrame() const {
    for (const GameCode& code : ramCodes_) {
        // Internal RAM repeats every 2 KB up to $1FFF.
        const uint32_t address = code.address < 0x2000 ? code.address & 0x7FFu : code.address;
        if (!mem.cpu || address >= mem.cpuSize || (address >= 0x2000 && address < 0x6000)) continue;
        if (code.compare >= 0 && mem.cpu[address] != code.compare) continue;
        mem.cpu[address] = code.value;
    }
}

}  // namespace kaplor
