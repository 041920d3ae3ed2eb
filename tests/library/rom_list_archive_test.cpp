// The ROM list over archives and over the fill cache: images inside .zip and .7z files become
// rows of their own, filling leaves the loaded image alone (so it may run on a worker thread),
// and a rescan reads only the files whose size or modification time changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/rom_image.h"
#include "library/archive_image.h"
#include "library/fill_cache.h"
#include "library/library_files.h"
#include "library/rom_list.h"
#include "support/test_archive.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

std::vector<uint8_t> imageOf(int mapper, int prg16 = 2) {
    ImageSpec spec;
    spec.mapper = mapper;
    spec.prg16 = prg16;
    std::vector<uint8_t> bytes = buildImage(spec);
    bytes[100] = static_cast<uint8_t>(mapper); // the bytes after the header differ too
    return bytes;
}

std::string fileOf(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Scans `folder` into a fresh table; the row names the callback saw, by path.
std::map<std::string, std::string> scanInto(std::vector<ROMDATABASE>& table, const std::string& folder,
                                            const ScanHooks& hooks = {}) {
    table.clear();
    std::map<std::string, std::string> names;
    ScanRomFolder(
        table, folder,
        [&](const std::string& name, int index) { names[table[static_cast<size_t>(index)].FileName] = name; },
        hooks);
    return names;
}

void setMtime(const std::string& path, const timespec& when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec mtimeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

} // namespace

TEST(RomListArchives, EachImageInsideAnArchiveIsARowAndFillsLikeThePlainFile) {
    RomDatabaseTable.clear();
    const std::string dir = scratchFolder("list_archives");
    const std::vector<uint8_t> a = imageOf(1), b = imageOf(2), c = imageOf(3);
    writeFile(dir + "plain.nes", fileOf(a));
    std::filesystem::create_directory(dir + "sub");
    ASSERT_TRUE(writeTestArchive(dir + "sub/pack.zip", ArchiveKind::zip,
                                 {{"b.nes", b}, {"in/c.nes", c}, {"x.txt", {1}}}));
    ASSERT_TRUE(writeTestArchive(dir + "single.7z", ArchiveKind::sevenZip, {{"a copy.nes", a}}));
    writeFile(dir + "broken.zip", "PK\3\4 not really");

    std::vector<std::pair<std::string, std::string>> refused;
    std::vector<ROMDATABASE> table;
    const auto names =
        scanInto(table, dir, ScanHooks{nullptr, nullptr, {}, [&](const std::string& p, const std::string& w) {
                                           refused.emplace_back(p, w);
                                       }});
    const std::map<std::string, std::string> expected = {
        {dir + "plain.nes", "plain.nes"},
        {dir + "sub/pack.zip#b.nes", "pack.zip \xE2\x80\xBA b.nes"},
        {dir + "sub/pack.zip#in/c.nes", "pack.zip \xE2\x80\xBA in/c.nes"},
        {dir + "single.7z#a copy.nes", "single.7z \xE2\x80\xBA a copy.nes"},
    };
    EXPECT_EQ(names, expected);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].first, dir + "broken.zip");
    EXPECT_EQ(refused[0].second, archive_text::kDamaged);

    std::map<std::string, ROMDATABASE> filled;
    for (int i = 0; i < static_cast<int>(table.size()); ++i) {
        FillRomListEntry(table, i);
        filled[table[static_cast<size_t>(i)].FileName] = table[static_cast<size_t>(i)];
    }
    const ROMDATABASE& plain = filled.at(dir + "plain.nes");
    const ROMDATABASE& inside = filled.at(dir + "single.7z#a copy.nes");
    EXPECT_EQ(inside.Crc, imageCrcOf(a));
    EXPECT_EQ(inside.RomType, kImageCartridge);
    // Apart from its path, the image inside fills exactly as the plain copy.
    ROMDATABASE sameName = inside;
    sameName.FileName = plain.FileName;
    EXPECT_EQ(sameName, plain);
    EXPECT_EQ(filled.at(dir + "sub/pack.zip#in/c.nes").Mapper, 3);
    EXPECT_EQ(filled.at(dir + "sub/pack.zip#b.nes").Crc, imageCrcOf(b));
    EXPECT_EQ(romRowTexts(filled.at(dir + "sub/pack.zip#b.nes"))[0], "pack.zip \xE2\x80\xBA b.nes");

    // The Game.LST form holds the archive path and reads back as it was written.
    const std::string lst = dir + "Game.LST";
    ASSERT_TRUE(SaveRomList(table, lst));
    std::vector<ROMDATABASE> back;
    ASSERT_TRUE(LoadRomList(back, lst));
    EXPECT_EQ(back, table);
}

TEST(RomListArchives, FillingLeavesTheLoadedImageAloneAndRunsOnAnotherThread) {
    const std::string dir = scratchFolder("list_worker");
    ROMDATABASE record;
    const std::vector<uint8_t> known = imageOf(4, 8);
    record.Crc = imageCrcOf(known);
    record.Mapper = 16; // a board whose EEPROM is its battery: the list says so too
    record.PRGnum = 8;
    record.EngName = "Known";
    record.RomType = 1;
    ASSERT_TRUE(loadDatabaseOf({record}));
    writeFile(dir + "known.nes", fileOf(known));
    for (int i = 0; i < 40; ++i)
        writeFile(dir + "g" + std::to_string(i) + ".nes", fileOf(imageOf(i % 5, 1 + i % 3)));

    // What a running game would hold.
    const std::vector<uint8_t> playing = imageOf(2, 4);
    parseImageBytes("/games/playing.nes", playing.data(), playing.size());
    const RomImage before = rom;

    std::vector<ROMDATABASE> table;
    scanInto(table, dir);
    std::vector<ROMDATABASE> results(table.size());
    std::thread worker([&] {
        for (size_t i = 0; i < table.size(); ++i)
            results[i] = filledRomListEntry(table[i].FileName);
    });
    worker.join();
    EXPECT_EQ(rom.path, before.path);
    EXPECT_EQ(rom.crc, before.crc);
    EXPECT_EQ(rom.image, before.image);
    EXPECT_EQ(rom.mapper, before.mapper);
    EXPECT_EQ(static_cast<const RomCatalogue&>(rom), static_cast<const RomCatalogue&>(before));

    for (size_t i = 0; i < table.size(); ++i) {
        const std::string file = readFile(table[i].FileName);
        EXPECT_EQ(results[i].Crc, imageCrcOf(std::vector<uint8_t>(file.begin(), file.end())))
            << table[i].FileName;
        if (table[i].FileName == dir + "known.nes") {
            EXPECT_EQ(results[i].EngName, "Known");
            EXPECT_EQ(results[i].Mapper, 16);
            EXPECT_EQ(results[i].IsSave, 1);
        }
    }
    RomDatabaseTable.clear();
    freeImage();
}

TEST(RomListArchives, RescanReadsOnlyTheFilesWhoseSizeOrTimeChanged) {
    RomDatabaseTable.clear();
    const std::string dir = scratchFolder("list_rescan");
    const std::string cacheFile = dir + "fill.cache";
    std::filesystem::create_directory(dir + "roms");
    const std::string roms = dir + "roms/";
    for (int i = 0; i < 6; ++i)
        writeFile(roms + "g" + std::to_string(i) + ".nes", fileOf(imageOf(i)));
    ASSERT_TRUE(writeTestArchive(roms + "pack.zip", ArchiveKind::zip,
                                 {{"p1.nes", imageOf(7)}, {"p2.nes", imageOf(9)}}));

    auto scanAndFill = [&](FillCache& cache, std::vector<ROMDATABASE>& table) {
        scanInto(table, roms, ScanHooks{&cache});
        for (int i = 0; i < static_cast<int>(table.size()); ++i)
            FillRomListEntry(table, i, &cache);
    };

    std::vector<ROMDATABASE> first;
    {
        FillCache cache;
        std::string why;
        ASSERT_TRUE(cache.load(cacheFile, &why)) << why; // no file yet: an empty cache
        scanAndFill(cache, first);
        ASSERT_EQ(first.size(), 8u);
        EXPECT_EQ(cache.imagesRead(), 8u);
        EXPECT_EQ(cache.archivesListed(), 1u);
        ASSERT_TRUE(cache.save(cacheFile, &why)) << why;
    }

    // Nothing changed: no image read, no archive opened, the same table.
    {
        FillCache cache;
        ASSERT_TRUE(cache.load(cacheFile));
        std::vector<ROMDATABASE> again;
        scanAndFill(cache, again);
        EXPECT_EQ(cache.imagesRead(), 0u);
        EXPECT_EQ(cache.archivesListed(), 0u);
        EXPECT_EQ(again, first);
        ASSERT_TRUE(cache.save(cacheFile));
    }

    // g1 grows; g2 gets other bytes of the same size and its old time back, so the cache must
    // keep its old CRC (it was not read); the archive gets a third image.
    const std::vector<uint8_t> grown = imageOf(1, 4);
    writeFile(roms + "g1.nes", fileOf(grown));
    const timespec g2Time = mtimeOf(roms + "g2.nes");
    std::vector<uint8_t> g2 = imageOf(2);
    g2[100] ^= 0xFF;
    writeFile(roms + "g2.nes", fileOf(g2));
    setMtime(roms + "g2.nes", g2Time);
    ASSERT_TRUE(writeTestArchive(roms + "pack.zip", ArchiveKind::zip,
                                 {{"p1.nes", imageOf(7)}, {"p2.nes", imageOf(9)}, {"p3.nes", imageOf(11)}}));
    std::filesystem::remove(roms + "g5.nes");
    {
        FillCache cache;
        ASSERT_TRUE(cache.load(cacheFile));
        std::vector<ROMDATABASE> third;
        scanAndFill(cache, third);
        // g1, and the three images of the rewritten archive (its stamp is theirs).
        EXPECT_EQ(cache.imagesRead(), 4u);
        EXPECT_EQ(cache.archivesListed(), 1u);
        std::map<std::string, uint32_t> crcs;
        for (const ROMDATABASE& e : third)
            crcs[e.FileName] = e.Crc;
        EXPECT_EQ(crcs.size(), 8u);
        EXPECT_EQ(crcs.at(roms + "g1.nes"), imageCrcOf(grown));
        EXPECT_EQ(crcs.at(roms + "g2.nes"), imageCrcOf(imageOf(2))); // the cached value, not re-read
        EXPECT_EQ(crcs.at(roms + "pack.zip#p3.nes"), imageCrcOf(imageOf(11)));
        EXPECT_EQ(crcs.count(roms + "g5.nes"), 0u);
        ASSERT_TRUE(cache.save(cacheFile));
        // Files that left the library leave the cache.
        EXPECT_EQ(cache.imageCount(), 9u);
        FillCache reloaded;
        ASSERT_TRUE(reloaded.load(cacheFile));
        EXPECT_EQ(reloaded.imageCount(), 8u);
    }
}

TEST(RomListArchives, ADamagedOrForeignCacheFileIsNotUsed) {
    const std::string dir = scratchFolder("list_cache_bad");
    const std::string file = dir + "fill.cache";
    writeFile(dir + "a.nes", fileOf(imageOf(0)));
    FillCache cache;
    FileStamp stamp;
    ASSERT_TRUE(fileStampOf(dir + "a.nes", stamp));
    cache.putImage(dir + "a.nes", stamp, ImageFacts{0x1234, 1, 0, 1, 2, 1, 0, 0, 0});
    ASSERT_TRUE(cache.save(file));
    const std::string good = readFile(file);
    {
        FillCache back;
        ImageFacts facts;
        ASSERT_TRUE(back.load(file));
        ASSERT_TRUE(back.findImage(dir + "a.nes", stamp, facts));
        EXPECT_EQ(facts.crc, 0x1234u);
        FileStamp later = stamp;
        ++later.mtimeNs;
        EXPECT_FALSE(back.findImage(dir + "a.nes", later, facts));
    }
    std::string flipped = good, version = good;
    flipped[20] = static_cast<char>(flipped[20] ^ 1);
    version[6] = 2; // a later version, checksum made right
    const uint32_t crc = crc32Of(reinterpret_cast<const uint8_t*>(version.data()), version.size() - 4);
    for (int i = 0; i < 4; ++i)
        version[version.size() - 4 + static_cast<size_t>(i)] = static_cast<char>(crc >> (8 * i));
    const struct {
        std::string bytes;
        const char* why;
    } cases[] = {
        {flipped, "damaged (checksum mismatch)"},
        {good.substr(0, good.size() - 3), "damaged (checksum mismatch)"},
        {version, "written by another version"},
        {"something else entirely", "not a fill cache"},
    };
    for (const auto& c : cases) {
        writeFile(file, c.bytes);
        FillCache back;
        std::string why;
        EXPECT_FALSE(back.load(file, &why));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(back.imageCount(), 0u);
    }
}
