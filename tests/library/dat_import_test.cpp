// Building and merging database records from a DAT file: images are matched by the CRC of the
// whole file and by the CRC after the 16-byte header, the report counts and names what matched.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library/dat_file.h"
#include "library/library_files.h"
#include "support/test_archive.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

std::string hex(uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", crc);
    return text;
}

std::vector<uint8_t> imageOf(int mapper, bool battery = false) {
    ImageSpec spec;
    spec.mapper = mapper;
    spec.battery = battery;
    std::vector<uint8_t> bytes = buildImage(spec);
    bytes[100] = static_cast<uint8_t>(mapper); // the bytes after the header differ too
    return bytes;
}

const ROMDATABASE* recordOf(const std::vector<ROMDATABASE>& records, uint32_t crc) {
    for (const ROMDATABASE& r : records)
        if (r.Crc == crc) return &r;
    return nullptr;
}

} // namespace

TEST(DatImport, MatchesByWholeFileAndAfterHeaderCrcAndMergesIntoTheDatabase) {
    const std::string dir = scratchFolder("dat_import");
    const std::vector<uint8_t> noIntro = imageOf(1, true), whole = imageOf(2), unknown = imageOf(3),
                               renamed = imageOf(4), kept = imageOf(5);
    writeFile(dir + "a.nes", std::string(noIntro.begin(), noIntro.end()));
    ASSERT_TRUE(writeTestArchive(dir + "b.zip", ArchiveKind::zip, {{"b.nes", whole}}));
    writeFile(dir + "c 100%.nes", std::string(unknown.begin(), unknown.end()));
    writeFile(dir + "d.nes", std::string(renamed.begin(), renamed.end()));
    writeFile(dir + "e.nes", std::string(kept.begin(), kept.end()));
    writeFile(dir + "junk.nes", "junk");

    // The No-Intro style lists the CRC after the header, other tools that of the whole file.
    const std::string dat = "clrmamepro ( name \"test\" )\n"
                            "game ( name \"A\" description \"Alpha (Japan)\" rom ( name \"a.nes\" crc " +
                            hex(imageCrcOf(noIntro)) + " ) )\n" +
                            "game ( name \"B\" description \"Beta 50% (USA)\" rom ( name \"b.nes\" crc " +
                            hex(crc32Of(whole.data(), whole.size())) + " ) )\n" +
                            "game ( name \"D\" description \"Delta\" rom ( name \"d.nes\" crc " +
                            hex(imageCrcOf(renamed)) + " ) )\n";
    DatTitles titles;
    ASSERT_TRUE(parseDatText(dat, titles)) << titles.error;

    // The database already knows d (under another title) and e (which the DAT does not name),
    // and holds a record no image matches; one CRC is there twice.
    ROMDATABASE oldD;
    oldD.Crc = imageCrcOf(renamed);
    oldD.EngName = "old title";
    oldD.JpnName = "\x83\x66";
    oldD.Mapper = 99;
    ROMDATABASE oldE;
    oldE.Crc = imageCrcOf(kept);
    oldE.EngName = "Echo";
    ROMDATABASE other;
    other.Crc = 0x00000001;
    other.EngName = "other";
    ROMDATABASE second = oldD;
    second.EngName = "second copy";
    std::vector<ROMDATABASE> database = {oldE, oldD, other, second};

    const std::vector<std::string> paths = {dir + "a.nes",      dir + "b.zip#b.nes", dir + "c 100%.nes",
                                            dir + "d.nes",      dir + "e.nes",       dir + "junk.nes",
                                            dir + "missing.nes"};
    std::vector<std::pair<size_t, size_t>> calls;
    const DatImportResult r = importDat(titles, paths, database, [&](size_t done, size_t total) {
        calls.emplace_back(done, total);
        return true;
    });

    EXPECT_EQ(r.images, 5u);
    EXPECT_EQ(r.matched, 3u);
    EXPECT_EQ(r.matchedWithoutHeader, 2u);
    EXPECT_EQ(r.added, 3u); // a, b from the DAT; c under its file name
    EXPECT_EQ(r.renamed, 1u);
    EXPECT_EQ(r.unmatched, (std::vector<std::string>{dir + "c 100%.nes", dir + "e.nes"}));
    ASSERT_EQ(r.skipped.size(), 2u);
    EXPECT_EQ(r.skipped[0], dir + "junk.nes: not a cartridge or disk image");
    EXPECT_EQ(r.skipped[1].rfind(dir + "missing.nes: ", 0), 0u) << r.skipped[1];
    EXPECT_FALSE(r.cancelled);
    ASSERT_EQ(calls.size(), paths.size() + 1);
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], std::make_pair(i, paths.size()));

    // Sorted by CRC, one record per CRC, every one fit for the file.
    ASSERT_EQ(database.size(), 6u);
    for (size_t i = 1; i < database.size(); ++i)
        EXPECT_LT(database[i - 1].Crc, database[i].Crc);
    const ROMDATABASE* a = recordOf(database, imageCrcOf(noIntro));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->EngName, "Alpha (Japan)");
    EXPECT_EQ(a->Mapper, 1);
    EXPECT_EQ(a->IsSave, 1);
    EXPECT_EQ(a->RomType, 1);
    const ROMDATABASE* b = recordOf(database, imageCrcOf(whole)); // keyed after the header all the same
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->EngName, "Beta 50  (USA)");
    EXPECT_EQ(b->Mapper, 2);
    EXPECT_EQ(recordOf(database, imageCrcOf(unknown))->EngName, "c 100 ");
    const ROMDATABASE* d = recordOf(database, imageCrcOf(renamed));
    EXPECT_EQ(d->EngName, "Delta");
    EXPECT_EQ(d->JpnName, "\x83\x66"); // the rest of the record stays
    EXPECT_EQ(d->Mapper, 99);
    EXPECT_EQ(recordOf(database, imageCrcOf(kept))->EngName, "Echo");
    EXPECT_EQ(recordOf(database, 1)->EngName, "other");
    for (const ROMDATABASE& rec : database)
        EXPECT_TRUE(recordFitsRomFile(rec, RomFileLayout::Database)) << rec.EngName;
}

TEST(DatImport, ProgressCanStopTheImport) {
    const std::string dir = scratchFolder("dat_cancel");
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        const std::vector<uint8_t> image = imageOf(i);
        paths.push_back(dir + std::to_string(i) + ".nes");
        writeFile(paths.back(), std::string(image.begin(), image.end()));
    }
    DatTitles none;
    std::vector<ROMDATABASE> database;
    const DatImportResult r = importDat(none, paths, database, [](size_t done, size_t) { return done < 2; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.images, 2u);
    EXPECT_EQ(database.size(), 2u); // what was done is kept
}
