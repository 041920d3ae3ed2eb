// Game codes: Game Genie codes (6 and 8 letters) and raw codes "AAAA:VV" / "AAAA?CC:VV", decoded
// into an address, a value and an optional compare byte, and a set of them applied to the loaded
// game.
//
// How a set applies:
//   - an address from $8000 up on a cartridge patches the PRG ROM bytes the CPU reads there, so
//     opcode and operand fetches see the code as data reads do, at no cost per access. With a
//     compare byte every 8 KB PRG bank whose byte at that offset equals it is patched (the adapter
//     substitutes only when the ROM byte matches, whichever bank is mapped). Without one, the byte
//     mapped at the address when the code is applied is patched.
//   - any other address (RAM, cartridge RAM, the disk system's RAM) is written once per frame, when
//     the compare byte (if any) matches the byte there, as the cheat locks are.
// Removing the set puts every patched ROM byte back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kaplor {

struct GameCode {
    uint16_t address = 0;
    uint8_t value = 0;
    int16_t compare = -1;  // -1: none
    bool operator==(const GameCode&) const = default;
};

// Decodes a Game Genie code of 6 or 8 letters from APZLGITYEOXUKSVN (either case). The address
// is always $8000-$FFFF; an 8-letter code carries a compare byte.
bool decodeGameGenie(std::string_view text, GameCode& code);
// The Game Genie letters of a code ($8000-$FFFF): 8 letters with a compare byte, 6 without.
// "" for an address below $8000.
std::string encodeGameGenie(const GameCode& code);
// Decodes "AAAA:VV" or "AAAA?CC:VV" (hexadecimal, either case).
bool parseRawCode(std::string_view text, GameCode& code);
// One code in either form, blanks around it ignored.
bool parseGameCode(std::string_view text, GameCode& code);
// Several codes joined by '+' (blanks around each ignored). False when one of them is neither
// form; `bad` then holds it and `codes` is unchanged.
bool parseGameCodeList(std::string_view text, std::vector<GameCode>& codes, std::string* bad = nullptr);

// The codes of the loaded game and the ROM bytes they replaced.
class GameCodeSet {
public:
    // Applies `codes` on top of those already applied (ROM patches now, RAM codes from the next
    // applyFrame on).
    void add(const std::vector<GameCode>& codes);
    // Puts back every patched ROM byte and forgets the codes. Call it before the machine's ROM is
    // freed or replaced.
    void clear();
    // Writes the RAM codes (once per frame).
    void applyFrame() const;
    const std::vector<GameCode>& codes() const { return codes_; }
    // PRG ROM bytes currently patched.
    size_t patchedBytes() const { return patches_.size(); }

private:
    struct Patch {
        uint32_t position;
        uint8_t original;
    };
    void patchRom(const GameCode& code);
    std::vector<GameCode> codes_;
    std::vector<GameCode> ramCodes_;
    std::vector<Patch> patches_;
};

}  // namespace kaplor
