#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "boards/bandai_fcg.h"
#include "core/rom_image.h"
#include "library/library_files.h"
#include "library/rom_database.h"
#include "persist/image_file.h"
#include "runner/image_probe.h"
#include "settings/doderid.h"

// The ROM list these checks build and read, as the browser window holds its own.
static std::vector<kaplor::ROMDATABASE> RomListTable;

using namespace kaplor;
using namespace kaplor::test;

namespace {

// Shift-JIS "ファミコン" and Big5 "ファミ" (ETEN kana) as raw bytes.
const std::string kSjis = "\x83\x74\x83\x40\x83\x7E\x83\x52\x83\x93";
const std::string kBig5 = "\xC7\xD5\xC7\xA3\xC7\xE8";

ROMDATABASE sampleRecord(uint32_t crc) {
    ROMDATABASE r;
    r.Crc = crc;
    r.Mapper = 4;
    r.Mirror = 2;
    r.PRGnum = 8;
    r.CHRnum = 16;
    r.IsSave = 1;
    r.Trainer = 0;
    r.IsFour = 1;
    for (int i = 0; i < 8; ++i)
        r.Reserved[i] = (i + 1) * 11 - 40;
    r.EngName = "Sample Quest";
    r.ChiName = "\xB4\xFA\xB8\xD5"; // Big5
    r.JpnName = kSjis;
    r.Spare = -7;
    r.JpnChiName = kBig5;
    r.ComName = 66;
    r.Version = 1;
    r.Type = 8;
    r.Year = "1987";
    r.Price = "5500";
    r.Append = "remark";
    r.RomType = 1;
    return r;
}

// Triple DES CFB-64 built by hand from the block cipher: each keystream block is the encryption
// of the previous cipher block (the IV first), so the file cipher can be checked independently.
std::vector<uint8_t> cfb64ByHand(const std::vector<uint8_t>& plain, const RomFileKeySet& keys) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, keys.key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    uint8_t reg[8];
    std::copy(keys.iv, keys.iv + 8, reg);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < plain.size(); i += 8) {
        uint8_t stream[8];
        int len = 0;
        EVP_EncryptUpdate(ctx, stream, &len, reg, 8);
        for (size_t k = 0; k < 8 && i + k < plain.size(); ++k) {
            out.push_back(plain[i + k] ^ stream[k]);
            reg[k] = out.back();
        }
    }
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

} // namespace

TEST(RomDatabaseFile, ContainerIsCfb64OfTextAndLittleEndianCrc) {
    const std::string text = "0badf00d%Title%%%0%%1%1%1%%%%1%0%1%1%0%0%0%0%0%0%0%0%0%0%0%0\r\n";
    for (RomFileLayout layout : {RomFileLayout::Database, RomFileLayout::List}) {
        const RomFileKeySet& keys = keySetOf(layout);
        const std::vector<uint8_t> file = encipherRomFile(text, keys);
        ASSERT_EQ(file.size(), text.size() + 4);
        std::vector<uint8_t> plain(text.begin(), text.end());
        const uint32_t crc = crc32Of(plain.data(), plain.size());
        for (int i = 0; i < 4; ++i)
            plain.push_back(static_cast<uint8_t>(crc >> (8 * i)));
        EXPECT_EQ(file, cfb64ByHand(plain, keys));
        std::string back;
        ASSERT_TRUE(decipherRomFile(file, keys, back));
        EXPECT_EQ(back, text);
    }
    EXPECT_NE(0, std::memcmp(&DatabaseKeySet, &ListKeySet, sizeof(RomFileKeySet)));

    // Every length around the block size, and big files that the reader deciphers in two halves.
    std::mt19937 rng(3);
    for (size_t size : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 131071, 131072 + 8 + 3, 300001}) {
        std::string big(size, '\0');
        for (char& c : big)
            c = static_cast<char>(rng());
        const std::vector<uint8_t> file = encipherRomFile(big, ListKeySet);
        std::vector<uint8_t> plain(big.begin(), big.end());
        const uint32_t crc = crc32Of(plain.data(), plain.size());
        for (int i = 0; i < 4; ++i)
            plain.push_back(static_cast<uint8_t>(crc >> (8 * i)));
        ASSERT_EQ(file, cfb64ByHand(plain, ListKeySet)) << size;
        std::string back;
        ASSERT_TRUE(decipherRomFile(file, ListKeySet, back)) << size;
        EXPECT_TRUE(back == big) << size;
    }
}

TEST(RomDatabaseFile, DamagedShortOrForeignFilesLoadNothing) {
    const std::string text = formatRomRecord(sampleRecord(0x11111111), RomFileLayout::Database) +
                             formatRomRecord(sampleRecord(0x22222222), RomFileLayout::Database);
    const std::vector<uint8_t> good = encipherRomFile(text, DatabaseKeySet);
    std::string out;
    ASSERT_TRUE(decipherRomFile(good, DatabaseKeySet, out));
    for (size_t pos : {size_t{0}, good.size() / 2, good.size() - 5, good.size() - 1}) {
        std::vector<uint8_t> bad = good;
        bad[pos] ^= 0x01;
        SCOPED_TRACE(pos);
        EXPECT_FALSE(decipherRomFile(bad, DatabaseKeySet, out));
        EXPECT_TRUE(out.empty());
    }
    EXPECT_FALSE(decipherRomFile(good, ListKeySet, out)); // a database is not a list
    for (size_t size = 0; size < 4; ++size)
        EXPECT_FALSE(decipherRomFile(std::vector<uint8_t>(size, 0), DatabaseKeySet, out)) << size;
    // The empty text is a valid file of 4 bytes.
    EXPECT_TRUE(decipherRomFile(encipherRomFile("", DatabaseKeySet), DatabaseKeySet, out));

    // Through the loader: a flipped byte leaves the table empty, also when it held records.
    ASSERT_TRUE(loadDatabaseOf({sampleRecord(1)}));
    ASSERT_EQ(RomDatabaseTable.size(), 1u);
    std::vector<uint8_t> bad = good;
    bad[3] ^= 0x80;
    writeFile(tempDir() + "bad.DB", std::string(bad.begin(), bad.end()));
    EXPECT_FALSE(LoadRomDatabase(tempDir() + "bad.DB"));
    EXPECT_TRUE(RomDatabaseTable.empty());
    writeFile(tempDir() + "tiny.DB", "abc");
    EXPECT_FALSE(LoadRomDatabase(tempDir() + "tiny.DB"));
    EXPECT_FALSE(LoadRomDatabase(tempDir() + "missing.DB"));
    EXPECT_TRUE(RomDatabaseTable.empty());
}

TEST(RomDatabaseFile, FieldCountsOfBothLayouts) {
    // A full list line has 28 separators; one fewer drops the line, a trailing one still loads.
    const std::string full = "0000abcd%/r/a.nes%Eng%Chi%Jpn%3%Big%4%2%6%1990%4800%note%1%5%2%8%0%1%0%0%"
                             "1%2%3%4%5%6%7%8";
    struct Case {
        RomFileLayout layout;
        std::string line;
        bool loads;
    } cases[] = {
        {RomFileLayout::List, full, true},
        {RomFileLayout::List, full + "%", true},
        {RomFileLayout::List, full + "%junk", true},
        {RomFileLayout::List, full.substr(0, full.rfind('%')), false}, // 27 separators
        {RomFileLayout::Database, "0000abcd%Eng%%%0%%0%0%0%%%%1%5%2%8%0%1%0%0%1%2%3%4%5%6%7%8", true},
        {RomFileLayout::Database, "0000abcd%Eng%%%0%%0%0%0%%%%1%5%2%8%0%1%0%0%1%2%3%4%5%6%7%8%", true},
        {RomFileLayout::Database, "0000abcd%Eng%%%0%%0%0%0%%%%1%5%2%8%0%1%0%0%1%2%3%4%5%6%7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto records = parseRomFileText("ffffffff%drop\r\n" + c.line + "\r\n", c.layout);
        ASSERT_EQ(records.size(), c.loads ? 1u : 0u);
        if (!c.loads) continue;
        const ROMDATABASE& r = records[0];
        EXPECT_EQ(r.Crc, 0xabcdu);
        EXPECT_EQ(r.EngName, "Eng");
        EXPECT_EQ(r.RomType, 1);
        EXPECT_EQ(r.Mapper, 5);
        EXPECT_EQ(r.Mirror, 2);
        EXPECT_EQ(r.PRGnum, 8);
        EXPECT_EQ(r.IsSave, 1);
        EXPECT_EQ(r.Reserved[0], 1);
        EXPECT_EQ(r.Reserved[6], 7);
    }
    const ROMDATABASE list = parseRomFileText(full, RomFileLayout::List).at(0);
    EXPECT_EQ(list.FileName, "/r/a.nes");
    EXPECT_EQ(list.Spare, 3);
    EXPECT_EQ(list.JpnChiName, "Big");
    EXPECT_EQ(list.ComName, 4);
    EXPECT_EQ(list.Version, 2);
    EXPECT_EQ(list.Type, 6);
    EXPECT_EQ(list.Year, "1990");
    EXPECT_EQ(list.Price, "4800");
    EXPECT_EQ(list.Append, "note");
    EXPECT_EQ(list.Reserved[7], 8);
}

TEST(RomDatabaseFile, LineBreaksLongLinesNulAndNumbers) {
    const std::string db = "%%%0%%0%0%0%%%%1%0%1%1%0%0%0%0%0%0%0%0%0%0%0%";
    auto line = [&](const std::string& crc, const std::string& name) { return crc + "%" + name + db + "0"; };
    // CR, LF and runs of them all end a line; the last line needs no line break.
    const std::string text = line("1", "a") + "\r\n\r\n" + line("2", "b") + "\n" + line("3", "c") + "\r" +
                             "\n\n\r" + line("4", "d");
    const auto records = parseRomFileText(text, RomFileLayout::Database);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[3].EngName, "d");
    EXPECT_EQ(records[3].Crc, 4u);

    // 1023 bytes is the longest line; a longer one is dropped whole, the lines around it load.
    const std::string base = line("5", "");
    const std::string fits = line("5", std::string(1023 - base.size(), 'x'));
    const std::string tooLong = line("6", std::string(1024 - base.size(), 'x'));
    ASSERT_EQ(fits.size(), 1023u);
    const auto lengths = parseRomFileText(
        line("1", "a") + "\r\n" + fits + "\r\n" + tooLong + "\r\n" + line("7", "z"), RomFileLayout::Database);
    ASSERT_EQ(lengths.size(), 3u);
    EXPECT_EQ(lengths[1].Crc, 5u);
    EXPECT_EQ(lengths[2].Crc, 7u);

    // A NUL ends the line: this one comes early, so the line has too few fields.
    EXPECT_TRUE(parseRomFileText(line("8", "a").insert(12, 1, '\0'), RomFileLayout::Database).empty());

    // Numbers as "%x" and "%d" read them; a field without a number is 0.
    struct Num {
        std::string crc, mapper;
        uint32_t crcValue;
        int32_t mapperValue;
    } nums[] = {
        {"DEADBEEF", "  12abc", 0xDEADBEEF, 12},
        {"0x00ff", "-3", 0xFF, -3},
        {"zz", "x", 0, 0},
        {" 7f", "+9", 0x7F, 9},
        {"", "", 0, 0},
        {"123456789", "99999999999", 0, 0},
    };
    for (const Num& n : nums) {
        const std::string l = n.crc + "%%%%0%%0%0%0%%%%1%" + n.mapper + "%1%1%0%0%0%0%0%0%0%0%0%0%0%0";
        const auto r = parseRomFileText(l, RomFileLayout::Database);
        ASSERT_EQ(r.size(), 1u) << l;
        EXPECT_EQ(r[0].Crc, n.crcValue) << n.crc;
        EXPECT_EQ(r[0].Mapper, n.mapperValue) << n.mapper;
    }
}

TEST(RomDatabaseFile, WriterFormats) {
    ROMDATABASE r = sampleRecord(0x0000ABCD);
    r.FileName = "/roms/x.nes";
    EXPECT_EQ(formatRomRecord(r, RomFileLayout::List),
              "0000abcd%/roms/x.nes%Sample Quest%\xB4\xFA\xB8\xD5%" + kSjis + "%-7%" + kBig5 +
                  "%66%1%8%1987%5500%remark%1%4%2%8%16%1%0%1%-29%-18%-7%4%15%26%37%48\r\n");
    EXPECT_EQ(formatRomRecord(r, RomFileLayout::Database),
              "0000abcd%Sample Quest%\xB4\xFA\xB8\xD5%" + kSjis + "%-7%" + kBig5 +
                  "%66%1%8%1987%5500%remark%1%4%2%8%16%1%0%1%-29%-18%-7%4%15%26%37%48\r\n");
}

TEST(RomListFile, SaveAndLoadRoundTripByteForByte) {
    const std::string dir = scratchFolder("listsave");
    RomListTable.clear();
    for (uint32_t i = 0; i < 5; ++i) {
        ROMDATABASE r = sampleRecord(0xF0000000u + i * 0x01010101u);
        r.FileName = dir + "roms/" + kSjis + std::to_string(i) + ".nes";
        r.Mapper = static_cast<int32_t>(i);
        RomListTable.push_back(r);
    }
    RomListTable.push_back(ROMDATABASE{}); // an empty entry survives as well
    RomListTable.back().FileName = dir + "unreadable.nes";
    const auto saved = RomListTable;
    ASSERT_TRUE(SaveRomList(RomListTable, dir + "Game.LST"));
    // Only the list is left: the work file and the temporary file are gone.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Game.LST"});
    RomListTable.clear();
    ASSERT_TRUE(LoadRomList(RomListTable, dir + "Game.LST"));
    EXPECT_EQ(RomListTable, saved);

    // The file is the formatted lines plus their CRC, under the list keys.
    std::string text;
    ASSERT_TRUE(readRomFileText(dir + "Game.LST", RomFileLayout::List, text));
    std::string expected;
    for (const auto& r : saved)
        expected += formatRomRecord(r, RomFileLayout::List);
    EXPECT_EQ(text, expected);
}

TEST(RomListFile, FailedSaveKeepsTheOldListAndUnwritableEntriesAreLeftOut) {
    const std::string dir = scratchFolder("listkeep");
    RomListTable.assign(2, sampleRecord(0x1234));
    RomListTable[0].FileName = dir + "a.nes";
    RomListTable[1].FileName = dir + "b.nes";
    ASSERT_TRUE(SaveRomList(RomListTable, dir + "Game.LST"));
    const std::string good = readFile(dir + "Game.LST");

    // The work file cannot be created (a folder stands in its place): nothing changes.
    std::filesystem::create_directory(dir + "Game.LSS");
    RomListTable.resize(1);
    EXPECT_FALSE(SaveRomList(RomListTable, dir + "Game.LST"));
    EXPECT_EQ(readFile(dir + "Game.LST"), good);
    std::filesystem::remove(dir + "Game.LSS");

    // A name with '%' or a line break cannot be written; the other entries are.
    RomListTable.assign(3, sampleRecord(0x99));
    RomListTable[0].FileName = dir + "100%.nes";
    RomListTable[1].FileName = dir + "ok.nes";
    RomListTable[2].FileName = dir + "two\nlines.nes";
    ASSERT_TRUE(SaveRomList(RomListTable, dir + "Game.LST"));
    ASSERT_TRUE(LoadRomList(RomListTable, dir + "Game.LST"));
    ASSERT_EQ(RomListTable.size(), 1u);
    EXPECT_EQ(RomListTable[0].FileName, dir + "ok.nes");

    // A list name ending in 'S' does not overwrite itself with its work file.
    ASSERT_TRUE(SaveRomList(RomListTable, dir + "LIST.LSS"));
    EXPECT_TRUE(LoadRomList(RomListTable, dir + "LIST.LSS"));
    EXPECT_EQ(RomListTable.size(), 1u);
    RomListTable.clear();
}

TEST(RomDatabaseLookup, RandomOrderUnsignedExactMatchFirstDuplicate) {
    std::vector<ROMDATABASE> records;
    for (uint32_t crc : {0x00000001u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x12345678u, 0x00000000u}) {
        ROMDATABASE r = sampleRecord(crc);
        r.EngName = "crc " + std::to_string(crc);
        records.push_back(r);
    }
    ROMDATABASE second = sampleRecord(0x12345678u);
    second.EngName = "second copy";
    records.push_back(second);
    std::mt19937 rng(7);
    std::vector<ROMDATABASE> shuffled = records;
    std::shuffle(shuffled.begin(), shuffled.end() - 1, rng); // the duplicate stays after the first
    ASSERT_TRUE(loadDatabaseOf(shuffled));
    ASSERT_EQ(RomDatabaseTable.size(), records.size());
    EXPECT_TRUE(std::is_sorted(RomDatabaseTable.begin(), RomDatabaseTable.end(),
                               [](const ROMDATABASE& a, const ROMDATABASE& b) { return a.Crc < b.Crc; }));
    for (const ROMDATABASE& r : records) {
        const ROMDATABASE* hit = findRomDatabaseRecord(r.Crc);
        ASSERT_NE(hit, nullptr) << r.Crc;
        EXPECT_EQ(hit->Crc, r.Crc);
    }
    EXPECT_EQ(findRomDatabaseRecord(0x12345678u)->EngName, "crc " + std::to_string(0x12345678u));
    // The top bit differs: no hit, in either direction.
    EXPECT_EQ(findRomDatabaseRecord(0x92345678u), nullptr);
    EXPECT_EQ(findRomDatabaseRecord(0x80000001u), nullptr);
    EXPECT_EQ(findRomDatabaseRecord(0x12345679u), nullptr);
    RomDatabaseTable.clear();
}

TEST(RomDatabaseLookup, DatabaseOverridesHeaderAndTheGameRunsWithIt) {
    DODERID emu;
    emu.saveDir = tempDir();
    ImageSpec spec; // header: mapper 0, 2 x 16 KB, 1 x 8 KB, horizontal
    spec.prg16 = 2;
    spec.chr8 = 1;
    const std::vector<uint8_t> file = buildImage(spec);
    const std::string path = writeTempFile("override.nes", file);
    ROMDATABASE r = sampleRecord(imageCrcOf(file));
    r.Mapper = 3; // CNROM: runs with the same sizes
    r.Mirror = 2;
    r.PRGnum = 2;
    r.CHRnum = 1;
    r.IsSave = 0;
    r.IsFour = 0;
    ASSERT_TRUE(loadDatabaseOf({r}));

    ASSERT_TRUE(loadRom(emu, path));
    EXPECT_EQ(rom.mapper, 3);
    EXPECT_EQ(rom.mirroring, 2);
    EXPECT_EQ(rom.EngName, "Sample Quest");
    EXPECT_EQ(rom.JpnName, kSjis);
    EXPECT_EQ(rom.JpnChiName, kBig5);
    EXPECT_EQ(rom.ComName, 66);
    EXPECT_EQ(rom.Spare, -7);
    EXPECT_EQ(rom.Price, "5500");
    EXPECT_EQ(rom.reserved[7], 48);
    unloadRom(emu);

    // The database's sizes and kind win too, and the byte counts follow them.
    r.PRGnum = 1;
    r.CHRnum = 0;
    r.RomType = 2;
    ASSERT_TRUE(loadDatabaseOf({r}));
    freeImage();
    rom.path.clear();
    parseImage(path);
    ApplyRomDatabase();
    EXPECT_EQ(rom.kind, 2);
    EXPECT_EQ(rom.prgBytes, 16384);
    EXPECT_EQ(rom.chrBytes, 0);

    // Not in the database: header values stay, the catalogue is cleared.
    RomDatabaseTable.clear();
    freeImage();
    rom.path.clear();
    parseImage(path);
    ApplyRomDatabase();
    EXPECT_EQ(rom.mapper, 0);
    EXPECT_EQ(rom.kind, kImageCartridge);
    EXPECT_TRUE(rom.EngName.empty() && rom.JpnName.empty() && rom.JpnChiName.empty() && rom.Price.empty());
    EXPECT_EQ(rom.ComName, 0);
    EXPECT_EQ(rom.Spare, 0);
    freeImage();
}

TEST(RomDatabaseLookup, UnreadableFileFindsNothingWithALeftOverCrc) {
    const std::vector<uint8_t> file = buildImage(ImageSpec{});
    const std::string path = writeTempFile("known.nes", file);
    ASSERT_TRUE(loadDatabaseOf({sampleRecord(imageCrcOf(file))}));
    freeImage();
    rom.path.clear();
    parseImage(path);
    freeImage();
    parseImage(tempDir() + "no such file.nes"); // leaves rom.crc of the image before
    ApplyRomDatabase();
    EXPECT_EQ(rom.kind, kImageNone);
    EXPECT_TRUE(rom.EngName.empty());
    RomDatabaseTable.clear();
}

TEST(RomDatabaseLookup, Mapper16FixUpWithoutDatabase) {
    RomDatabaseTable.clear();
    struct Case {
        uint32_t crc;
        uint8_t variant;
    } cases[] = {{0xB049A8C4, 1}, {0xDCB972CE, 2}, {0xE170404C, 2}, {0x183859D2, 2}, {0x12345678, 0}};
    for (const Case& c : cases) {
        rom.kind = kImageCartridge;
        rom.mapper = 16;
        rom.crc = c.crc;
        rom.hasBattery = 0;
        EepromVariant = 9;
        std::fill(std::begin(eepromImage), std::end(eepromImage), 0xA5);
        ApplyRomDatabase();
        EXPECT_EQ(rom.hasBattery, 1) << std::hex << c.crc;
        EXPECT_EQ(EepromVariant, c.variant) << std::hex << c.crc;
        EXPECT_TRUE(
            std::all_of(std::begin(eepromImage), std::end(eepromImage), [](uint8_t b) { return b == 0; }));
    }
    // Through a real parse: a mapper-16 header without the battery bit gets battery RAM.
    ImageSpec spec;
    spec.mapper = 16;
    spec.prg16 = 8;
    spec.chr8 = 8;
    freeImage();
    rom.path.clear();
    EepromVariant = 2;
    parseImage(writeTempFile("m16.nes", buildImage(spec)));
    ASSERT_EQ(rom.hasBattery, 0);
    ApplyRomDatabase();
    EXPECT_EQ(rom.hasBattery, 1);
    EXPECT_EQ(EepromVariant, 0);
    // Another mapper leaves the battery flag alone.
    rom.mapper = 4;
    rom.hasBattery = 0;
    ApplyRomDatabase();
    EXPECT_EQ(rom.hasBattery, 0);
    freeImage();
}

TEST(RomDatabaseLookup, PatchesOneByteOfTheKnownImage) {
    RomDatabaseTable.clear();
    freeImage();
    rom.kind = kImageCartridge;
    rom.mapper = 1;
    rom.image.assign(0x40000, 0x11);
    rom.imageSize = 0x40000;
    rom.crc = 0xAAF49344;
    ApplyRomDatabase();
    EXPECT_EQ(rom.image[0x1FFF9], 0xFE);
    EXPECT_EQ(std::count(rom.image.begin(), rom.image.end(), 0xFE), 1);
    // Other images, and a too-short one with that CRC, are left as they are.
    rom.image.assign(0x40000, 0x11);
    rom.crc = 0xAAF49345;
    ApplyRomDatabase();
    EXPECT_EQ(rom.image[0x1FFF9], 0x11);
    rom.image.assign(0x1FFF9, 0x11);
    rom.imageSize = 0x1FFF9;
    rom.crc = 0xAAF49344;
    ApplyRomDatabase();
    EXPECT_EQ(std::count(rom.image.begin(), rom.image.end(), 0xFE), 0);
    freeImage();
}

TEST(RomDatabaseTables, CodesAndBytes) {
    struct Case {
        std::string (*text)(int);
        int code;
        std::string expected;
    } cases[] = {
        {companyNameText, 1, "IGS"},
        {companyNameText, 66, "NINTENDO"},
        {companyNameText, 82, "\xC7\xD1\xC7\xA3\xC7\x7E\xC7\xB5"},
        {companyNameText, 86,
         "HOT\xA1\x45"
         "B"},
        {companyNameText, 93, "\xC7\xE9\xC7\x7E\xC7\xE0\xC7\xE7\xA4\x75\xB7\x7E"},
        {companyNameText, 94, "\xC7\xA9\xC7\xDF\xC7\xE5\xC7\xAB\xC7\xBB\xC6\xE3\xC7\xB9\xC7\xD1\xC7\xC4"},
        {companyNameText, 95, "\xC7\xCF\xC6\xE3\xC7\x7C\xC7\x7E"},
        {companyNameText, 96,
         "\xC7\x7E\xC7\xEF\xC7\xBC\xC7\xAB\xC7\xB3\xC7\xE3\xC7\xEF\xC7\xD3\xC7\xE9\xC7\xC3\xC7\xE1\xC6\xE3"
         "\xC7\xB5"},
        {companyNameText, 0, "未設定"},
        {companyNameText, 97, "未設定"},
        {companyNameText, -1, "未設定"},
        {typeCodeText, 1, "ACT"},
        {typeCodeText, 12, "TBG"},
        {typeCodeText, 13, "未設定"},
        {typeNameText, 2, "ACTION ROLE"},
        {typeNameText, 12, "TABEL GAMES"},
        {versionNameText, 1, "JAPAN"},
        {versionNameText, 4, "ETC"},
        {versionNameText, 5, "未設定"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text(c.code), c.expected) << c.code;
    for (int i = 1; i <= 96; ++i)
        EXPECT_FALSE(CompanyNames[i].empty()) << i;
}
