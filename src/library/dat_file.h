// Game titles from a DAT file (Logiqx XML or ClrMamePro text), keyed by the CRC-32 of each ROM.
// DAT files of this console list the CRC of the image without its 16-byte header, which is the
// CRC the ROM database uses.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kaplor {

struct DatTitles {
    std::map<uint32_t, std::string> byCrc;  // the first game that lists a CRC names it
    std::string error;                      // why reading failed, for messages
};

// Reads a DAT file; the format is told by its first non-blank byte ('<' for XML). Titles are the
// game's description, or its name when it has none. Returns false (with `error`) when the file
// cannot be read or is not well formed.
bool readDatTitles(const std::string& path, DatTitles& out);
bool parseDatText(const std::string& text, DatTitles& out);

}  // namespace kaplor
