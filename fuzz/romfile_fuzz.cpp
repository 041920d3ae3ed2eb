// The ROM database ("Game.DB") and the ROM list cache ("Game.LST"). The first byte picks the file
// kind; the rest is the file's plain text, enciphered as the program writes it, saved and read
// back by the loaders. The raw bytes are also deciphered as a ciphered file would be. Every record
// that was read and fits a file formats to a line that parses back to the same record.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "library/rom_database.h"

// The ROM list these checks build and read, as the browser window holds its own.
static std::vector<kaplor::ROMDATABASE> RomListTable;

using namespace kaplor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const RomFileLayout layout = (data[0] & 1) ? RomFileLayout::List : RomFileLayout::Database;
    const std::vector<uint8_t> rest(data + 1, data + size);
    const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());

    std::string plain;
    decipherRomFile(rest, keySetOf(layout), plain);

    const std::string path = fuzz::inputFile(encipherRomFile(text, keySetOf(layout)),
                                             layout == RomFileLayout::List ? "Game.LST" : "Game.DB");
    const bool loaded = layout == RomFileLayout::List ? LoadRomList(RomListTable, path) : LoadRomDatabase(path);
    const std::vector<ROMDATABASE>& table = layout == RomFileLayout::List ? RomListTable : RomDatabaseTable;
    if (!loaded && !table.empty()) std::abort();
    for (const ROMDATABASE& r : table) {
        if (layout == RomFileLayout::Database && findRomDatabaseRecord(r.Crc) == nullptr) std::abort();
        if (!recordFitsRomFile(r, layout)) continue;
        const std::vector<ROMDATABASE> again = parseRomFileText(formatRomRecord(r, layout), layout);
        if (again.size() != 1 || !(again[0] == r)) std::abort();
    }
    RomListTable.clear();
    RomDatabaseTable.clear();
    return 0;
}
