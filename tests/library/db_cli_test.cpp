#include <gtest/gtest.h>

#include "core/rom_image.h"
#include "library/dat_file.h"
#include "library/library_files.h"
#include "library/rom_database.h"
#include "persist/image_file.h"
#include "support/cli_runner.h"
#include "support/test_archive.h"

// The ROM list these checks build and read, as the browser window holds its own.
static std::vector<kaplor::ROMDATABASE> RomListTable;

using namespace kaplor;
using namespace kaplor::test;

namespace {

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

} // namespace

TEST(DbCommand, EncodeDecodeRoundTripByteForByte) {
    const std::string dir = scratchFolder("dbcli");
    // Shift-JIS and Big5 titles, a line without CR LF at the end, and one line that will not load.
    const std::string text = "00000001%Alpha%\xB4\xFA%\x83\x41\x83\x8B%0%\xC7\xD5%66%1%1%1986%3900%%1%0%1%2%"
                             "1%0%0%0%0%0%0%0%0%0%0%0\r\n"
                             "too%few%fields\r\n"
                             "ffffffff%Omega%%%0%%0%0%0%%%%1%4%2%8%16%1%0%0%0%0%0%0%0%0%0%0";
    writeFile(dir + "db.txt", text);
    const CliResult enc = runCli("db encode " + quoted(dir + "db.txt") + " " + quoted(dir + "Game.DB"));
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_NE(enc.out.find("2 records"), std::string::npos) << enc.out;
    EXPECT_NE(enc.err.find("1 of 3 lines"), std::string::npos) << enc.err;
    EXPECT_EQ(readFile(dir + "Game.DB").size(), text.size() + 4);

    const CliResult dec = runCli("db decode " + quoted(dir + "Game.DB"));
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.out, text);
    ASSERT_TRUE(LoadRomDatabase(dir + "Game.DB"));
    ASSERT_EQ(RomDatabaseTable.size(), 2u);
    EXPECT_EQ(RomDatabaseTable[0].JpnName, "\x83\x41\x83\x8B");
    EXPECT_EQ(RomDatabaseTable[1].CHRnum, 16);
    RomDatabaseTable.clear();

    // The list layout under its own keys; a list is no database and the other way round.
    RomListTable.assign(1, ROMDATABASE{});
    RomListTable[0].FileName = dir + "\x83\x41.nes";
    RomListTable[0].Crc = 0xCAFE;
    ASSERT_TRUE(SaveRomList(RomListTable, dir + "Game.LST"));
    const CliResult list = runCli("db decode " + quoted(dir + "Game.LST") + " --list");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, formatRomRecord(RomListTable[0], RomFileLayout::List));
    writeFile(dir + "list.txt", list.out);
    ASSERT_EQ(
        runCli("db encode " + quoted(dir + "list.txt") + " " + quoted(dir + "again.LST") + " --list").status,
        0);
    EXPECT_EQ(readFile(dir + "again.LST"), readFile(dir + "Game.LST"));
    RomListTable.clear();

    const CliResult wrongKeys = runCli("db decode " + quoted(dir + "Game.LST"));
    EXPECT_EQ(wrongKeys.status, 2);
    EXPECT_EQ(lineCount(wrongKeys.err), 1) << wrongKeys.err;
    EXPECT_TRUE(wrongKeys.out.empty());
    std::string damaged = readFile(dir + "Game.DB");
    damaged[5] ^= 0x10;
    writeFile(dir + "damaged.DB", damaged);
    const CliResult bad = runCli("db decode " + quoted(dir + "damaged.DB"));
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(lineCount(bad.err), 1) << bad.err;
    EXPECT_NE(bad.err.find("checksum"), std::string::npos);

    for (const char* args : {"db", "db decode", "db decode a b", "db frobnicate x", "db encode onlyone",
                             "db build onlyone", "db decode x --dat y", "db build a b --dat"})
        EXPECT_EQ(runCli(args).status, 2) << args;
    EXPECT_EQ(runCli("db decode " + quoted(dir + "missing.DB")).status, 2);
}

TEST(DbCommand, BuildTakesHeadersAndTitlesFromTheDatFile) {
    const std::string dir = scratchFolder("dbbuild");
    ImageSpec one;
    one.mapper = 4;
    one.prg16 = 8;
    one.chr8 = 4;
    one.battery = true;
    ImageSpec two;
    two.mapper = 2;
    two.chr8 = 0;
    two.vertical = true;
    const std::vector<uint8_t> a = buildImage(one), b = buildImage(two);
    std::filesystem::create_directories(dir + "roms/sub");
    writeFile(dir + "roms/first.nes", std::string(a.begin(), a.end()));
    writeFile(dir + "roms/sub/second game.nes", std::string(b.begin(), b.end()));
    writeFile(dir + "roms/copy.nes", std::string(a.begin(), a.end()));
    writeFile(dir + "roms/broken.nes", "junk");
    char crcA[9];
    std::snprintf(crcA, sizeof crcA, "%08X", imageCrcOf(a));
    const std::string xml =
        std::string("<?xml version=\"1.0\"?>\n<datafile><header><name>ours</name></header>\n") +
        "<game name=\"First (Japan)\"><description>First &amp; Best (Japan)</description>" +
        "<rom name=\"First (Japan).nes\" size=\"1\" crc=\"" + crcA + "\"/></game>\n" +
        "<game name=\"Other\"><rom name=\"o.nes\" size=\"1\" crc=\"00000000\"/></game></datafile>\n";
    const std::string cmp = std::string("clrmamepro ( name \"ours\" )\ngame (\n\tname \"First CMP\"\n") +
                            "\trom ( name \"First.nes\" size 1 crc " + crcA + " md5 00 )\n)\n";
    for (const auto& [file, dat, title] :
         {std::tuple{"logiqx.dat", xml, "First & Best (Japan)"}, std::tuple{"cmp.dat", cmp, "First CMP"}}) {
        SCOPED_TRACE(file);
        writeFile(dir + file, dat);
        const CliResult r = runCli("db build " + quoted(dir + "roms") + " " + quoted(dir + "Game.DB") +
                                   " --dat " + quoted(dir + file));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("2 records, 1 titles"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("broken.nes"), std::string::npos);
        ASSERT_TRUE(LoadRomDatabase(dir + "Game.DB"));
        ASSERT_EQ(RomDatabaseTable.size(), 2u);
        const ROMDATABASE* first = findRomDatabaseRecord(imageCrcOf(a));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->EngName, title);
        EXPECT_EQ(first->Mapper, 4);
        EXPECT_EQ(first->PRGnum, 8);
        EXPECT_EQ(first->CHRnum, 4);
        EXPECT_EQ(first->IsSave, 1);
        EXPECT_EQ(first->Mirror, 1);
        EXPECT_EQ(first->RomType, 1);
        const ROMDATABASE* second = findRomDatabaseRecord(imageCrcOf(b));
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->EngName, "second game"); // no DAT entry: the file name
        EXPECT_EQ(second->Mapper, 2);
        EXPECT_EQ(second->Mirror, 2);
        EXPECT_EQ(second->CHRnum, 0);
        // Its own output decodes and encodes back to the same file.
        const CliResult dec = runCli("db decode " + quoted(dir + "Game.DB"));
        writeFile(dir + "built.txt", dec.out);
        ASSERT_EQ(runCli("db encode " + quoted(dir + "built.txt") + " " + quoted(dir + "re.DB")).status, 0);
        EXPECT_EQ(readFile(dir + "re.DB"), readFile(dir + "Game.DB"));
    }
    RomDatabaseTable.clear();

    writeFile(dir + "broken.dat", "<datafile><game name=\"x\"></datafile>");
    const CliResult bad = runCli("db build " + quoted(dir + "roms") + " " + quoted(dir + "no.DB") +
                                 " --dat " + quoted(dir + "broken.dat"));
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(lineCount(bad.err), 1) << bad.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "no.DB"));
}

TEST(DatFile, BothFormatsAndTheirFaults) {
    struct Case {
        std::string text;
        bool ok;
        std::map<uint32_t, std::string> titles;
    } cases[] = {
        {"<datafile><game name=\"A\"><rom crc=\"0000000a\"/><rom crc=\"B\"/></game>"
         "<game name=\"Dup\"><rom crc=\"a\"/></game><game name=\"Bad\"><rom crc=\"xyz\"/></game></datafile>",
         true,
         {{0xA, "A"}, {0xB, "A"}}},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><datafile><machine name=\"M\">"
         "<description>Em \xC3\xA9</description><rom crc=\"FFFFFFFF\"/></machine></datafile>",
         true,
         {{0xFFFFFFFF, "Em \xC3\xA9"}}},
        {"<datafile><game name=\"A\"><rom crc=\"1\"/></datafile>", false, {}},
        {"game ( name \"A b\" description \"Desc ( x )\" rom ( name \"a.nes\" crc 00000c ) )\n"
         "resource ( name R rom ( crc 0d ) )\nemulator ( name \"e\" sub ( a b ) )",
         true,
         {{0xC, "Desc ( x )"}, {0xD, "R"}}},
        {"game ( name \"A\" rom ( crc 1 )", false, {}},
        {"game name", false, {}},
        {"", true, {}},
    };
    for (const Case& c : cases) {
        DatTitles dat;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDatText(c.text, dat), c.ok) << dat.error;
        if (c.ok)
            EXPECT_EQ(dat.byCrc, c.titles);
        else
            EXPECT_FALSE(dat.error.empty());
    }
}

TEST(DbCommand, ShippedDatabaseDescribesTheDemo) {
    const std::string demo = std::string(KAPLOR_ASSET_DIR) + "/demo.nes";
    const std::string db = std::string(KAPLOR_ASSET_DIR) + "/../Game.DB";
    if (!std::filesystem::exists(demo)) GTEST_SKIP() << "demo not assembled (no ca65)";
    ASSERT_TRUE(LoadRomDatabase(db));
    freeImage();
    rom.path.clear();
    parseImage(demo);
    const ROMDATABASE* r = findRomDatabaseRecord(rom.crc);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Mapper, rom.mapper);
    EXPECT_EQ(r->PRGnum, rom.prgCount);
    EXPECT_EQ(r->CHRnum, rom.chrCount);
    EXPECT_EQ(r->RomType, 1);
    EXPECT_EQ(r->EngName, "demo");
    freeImage();
    RomDatabaseTable.clear();
}

TEST(DbCommand, BuildMatchesImagesInArchivesAndMergesIntoAnExistingDatabase) {
    const std::string dir = scratchFolder("dbmerge");
    ImageSpec spec;
    spec.mapper = 1;
    const std::vector<uint8_t> zipped = buildImage(spec);
    spec.mapper = 3;
    std::vector<uint8_t> plain = buildImage(spec);
    plain[100] ^= 1;  // other bytes after the header, so another record
    std::filesystem::create_directories(dir + "roms");
    ASSERT_TRUE(writeTestArchive(dir + "roms/set.zip", ArchiveKind::zip, {{"inner.nes", zipped}}));
    writeFile(dir + "roms/plain.nes", std::string(plain.begin(), plain.end()));
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", imageCrcOf(zipped));
    writeFile(dir + "nointro.dat", std::string("<datafile><game name=\"Zipped (Japan)\"><rom name=\"z.nes\" crc=\"") +
                                       crc + "\"/></game></datafile>");

    const std::string db = quoted(dir + "Game.DB");
    const CliResult first = runCli("db build " + quoted(dir + "roms") + " " + db);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(LoadRomDatabase(dir + "Game.DB"));
    ASSERT_NE(findRomDatabaseRecord(imageCrcOf(zipped)), nullptr);
    EXPECT_EQ(findRomDatabaseRecord(imageCrcOf(zipped))->EngName, "inner");

    // A title written by hand into the database stays through a merge; the DAT renames the
    // zipped image, found by the CRC after its header.
    CliResult text = runCli("db decode " + db);
    ASSERT_EQ(text.status, 0);
    char plainCrc[9];
    std::snprintf(plainCrc, sizeof plainCrc, "%08x", imageCrcOf(plain));
    const size_t at = text.out.find(std::string(plainCrc) + "%plain%");
    ASSERT_NE(at, std::string::npos) << text.out;
    text.out.replace(at + 9, 5, "Hand Made");
    writeFile(dir + "edited.txt", text.out);
    ASSERT_EQ(runCli("db encode " + quoted(dir + "edited.txt") + " " + db).status, 0);

    const CliResult merged =
        runCli("db build " + quoted(dir + "roms") + " " + db + " --dat " + quoted(dir + "nointro.dat") + " --merge");
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(merged.out.find("matched 1 of 2 images (1 by the CRC after the header)"), std::string::npos)
        << merged.out;
    EXPECT_NE(merged.out.find("not in the DAT file: " + dir + "roms/plain.nes"), std::string::npos) << merged.out;
    ASSERT_TRUE(LoadRomDatabase(dir + "Game.DB"));
    EXPECT_EQ(RomDatabaseTable.size(), 2u);
    EXPECT_EQ(findRomDatabaseRecord(imageCrcOf(zipped))->EngName, "Zipped (Japan)");
    EXPECT_EQ(findRomDatabaseRecord(imageCrcOf(plain))->EngName, "Hand Made");

    // Without --merge the database is built afresh; a damaged one cannot be merged into.
    writeFile(dir + "bad.DB", "nonsense");
    const CliResult bad = runCli("db build " + quoted(dir + "roms") + " " + quoted(dir + "bad.DB") + " --merge");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("cannot merge"), std::string::npos) << bad.err;
    EXPECT_EQ(readFile(dir + "bad.DB"), "nonsense");
    RomDatabaseTable.clear();
}
