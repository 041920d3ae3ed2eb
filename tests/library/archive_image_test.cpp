// Game images inside .zip and .7z archives: listing and reading them, the path form that names
// one, and the archives that are refused, each with its sentence.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/rom_image.h"
#include "library/archive_image.h"
#include "library/library_files.h"
#include "library/rom_list.h"
#include "persist/image_file.h"
#include "support/test_archive.h"
#include "support/test_image.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

// An image of the mapper whose bytes after the header differ from those of the other mappers.
std::vector<uint8_t> imageWithMapper(int mapper) {
    ImageSpec spec;
    spec.mapper = mapper;
    std::vector<uint8_t> bytes = buildImage(spec);
    bytes[100] = static_cast<uint8_t>(mapper);
    return bytes;
}

} // namespace

TEST(ArchiveImage, ZipAnd7zListTheirImagesInNameOrderAndReadThemIntoMemory) {
    const std::vector<uint8_t> a = imageWithMapper(1), b = imageWithMapper(2), c = imageWithMapper(3);
    for (const ArchiveKind kind : {ArchiveKind::zip, ArchiveKind::sevenZip}) {
        const std::string ext = kind == ArchiveKind::zip ? ".zip" : ".7Z";
        SCOPED_TRACE(ext);
        const std::string dir = scratchFolder("archive_read");
        const std::string one = dir + "one" + ext, several = dir + "several" + ext;
        ASSERT_TRUE(writeTestArchive(one, kind, {{"Only Game.nes", a}}));
        // Written out of name order, with a folder, a text file and an image in the folder.
        ASSERT_TRUE(writeTestArchive(several, kind,
                                     {{"zeta.NES", c},
                                      {"readme.txt", {'h', 'i'}},
                                      {"sub", {}, true},
                                      {"sub/disk.fds", b},
                                      {"\xE3\x81\x82 kana.nes", c},
                                      {"alpha.nes", a}}));

        std::vector<std::string> images;
        std::string why;
        ASSERT_TRUE(listArchiveImages(one, images, why)) << why;
        EXPECT_EQ(images, std::vector<std::string>{"Only Game.nes"});
        ASSERT_TRUE(listArchiveImages(several, images, why)) << why;
        // A Japanese name comes back as UTF-8 whatever the locale of the process (here C); a zip's
        // unflagged Shift-JIS name as its bytes.
        EXPECT_EQ(images, (std::vector<std::string>{"alpha.nes", "sub/disk.fds", "zeta.NES",
                                                    "\xE3\x81\x82 kana.nes"}));

        // Each entry comes back byte for byte, through the path form as well.
        std::vector<uint8_t> bytes;
        for (const auto& [entry, expected] : {std::pair{"zeta.NES", c}, std::pair{"sub/disk.fds", b},
                                              std::pair{"\xE3\x81\x82 kana.nes", c}}) {
            ASSERT_TRUE(readArchiveEntry(several, entry, bytes, why)) << why;
            EXPECT_EQ(bytes, expected) << entry;
            ASSERT_TRUE(readImageFile(archiveEntryPath(several, entry), bytes, &why)) << why;
            EXPECT_EQ(bytes, expected) << entry;
        }
        // An archive named alone stands for its first image in name order.
        ASSERT_TRUE(readImageFile(several, bytes, &why)) << why;
        EXPECT_EQ(bytes, a);
        std::vector<std::string> others;
        EXPECT_EQ(resolveImagePath(several, &others), several + "#alpha.nes");
        EXPECT_EQ(others, (std::vector<std::string>{"sub/disk.fds", "zeta.NES", "\xE3\x81\x82 kana.nes"}));
        EXPECT_EQ(resolveImagePath(one, &others), one + "#Only Game.nes");
        EXPECT_TRUE(others.empty());

        // The parsed description is that of the inner image, under the archive path.
        parseImage(several + "#zeta.NES");
        EXPECT_EQ(rom.kind, kImageCartridge);
        EXPECT_EQ(rom.mapper, 3);
        EXPECT_EQ(rom.crc, imageCrcOf(c));
        freeImage();
        EXPECT_FALSE(readArchiveEntry(several, "readme.TXT", bytes, why));
        EXPECT_EQ(why, archive_text::kNoSuchEntry);
    }
}

TEST(ArchiveImage, AZipsShiftJisNameIsListedAndReadAsItsBytes) {
    const std::string dir = scratchFolder("archive_sjis");
    const std::vector<uint8_t> game = imageWithMapper(4);
    const std::string name = "\x83\x51\x81\x5B\x83\x80.nes"; // not UTF-8
    ASSERT_TRUE(writeTestArchive(dir + "old.zip", ArchiveKind::zip, {{name, game}}, "", false));
    std::vector<std::string> images;
    std::string why;
    ASSERT_TRUE(listArchiveImages(dir + "old.zip", images, why)) << why;
    EXPECT_EQ(images, std::vector<std::string>{name});
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readImageFile(archiveEntryPath(dir + "old.zip", name), bytes, &why)) << why;
    EXPECT_EQ(bytes, game);
}

TEST(ArchiveImage, BadArchivesAreRefusedWithTheirSentence) {
    const std::string dir = scratchFolder("archive_bad");
    const std::vector<uint8_t> game = imageWithMapper(0);
    const std::vector<uint8_t> over(kMaxArchiveEntryBytes + 1, 0);
    // A header that claims 4 KB over 64 MB of zeros.
    const std::vector<uint8_t> huge(64u << 20, 0);

    ASSERT_TRUE(writeTestArchive(dir + "good.zip", ArchiveKind::zip, {{"a.nes", game}, {"b.nes", game}}));
    const std::string good = readFile(dir + "good.zip");
    // Cut inside the first entry's data.
    writeFile(dir + "cut.zip", good.substr(0, 80));
    writeFile(dir + "noise.7z", std::string(3000, '\x5A'));
    std::string garbled = good;
    for (size_t i = 40; i < 200 && i < garbled.size(); ++i)
        garbled[i] = static_cast<char>(garbled[i] ^ 0xA5);
    writeFile(dir + "garbled.zip", garbled);
    ASSERT_TRUE(writeTestArchive(dir + "locked.zip", ArchiveKind::zip, {{"a.nes", game}}, "secret"));
    ASSERT_TRUE(
        writeTestArchive(dir + "up.zip", ArchiveKind::zip, {{"ok.nes", game}, {"../escaped.nes", game}}));
    ASSERT_TRUE(writeTestArchive(dir + "deep.7z", ArchiveKind::sevenZip, {{"x/../../a.nes", game}}));
    ASSERT_TRUE(writeTestArchive(dir + "root.zip", ArchiveKind::zip, {{"/etc/a.nes", game}}));
    ASSERT_TRUE(writeTestArchive(dir + "big.zip", ArchiveKind::zip, {{"a.nes", over}}));
    ASSERT_TRUE(writeTestArchive(dir + "big.7z", ArchiveKind::sevenZip, {{"a.nes", over}}));
    ASSERT_TRUE(writeTestArchive(dir + "bomb.zip", ArchiveKind::zip, {{"a.nes", huge}}));
    ASSERT_GE(patchZipSizes(dir + "bomb.zip", 4096), 2);
    ASSERT_LT(std::filesystem::file_size(dir + "bomb.zip"), 1u << 20);

    const struct {
        const char* path;
        const char* sentence;
    } cases[] = {
        {"cut.zip#a.nes", archive_text::kDamaged},
        {"noise.7z#a.nes", archive_text::kDamaged},
        {"garbled.zip#a.nes", archive_text::kDamaged},
        {"locked.zip#a.nes", archive_text::kEncrypted},
        {"up.zip#../escaped.nes", archive_text::kUnsafeName},
        {"up.zip", archive_text::kUnsafeName},
        {"deep.7z", archive_text::kUnsafeName},
        {"root.zip", archive_text::kUnsafeName},
        {"big.zip#a.nes", archive_text::kTooLarge},
        {"big.7z#a.nes", archive_text::kTooLarge},
        {"bomb.zip#a.nes", archive_text::kTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> bytes{1};
        std::string why;
        EXPECT_FALSE(readImageFile(dir + c.path, bytes, &why));
        EXPECT_EQ(why, c.sentence);
        EXPECT_TRUE(bytes.empty());
        // The parser then describes no image, and nothing was extracted beside the archive.
        parseImage(dir + c.path);
        EXPECT_EQ(rom.kind, kImageNone);
    }
    // Only the archives the test wrote are in the folder: nothing was extracted.
    size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        files += e.is_regular_file();
    EXPECT_EQ(files, 11u);
    EXPECT_FALSE(std::filesystem::exists(dir + "../escaped.nes"));
}

TEST(ArchiveImage, PathFormNeedsAnArchiveThatExists) {
    const std::string dir = scratchFolder("archive_paths");
    const std::vector<uint8_t> game = imageWithMapper(0);
    ASSERT_TRUE(writeTestArchive(dir + "Set.ZIP", ArchiveKind::zip, {{"in/g.nes", game}}));
    // A plain file with '#' in its name, even after ".zip", is a plain file.
    writeFile(dir + "hash#1.nes", std::string(game.begin(), game.end()));
    std::filesystem::create_directories(dir + "folder.zip");
    writeFile(dir + "folder.zip/#x.nes", std::string(game.begin(), game.end()));

    const struct {
        std::string path;
        bool split;
        std::string archive, entry;
    } cases[] = {
        {dir + "Set.ZIP#in/g.nes", true, dir + "Set.ZIP", "in/g.nes"},
        {dir + "Set.ZIP#", false, "", ""},
        {dir + "missing.zip#g.nes", false, "", ""},
        {dir + "hash#1.nes", false, "", ""},
        {dir + "folder.zip/#x.nes", false, "", ""},
        {dir + "Set.ZIP", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string archive = "-", entry = "-";
        EXPECT_EQ(splitArchivePath(c.path, archive, entry), c.split);
        if (c.split) {
            EXPECT_EQ(archive, c.archive);
            EXPECT_EQ(entry, c.entry);
        }
    }
    // Plain files with '#' keep reading as plain files.
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(readImageFile(dir + "hash#1.nes", bytes));
    EXPECT_EQ(bytes, game);
    EXPECT_TRUE(readImageFile(dir + "folder.zip/#x.nes", bytes));
    EXPECT_EQ(bytes, game);

    for (const auto& [name, safe] :
         std::initializer_list<std::pair<const char*, bool>>{{"a.nes", true},
                                                             {"sub/a..b.nes", true},
                                                             {"..a.nes", true},
                                                             {"../a.nes", false},
                                                             {"a/../../b.nes", false},
                                                             {"a\\..\\b.nes", false},
                                                             {"/a.nes", false},
                                                             {"\\a.nes", false},
                                                             {"C:a.nes", false},
                                                             {"", false}})
        EXPECT_EQ(isSafeArchiveEntryName(name), safe) << name;
}

TEST(ArchiveImage, FileNamesOfAnImageInsideAnArchiveAreTheImagesOwn) {
    const struct {
        const char* path;
        const char* baseName; // states, battery, screenshot and cheat files
        const char* shown;    // the list's file-name column
    } cases[] = {
        {"/roms/Set.zip#Game (J).nes", "Game (J)", "Set.zip \xE2\x80\xBA Game (J).nes"},
        {"/roms/set.7Z#in/sub/Game.fds", "Game", "set.7Z \xE2\x80\xBA in/sub/Game.fds"},
        {"/roms/a#b/Set.zip#x.nes", "x", "Set.zip \xE2\x80\xBA x.nes"},
        {"/roms/hash#1.nes", "hash#1", "hash#1.nes"},
        {"/roms/plain.nes", "plain", "plain.nes"},
        {"Set.zip#g.nes", "g", "Set.zip \xE2\x80\xBA g.nes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(romBaseNameOf(c.path), c.baseName) << c.path;
        EXPECT_EQ(romFileNameOf(c.path), c.shown) << c.path;
    }
}
