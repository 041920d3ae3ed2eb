// The game codes file: the Game Genie and raw codes of a game, kept beside its cheat file as
// text, one code per line in the raw form ("AAAA:VV" or "AAAA?CC:VV").
#pragma once

#include <string>
#include <vector>

#include "tools/game_codes.h"

namespace kaplor {

class DODERID;

// The raw form of a code: "AAAA:VV", or "AAAA?CC:VV" with a compare byte (upper-case hex).
std::string rawCodeText(const GameCode& code);
// The form a person reads: the Game Genie letters for an address from $8000 up, else the raw form.
std::string gameCodeText(const GameCode& code);

// The codes file of the loaded game: cheat folder + base name + ".codes".
std::string gameCodeFileName(const DODERID& emulator);
// Reads the codes of a codes file into `codes` (replacing them). Blank lines and lines starting
// with '#' are skipped; a line that is not a code is skipped too, and counted in *skipped. False
// (codes left empty) when the file is absent or cannot be read.
bool loadGameCodeFile(const std::string& path, std::vector<GameCode>& codes, int* skipped = nullptr);
// Writes the codes (replacing the file), or deletes the file when there are none. False with the
// reason in *why when it failed.
bool saveGameCodeFile(const std::string& path, const std::vector<GameCode>& codes, std::string* why = nullptr);

}  // namespace kaplor
