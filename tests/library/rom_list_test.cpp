#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/rom_image.h"
#include "library/library_files.h"
#include "library/rom_list.h"

// The ROM list these checks build and read, as the browser window holds its own.
static std::vector<kaplor::ROMDATABASE> RomListTable;

using namespace kaplor;
using namespace kaplor::test;

namespace {

std::string fileOf(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Scans the folders of romDir into RomListTable; returns what the callback saw, in order.
std::vector<std::pair<std::string, int>> scan(const std::string& romDir) {
    std::vector<std::pair<std::string, int>> seen;
    ScanRomFolders(RomListTable, romDir, [&](const std::string& name, int index) { seen.emplace_back(name, index); });
    return seen;
}

std::set<std::string> listedPaths() {
    std::set<std::string> paths;
    for (const ROMDATABASE& e : RomListTable)
        paths.insert(e.FileName);
    return paths;
}

} // namespace

TEST(RomList, ExtensionRule) {
    struct Case {
        const char* name;
        bool listed;
    } cases[] = {
        {"a.nes", true},  {"a.Nes", true},      {"b.NEZ", true},   {"c.fds", true}, {"x.y.nes", true},
        {"NES", true},    {"nez", true},        {"Fds", true},     {".nes", true},  {"a.nsf", false},
        {"a.zip", false}, {"readme", false},    {"a.nes.", false}, {"nes.", false}, {"a.ness", false},
        {"a.ne", false},  {"a.nes.bak", false}, {"a", false},      {"", false},     {"a.NEs", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isRomFileName(c.name), c.listed) << c.name;
}

TEST(RomList, SplitRomDir) {
    EXPECT_EQ(splitRomDir(""), std::vector<std::string>{});
    EXPECT_EQ(splitRomDir("/a/"), std::vector<std::string>{"/a/"});
    EXPECT_EQ(splitRomDir("/a/%/b c/"), (std::vector<std::string>{"/a/", "/b c/"}));
    EXPECT_EQ(splitRomDir("/a/%/b/%"), (std::vector<std::string>{"/a/", "/b/"}));
    EXPECT_EQ(splitRomDir("%%/a/%%"), std::vector<std::string>{"/a/"});
}

TEST(RomList, ScanFindsImagesDepthFirstAndSkipsDotFolders) {
    const std::string a = scratchFolder("scanA");
    const std::string b = scratchFolder("scanB");
    for (const char* f : {"one.nes", "Two.NES", "three.fds", "four.nez", "NES", "tune.nsf", "pack.zip",
                          "noext", "sub/five.nes", "sub/deeper/six.Fds", "sub/deeper/notes.txt",
                          ".hidden/seven.nes", "sub/.cache/eight.nes", "odd.nes/nine.nes"}) {
        std::filesystem::create_directories(std::filesystem::path(a + f).parent_path());
        writeFile(a + f, "x");
    }
    writeFile(b + "ten.nes", "x");
    const auto seen = scan(a + "%" + b);
    const std::set<std::string> expected = {
        a + "one.nes", a + "Two.NES",      a + "three.fds",          a + "four.nez",
        a + "NES",     a + "sub/five.nes", a + "sub/deeper/six.Fds", a + "odd.nes/nine.nes",
        b + "ten.nes"};
    EXPECT_EQ(listedPaths(), expected);
    ASSERT_EQ(seen.size(), RomListTable.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].second, static_cast<int>(i));
        EXPECT_EQ(romFileNameOf(RomListTable[i].FileName), seen[i].first);
        // New entries hold only their path.
        ROMDATABASE bare;
        bare.FileName = RomListTable[i].FileName;
        EXPECT_EQ(RomListTable[i], bare);
    }
    // Depth first: the entries of a folder's sub-tree stand together, and the second folder comes
    // after the whole first one.
    std::vector<int> subIndexes;
    for (size_t i = 0; i < RomListTable.size(); ++i)
        if (RomListTable[i].FileName.rfind(a + "sub/", 0) == 0) subIndexes.push_back(static_cast<int>(i));
    ASSERT_EQ(subIndexes.size(), 2u);
    EXPECT_EQ(subIndexes[1], subIndexes[0] + 1);
    EXPECT_EQ(RomListTable.back().FileName, b + "ten.nes");

    // A rescan starts from an empty table; missing folders and an empty RomDir add nothing.
    scan(a + "missing/%" + b + "%" + a + "one.nes");
    EXPECT_EQ(listedPaths(), std::set<std::string>{b + "ten.nes"});
    EXPECT_TRUE(scan("").empty());
    EXPECT_TRUE(RomListTable.empty());
    // A folder that cannot be read adds nothing (root reads every folder, so only checked otherwise).
    if (geteuid() != 0) {
        std::filesystem::permissions(a + "sub", std::filesystem::perms::none);
        scan(a + "sub/");
        std::filesystem::permissions(a + "sub", std::filesystem::perms::owner_all);
        EXPECT_TRUE(RomListTable.empty());
    }
    // A folder given without its trailing '/' is scanned all the same.
    scan(b.substr(0, b.size() - 1));
    EXPECT_EQ(listedPaths(), std::set<std::string>{b + "ten.nes"});
}

TEST(RomList, SymbolicLinkCycleEndsAndLinkedFoldersAreScannedOnce) {
    const std::string a = scratchFolder("scanLinks");
    std::filesystem::create_directories(a + "x/y");
    writeFile(a + "x/y/game.nes", "x");
    std::filesystem::create_directory_symlink(a, a + "x/y/up");      // cycle to the top
    std::filesystem::create_directory_symlink(a + "x", a + "alias"); // a second way into x
    std::filesystem::create_symlink(a + "gone", a + "broken.nes");   // dangling link: just a name
    scan(a);
    ASSERT_EQ(RomListTable.size(), 2u);
    std::set<std::string> names;
    for (const ROMDATABASE& e : RomListTable)
        names.insert(romFileNameOf(e.FileName));
    EXPECT_EQ(names, (std::set<std::string>{"game.nes", "broken.nes"}));
}

TEST(RomList, FillCopiesHeaderAndDatabaseFieldsAndFreesTheImage) {
    const std::string dir = scratchFolder("fill");
    ImageSpec spec;
    spec.mapper = 1;
    spec.prg16 = 4;
    spec.chr8 = 2;
    spec.vertical = true;
    spec.battery = true;
    const std::vector<uint8_t> known = buildImage(spec);
    spec.mapper = 2;
    spec.chr8 = 0;
    const std::vector<uint8_t> unknown = buildImage(spec);
    // A name that is not UTF-8 lists and opens like any other.
    const std::string odd = "\xFF\xFE odd.nes";
    writeFile(dir + "a.nes", fileOf(known));
    writeFile(dir + "copy of a.NES", fileOf(known));
    writeFile(dir + odd, fileOf(unknown));
    writeFile(dir + "tune.nes", "NESM\x1A" + std::string(200, '\1'));
    writeFile(dir + "text.nes", "not an image at all");
    std::filesystem::create_directory(dir + "sub");
    writeFile(dir + "sub/disk.fds", "FDS\x1A\x02" + std::string(11, '\0') + std::string(65500, '\x42'));

    ROMDATABASE record;
    record.Crc = imageCrcOf(known);
    record.Mapper = 4;
    record.Mirror = 1;
    record.PRGnum = 4;
    record.CHRnum = 2;
    record.EngName = "Known Game";
    record.JpnName = "\x83\x51\x81\x5B\x83\x80";
    record.ComName = 82;
    record.Type = 11;
    record.Version = 3;
    record.Year = "1991";
    record.Price = "4900";
    record.RomType = 1;
    ASSERT_TRUE(loadDatabaseOf({record}));

    scan(dir);
    ASSERT_EQ(RomListTable.size(), 6u);
    std::map<std::string, ROMDATABASE> byName;
    for (int i = 0; i < static_cast<int>(RomListTable.size()); ++i) {
        FillRomListEntry(RomListTable, i);
        EXPECT_EQ(rom.imageSize, 0u); // the image is freed after every fill
        byName[romFileNameOf(RomListTable[static_cast<size_t>(i)].FileName)] =
            RomListTable[static_cast<size_t>(i)];
    }
    for (const char* name : {"a.nes", "copy of a.NES"}) {
        const ROMDATABASE& e = byName.at(name);
        SCOPED_TRACE(name);
        EXPECT_EQ(e.FileName, dir + name);
        EXPECT_EQ(e.Crc, record.Crc);
        EXPECT_EQ(e.Mapper, 4); // the database's
        EXPECT_EQ(e.Mirror, 1);
        EXPECT_EQ(e.IsSave, 0);
        EXPECT_EQ(e.EngName, "Known Game");
        EXPECT_EQ(e.JpnName, record.JpnName);
        EXPECT_EQ(e.RomType, 1);
        const auto row = romRowTexts(e);
        const std::array<std::string, 11> expectedRow = {
            name,  "4",      "Known Game", "",    record.JpnName, "", "\xC7\xD1\xC7\xA3\xC7\x7E\xC7\xB5",
            "STG", "TAIWAN", "1991",       "4900"};
        EXPECT_EQ(row, expectedRow);
    }
    const ROMDATABASE& other = byName.at(odd);
    EXPECT_EQ(other.Crc, imageCrcOf(unknown));
    EXPECT_EQ(other.Mapper, 2);
    EXPECT_EQ(other.Mirror, 2);
    EXPECT_EQ(other.PRGnum, 4);
    EXPECT_EQ(other.CHRnum, 0);
    EXPECT_EQ(other.IsSave, 1);
    EXPECT_EQ(other.RomType, 1);
    EXPECT_TRUE(other.EngName.empty());
    EXPECT_EQ(romRowTexts(other)[6], "未設定");
    EXPECT_EQ(romRowTexts(other)[7], "未設定");
    EXPECT_EQ(romRowTexts(other)[8], "未設定");

    const ROMDATABASE& disk = byName.at("disk.fds");
    EXPECT_EQ(disk.RomType, 2);
    EXPECT_EQ(disk.Mapper, 20);
    EXPECT_EQ(disk.PRGnum, 2);
    EXPECT_EQ(disk.Crc, crc32Of(reinterpret_cast<const uint8_t*>(std::string(65500, '\x42').data()), 65500));

    // A tune gets CRC 0 and no board fields of whatever was parsed before it.
    ROMDATABASE tune;
    tune.FileName = dir + "tune.nes";
    tune.RomType = 3;
    EXPECT_EQ(byName.at("tune.nes"), tune);
    // An unreadable file: CRC 0, kind 0, everything else 0 or empty.
    ROMDATABASE bare;
    bare.FileName = dir + "text.nes";
    EXPECT_EQ(byName.at("text.nes"), bare);

    // A file that disappears between scan and fill, filled after a good one.
    const int gone = AddRomListEntry(RomListTable, dir + "gone.nes");
    FillRomListEntry(RomListTable, 0);
    FillRomListEntry(RomListTable, gone);
    bare.FileName = dir + "gone.nes";
    EXPECT_EQ(RomListTable.back(), bare);
    FillRomListEntry(RomListTable, -1); // out of range: nothing happens
    FillRomListEntry(RomListTable, static_cast<int>(RomListTable.size()));
    RomDatabaseTable.clear();
    RomListTable.clear();
}
