#include "library/rom_database.h"

namespace kaplor {

std::vector<ROMDATABASE> RomDatabaseTable, RomListTable;
const RomFileKeySet DatabaseKeySet = {};
const RomFileKeySet ListKeySet = {};
const RomFileKeySet& keySetOf(RomFileLayout layout) {
    return layout == RomFileLayout::Database ? DatabaseKeySet : ListKeySet;
}
bool LoadRomDatabase(const std::string&) { RomDatabaseTable.clear(); return false; }
bool LoadRomList(const std::string&) { RomListTable.clear(); return false; }
bool SaveRomList(const std::string&) { return false; }
void ApplyRomDatabase() {}
const ROMDATABASE* findRomDatabaseRecord(uint32_t) { return nullptr; }
std::vector<uint8_t> encipherRomFile(std::string_view, const RomFileKeySet&) { return {}; }
bool decipherRomFile(const std::vector<uint8_t>&, const RomFileKeySet&, std::string&) { return false; }
std::vector<ROMDATABASE> parseRomFileText(std::string_view, RomFileLayout) { return {}; }
std::string formatRomRecord(const ROMDATABASE&, RomFileLayout) { return {}; }
const std::array<std::string_view, 97> CompanyNames = {};
const std::array<std::string_view, 13> TypeCodes = {};
const std::array<std::string_view, 13> TypeNames = {};
const std::array<std::string_view, 5> VersionNames = {};
std::string companyNameText(int) { return "未設定"; }
std::string typeCodeText(int) { return "未設定"; }
std::string typeNameText(int) { return "未設定"; }
std::string versionNameText(int) { return "未設定"; }

}  // namespace kaplor
