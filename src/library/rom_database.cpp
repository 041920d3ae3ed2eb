// The ROM database and list files: container, line syntax, tables and the lookup.
#include "library/rom_database.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "boards/bandai_fcg.h"
#include "core/rom_image.h"
#include "persist/file_io.h"

namespace kaplor {

std::vector<ROMDATABASE> RomDatabaseTable;

// Our own keys: a database made for another program's keys loads nothing, and ours only here.
// The two sets differ so that a list file is never taken for a database and the other way round.
const RomFileKeySet DatabaseKeySet = {
    {0x4B, 0x50, 0x4C, 0x52, 0x2D, 0x44, 0x42, 0x31,  // key 1
     0xA7, 0x3C, 0x19, 0xE2, 0x58, 0x0D, 0xF4, 0x6B,  // key 2
     0x31, 0x9E, 0xC5, 0x72, 0x8A, 0x4F, 0x06, 0xDB}, // key 3
    {0x6E, 0x21, 0xB8, 0x57, 0x03, 0xCA, 0x94, 0x1F},
};
const RomFileKeySet ListKeySet = {
    {0x4B, 0x50, 0x4C, 0x52, 0x2D, 0x4C, 0x53, 0x54,  // key 1
     0x2F, 0xD0, 0x83, 0x6A, 0xE9, 0x15, 0x7C, 0xB4,  // key 2
     0xC8, 0x05, 0x5E, 0x91, 0x3B, 0xF6, 0xA2, 0x47}, // key 3
    {0x92, 0x4D, 0x0A, 0xE5, 0x7B, 0x38, 0xC1, 0x66},
};

const RomFileKeySet& keySetOf(RomFileLayout layout) {
    return layout == RomFileLayout::Database ? DatabaseKeySet : ListKeySet;
}

namespace {

constexpr size_t kMaxLineBytes = 1023;
constexpr const char* kNotSet = "未設定";

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs one cipher over `size` bytes (a multiple of the block size for ECB).
bool runCipher(const EVP_CIPHER* cipher, const RomFileKeySet& keys, bool encipher, const uint8_t* in,
               size_t size, uint8_t* out) {
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, keys.key, keys.iv, encipher ? 1 : 0) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    size_t done = 0;
    while (done < size) {
        const int piece = static_cast<int>(std::min<size_t>(size - done, 1u << 30));
        int written = 0;
        if (EVP_CipherUpdate(ctx.get(), out + done, &written, in + done, piece) != 1 || written != piece)
            return false;
        done += static_cast<size_t>(piece);
    }
    int tail = 0;
    return EVP_CipherFinal_ex(ctx.get(), out + done, &tail) == 1 && tail == 0;
}

// Triple DES, encrypt-decrypt-encrypt, 64-bit cipher feedback, from a fresh copy of the IV and
// position 0 in the register.
bool encipherCfb64(const uint8_t* in, size_t size, uint8_t* out, const RomFileKeySet& keys) {
    return runCipher(EVP_des_ede3_cfb64(), keys, true, in, size, out);
}

// Deciphering the same stream needs no feedback from the plain text: key stream block i is the
// encryption of cipher block i - 1 (of the IV for block 0). So the whole key stream is one ECB
// pass over the cipher text shifted by a block, which two threads share for a big file; triple
// DES is the slow part of reading the database.
bool decipherCfb64(const uint8_t* in, size_t size, uint8_t* out, const RomFileKeySet& keys) {
    const size_t blocks = (size + 7) / 8;
    if (blocks == 0) return true;
    std::vector<uint8_t> stream(blocks * 8);
    // Block 0 from the IV, block b from cipher block b - 1; the last, partial block needs no
    // successor.
    bool ok = runCipher(EVP_des_ede3_ecb(), keys, true, keys.iv, 8, stream.data());
    const size_t shifted = blocks - 1;
    auto pass = [&](size_t from, size_t to) {
        return runCipher(EVP_des_ede3_ecb(), keys, true, in + from * 8, (to - from) * 8,
                         stream.data() + 8 + from * 8);
    };
    constexpr size_t kParallelBlocks = 16384; // 128 KB: below this a thread costs more than it saves
    bool started = false;
    bool upperOk = false;
    const size_t half = shifted / 2;
    if (shifted >= kParallelBlocks) {
        try {
            std::thread upper([&] { upperOk = pass(half, shifted); });
            started = true;
            ok = pass(0, half) && ok;
            upper.join();
            ok = ok && upperOk;
        } catch (const std::system_error&) {
            started = false; // no thread to be had: one pass does it
        }
    }
    if (!started) ok = pass(0, shifted) && ok;
    for (size_t i = 0; i < size; ++i)
        out[i] = in[i] ^ stream[i];
    return ok;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "%d": leading blanks, an optional sign, decimal digits; text after the number is ignored. A field
// without a number, or with one beyond 32 bits, reads as 0.
int32_t decimalField(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t value = 0;
    size_t digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
        value = value * 10 + (s[i] - '0');
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return 0;
    }
    if (digits == 0) return 0;
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int32_t>(value);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%x": leading blanks, an optional "0x", hexadecimal digits of either case; no number, or one
// beyond 32 bits, reads as 0.
uint32_t hexField(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && hexDigit(s[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    for (; i < s.size() && hexDigit(s[i]) >= 0; ++i) {
        value = value * 16 + static_cast<uint64_t>(hexDigit(s[i]));
        if (value > 0xFFFFFFFFu) return 0;
    }
    return static_cast<uint32_t>(value);
}

// The field order of each layout; every slot names one record field.
enum class Field {
    Crc,
    FileName,
    EngName,
    ChiName,
    JpnName,
    Spare,
    JpnChiName,
    ComName,
    Version,
    Type,
    Year,
    Price,
    Append,
    RomType,
    Mapper,
    Mirror,
    PRGnum,
    CHRnum,
    IsSave,
    Trainer,
    IsFour,
    R0,
    R1,
    R2,
    R3,
    R4,
    R5,
    R6,
    R7,
};
constexpr Field kListFields[29] = {
    Field::Crc,        Field::FileName, Field::EngName, Field::ChiName, Field::JpnName, Field::Spare,
    Field::JpnChiName, Field::ComName,  Field::Version, Field::Type,    Field::Year,    Field::Price,
    Field::Append,     Field::RomType,  Field::Mapper,  Field::Mirror,  Field::PRGnum,  Field::CHRnum,
    Field::IsSave,     Field::Trainer,  Field::IsFour,  Field::R0,      Field::R1,      Field::R2,
    Field::R3,         Field::R4,       Field::R5,      Field::R6,      Field::R7,
};

// The database layout is the list layout without FileName.
Field fieldAt(RomFileLayout layout, size_t pos) {
    if (layout == RomFileLayout::List) return kListFields[pos];
    return kListFields[pos == 0 ? 0 : pos + 1];
}
size_t fieldCount(RomFileLayout layout) {
    return layout == RomFileLayout::List ? 29 : 28;
}

// The text field at a slot, or nullptr for a number (R is ROMDATABASE or const ROMDATABASE).
template <class R> auto textField(R& r, Field f) -> decltype(&r.FileName) {
    switch (f) {
    case Field::FileName: return &r.FileName;
    case Field::EngName: return &r.EngName;
    case Field::ChiName: return &r.ChiName;
    case Field::JpnName: return &r.JpnName;
    case Field::JpnChiName: return &r.JpnChiName;
    case Field::Year: return &r.Year;
    case Field::Price: return &r.Price;
    case Field::Append: return &r.Append;
    default: return nullptr;
    }
}

template <class R> auto intField(R& r, Field f) -> decltype(&r.Spare) {
    switch (f) {
    case Field::Spare: return &r.Spare;
    case Field::ComName: return &r.ComName;
    case Field::Version: return &r.Version;
    case Field::Type: return &r.Type;
    case Field::RomType: return &r.RomType;
    case Field::Mapper: return &r.Mapper;
    case Field::Mirror: return &r.Mirror;
    case Field::PRGnum: return &r.PRGnum;
    case Field::CHRnum: return &r.CHRnum;
    case Field::IsSave: return &r.IsSave;
    case Field::Trainer: return &r.Trainer;
    case Field::IsFour: return &r.IsFour;
    default:
        if (f >= Field::R0 && f <= Field::R7)
            return &r.Reserved[static_cast<int>(f) - static_cast<int>(Field::R0)];
        return nullptr;
    }
}

// Splits one line into a record; false when a field before the last has no closing '%'.
bool parseLine(std::string_view line, RomFileLayout layout, ROMDATABASE& record) {
    const size_t count = fieldCount(layout);
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t end = line.find('%', pos);
        if (end == std::string_view::npos) {
            if (i + 1 < count) return false;
            end = line.size();
        }
        const std::string_view value = line.substr(pos, end - pos);
        const Field f = fieldAt(layout, i);
        if (f == Field::Crc) {
            record.Crc = hexField(value);
        } else if (std::string* text = textField(record, f)) {
            text->assign(value);
        } else {
            *intField(record, f) = decimalField(value);
        }
        pos = end + 1;
    }
    return true;
}

bool loadTable(const std::string& path, RomFileLayout layout, std::vector<ROMDATABASE>& table) {
    table.clear();
    std::string text;
    if (!readRomFileText(path, layout, text)) return false;
    table = parseRomFileText(text, layout);
    return true;
}

std::string_view tableText(const std::string_view* table, size_t size, int code) {
    if (code < 1 || static_cast<size_t>(code) >= size) return kNotSet;
    return table[code];
}

} // namespace

bool readRomFileText(const std::string& path, RomFileLayout layout, std::string& text) {
    text.clear();
    std::vector<uint8_t> file;
    bool truncated = false;
    return readFileLimited(path, kMaxRomFileBytes, file, &truncated) && !truncated &&
           decipherRomFile(file, keySetOf(layout), text);
}

std::vector<uint8_t> encipherRomFile(std::string_view text, const RomFileKeySet& keys) {
    std::vector<uint8_t> plain(text.begin(), text.end());
    const uint32_t crc = crc32Of(plain.data(), plain.size());
    for (int i = 0; i < 4; ++i)
        plain.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    std::vector<uint8_t> out(plain.size());
    if (!encipherCfb64(plain.data(), plain.size(), out.data(), keys)) return {};
    return out;
}

bool decipherRomFile(const std::vector<uint8_t>& file, const RomFileKeySet& keys, std::string& text) {
    text.clear();
    if (file.size() < 4) return false;
    std::vector<uint8_t> plain(file.size());
    if (!decipherCfb64(file.data(), file.size(), plain.data(), keys)) return false;
    const size_t n = file.size() - 4;
    const uint32_t stored =
        plain[n] | (plain[n + 1] << 8) | (plain[n + 2] << 16) | (uint32_t{plain[n + 3]} << 24);
    if (crc32Of(plain.data(), n) != stored) return false;
    text.assign(reinterpret_cast<const char*>(plain.data()), n);
    return true;
}

std::vector<ROMDATABASE> parseRomFileText(std::string_view text, RomFileLayout layout) {
    std::vector<ROMDATABASE> records;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        std::string_view line = text.substr(pos, end - pos);
        pos = end;
        while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
        // A line longer than the format allows is dropped whole: cutting it would shift or
        // shorten its last fields without anyone noticing.
        if (line.empty() || line.size() > kMaxLineBytes) continue;
        if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
        ROMDATABASE record;
        if (parseLine(line, layout, record)) records.push_back(std::move(record));
    }
    return records;
}

std::string formatRomRecord(const ROMDATABASE& r, RomFileLayout layout) {
    std::string line;
    char number[16];
    const size_t count = fieldCount(layout);
    for (size_t i = 0; i < count; ++i) {
        const Field f = fieldAt(layout, i);
        if (f == Field::Crc) {
            std::snprintf(number, sizeof number, "%08x", r.Crc);
            line += number;
        } else if (const std::string* text = textField(r, f)) {
            line += *text;
        } else {
            std::snprintf(number, sizeof number, "%d", *intField(r, f));
            line += number;
        }
        if (i + 1 < count) line += '%';
    }
    line += "\r\n";
    return line;
}

bool LoadRomDatabase(const std::string& path) {
    if (!loadTable(path, RomFileLayout::Database, RomDatabaseTable)) return false;
    // Stable, so that of several records with one CRC the lookup finds the first in the file.
    std::stable_sort(RomDatabaseTable.begin(), RomDatabaseTable.end(),
                     [](const ROMDATABASE& a, const ROMDATABASE& b) { return a.Crc < b.Crc; });
    return true;
}

bool LoadRomList(std::vector<ROMDATABASE>& table, const std::string& path) {
    return loadTable(path, RomFileLayout::List, table);
}

bool isRomFileText(std::string_view text) {
    return text.find_first_of(std::string_view("%\r\n\0", 4)) == std::string_view::npos;
}

bool recordFitsRomFile(const ROMDATABASE& record, RomFileLayout layout) {
    for (const std::string* text : {&record.FileName, &record.EngName, &record.ChiName, &record.JpnName,
                                    &record.JpnChiName, &record.Year, &record.Price, &record.Append})
        if (!isRomFileText(*text)) return false;
    return formatRomRecord(record, layout).size() - 2 <= kMaxLineBytes;
}

bool SaveRomList(const std::vector<ROMDATABASE>& table, const std::string& path) {
    if (path.empty()) return false;
    // The plain text goes to a work file first: the list name with its last character replaced
    // by 'S' ("Game.LSS"), or that name with one more 'S' when the list name ends in 'S' already.
    std::string work = path;
    work.back() = 'S';
    if (work == path) work += 'S';
    FILE* f = std::fopen(work.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (const ROMDATABASE& entry : table) {
        // A name holding '%' or a line break cannot be written in this format; such an entry is
        // left out rather than written as a line that would read back shifted.
        if (!recordFitsRomFile(entry, RomFileLayout::List)) continue;
        const std::string line = formatRomRecord(entry, RomFileLayout::List);
        ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size();
    }
    ok = std::fclose(f) == 0 && ok;
    std::vector<uint8_t> plain;
    bool truncated = false;
    ok = ok && readFileLimited(work, kMaxRomFileBytes, plain, &truncated) && !truncated;
    if (ok) {
        // The ciphered list replaces the old one only once it is completely written.
        const std::vector<uint8_t> file = encipherRomFile(
            std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()), ListKeySet);
        ok = file.size() == plain.size() + 4 && writeFileAtomic(path, file.data(), file.size());
    }
    std::remove(work.c_str());
    return ok;
}

const ROMDATABASE* findRomDatabaseRecord(uint32_t crc) {
    const auto it = std::lower_bound(RomDatabaseTable.begin(), RomDatabaseTable.end(), crc,
                                     [](const ROMDATABASE& r, uint32_t c) { return r.Crc < c; });
    return it != RomDatabaseTable.end() && it->Crc == crc ? &*it : nullptr;
}

void ApplyRomDatabase() {
    // Nothing was parsed (an unreadable file): rom.crc is a leftover of an earlier parse, so it
    // must not find a record that would make the missing file look like a game.
    const ROMDATABASE* hit = rom.kind == kImageNone ? nullptr : findRomDatabaseRecord(rom.crc);
    if (hit) {
        rom.mapper = hit->Mapper;
        rom.mirroring = hit->Mirror;
        rom.prgCount = hit->PRGnum;
        rom.chrCount = hit->CHRnum;
        rom.hasBattery = hit->IsSave;
        rom.hasTrainer = hit->Trainer;
        rom.fourScreen = hit->IsFour;
        std::memcpy(rom.reserved, hit->Reserved, sizeof rom.reserved);
        static_cast<RomCatalogue&>(rom) = *hit;
        rom.kind = hit->RomType;
        rom.prgBytes = rom.prgCount * 16384;
        rom.chrBytes = rom.chrCount * 8192;
    } else {
        static_cast<RomCatalogue&>(rom) = RomCatalogue();
    }

    // Fixed corrections, with or without a database.
    if (rom.mapper == 16) {
        rom.hasBattery = 1;
        std::memset(eepromImage, 0, sizeof eepromImage);
        switch (rom.crc) {
        case 0xB049A8C4: EepromVariant = 1; break;
        case 0xDCB972CE:
        case 0xE170404C:
        case 0x183859D2: EepromVariant = 2; break;
        default: EepromVariant = 0; break;
        }
    }
    // This image has one wrong byte in its last PRG bank; patched before PRG ROM is copied out.
    constexpr uint32_t kPatchOffset = 0x1FFF9;
    if (rom.crc == 0xAAF49344 && rom.kind != kImageNone && rom.imageSize > kPatchOffset)
        rom.image[kPatchOffset] = 0xFE;
}

// clang-format off
const std::array<std::string_view, 97> CompanyNames = {
    "",
    "IGS", "I'MAX", "IREM", "ASCII", "ASK KODANSHA", "ASMIK", "ATHENA", "ATLUS", "ALTRON", "EAST CUBE",
    "IMAGINEER", "ELECTRONIC ARTS", "A-WAVE", "SNK", "ENIX", "NGP", "EPOCH", "M&M", "ANGEL", "GAKKEN",
    "KAKEN", "CAPCOM", "CULTURE BRAIN", "KAWADA", "KYUGO TRD.", "KING RECORD", "QUEST", "K.AMUSEMENT LEASING",
    "KEMCO", "KOEI", "COCONUTS/C-DREAM", "KONAMI", "SAMMY", "SUNSOFT", "SANRIO", "G.O 1", "CBS/SONY GROUP",
    "SIGMA", "JALECO", "SQUARE", "SCORPION SOFT", "SETA", "SOFEL", "SOFTPRO", "TAITO", "TAKARA", "TAKERU",
    "T.S.S", "DATA EAST", "DB-SOFT", "TECHNOS JAPAN", "TECMO", "TOEI ANIMATION", "TOSIBA EMI", "TOHO", "TOMY",
    "TOAPLAN", "TOWA CHIKI", "TOKUMA SHOTEN", "TONKIN HOUSE", "NAXAT SOFT", "NATSUME", "NAMCO",
    "NIHON COMPUTER SYSTEM", "NIHONBUSSAN", "NINTENDO", "HI-SCORE MEDIA WORK", "PACK-IN-VIDEO", "VAP", "HUDSON",
    "VARIE", "HAL LABORATORY", "BANDAI", "BANPRESTO", "BPS", "PIXEL", "VICTOR MUSICAL INDUSTRIES", "VISCO",
    "VIC TOKAI", "HUMAN", "HERO",
    "\xC7\xD1\xC7\xA3\xC7\x7E\xC7\xB5",  // 82, Big5 kana
    "FUJI TELVISION", "HECT", "BOTHTEC",
    "\x48\x4F\x54\xA1\x45\x42",  // 86, Big5
    "PONY CANYON", "MELDAC", "USE", "UPL", "YUTAKA", "YONEZAWA",
    "\xC7\xE9\xC7\x7E\xC7\xE0\xC7\xE7\xA4\x75\xB7\x7E",  // 93
    "\xC7\xA9\xC7\xDF\xC7\xE5\xC7\xAB\xC7\xBB\xC6\xE3\xC7\xB9\xC7\xD1\xC7\xC4",  // 94
    "\xC7\xCF\xC6\xE3\xC7\x7C\xC7\x7E",  // 95
    "\xC7\x7E\xC7\xEF\xC7\xBC\xC7\xAB\xC7\xB3\xC7\xE3\xC7\xEF\xC7\xD3\xC7\xE9\xC7\xC3\xC7\xE1\xC6\xE3\xC7\xB5",  // 96
};
const std::array<std::string_view, 13> TypeCodes = {
    "", "ACT", "ARPG", "AVG", "ETC", "FIG", "PZG", "RAC", "RPG", "SLG", "SPG", "STG", "TBG",
};
const std::array<std::string_view, 13> TypeNames = {
    "", "ACTION GAMES", "ACTION ROLE", "ADVENTURE GAMES", "ETC GAMES", "FIGHT ACTION GAMES", "PUZZLE GAMES",
    "RACING GAMES", "ROLE PLAYING GAMES", "SIMULATION GAMES", "SPORTS GAMES", "SHOOTING GAMES", "TABEL GAMES",
};
const std::array<std::string_view, 5> VersionNames = {"", "JAPAN", "ENGLISH", "TAIWAN", "ETC"};
// clang-format on

std::string companyNameText(int code) {
    return std::string(tableText(CompanyNames.data(), CompanyNames.size(), code));
}
std::string typeCodeText(int code) {
    return std::string(tableText(TypeCodes.data(), TypeCodes.size(), code));
}
std::string typeNameText(int code) {
    return std::string(tableText(TypeNames.data(), TypeNames.size(), code));
}
std::string versionNameText(int code) {
    return std::string(tableText(VersionNames.data(), VersionNames.size(), code));
}

} // namespace kaplor
