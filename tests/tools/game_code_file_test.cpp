// The game codes file: the text forms of a code, and the file written and read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/test_image.h"
#include "tools/game_code_file.h"

namespace kaplor {
namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(GameCodeFile, CodesReadAsRawAndAsTheLettersAPersonTypes) {
    const struct {
        GameCode code;
        const char* raw;
        const char* shown;
    } cases[] = {
        {{0x0075, 0x09, -1}, "0075:09", "0075:09"},
        {{0x6F00, 0xA0, 0x0B}, "6F00?0B:A0", "6F00?0B:A0"},
        {{0xD1DD, 0x14, -1}, "D1DD:14", "GOISIP"},  // GOSSIP, with the bit a 6-letter code ignores clear
        {{0x94A7, 0x02, 0x03}, "94A7?03:02", "ZEXPYGLA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rawCodeText(c.code), c.raw);
        EXPECT_EQ(gameCodeText(c.code), c.shown);
        GameCode back;
        ASSERT_TRUE(parseGameCode(c.raw, back));
        EXPECT_EQ(back, c.code);
        ASSERT_TRUE(parseGameCode(c.shown, back));
        EXPECT_EQ(back, c.code);
    }
}

TEST(GameCodeFile, RoundTripKeepsOrderAndCompareAndNoCodesRemovesTheFile) {
    const std::string path = test::tempDir() + "round trip.codes";
    std::filesystem::remove(path);
    const std::vector<GameCode> codes = {
        {0xD1DD, 0x14, -1}, {0x0075, 0x09, -1}, {0x94A7, 0x02, 0x03}, {0x0075, 0x01, 0x00}, {0x6000, 0xFF, -1}};
    std::string why;
    ASSERT_TRUE(saveGameCodeFile(path, codes, &why)) << why;
    // Text a person can read and edit: a comment line, then one raw code per line.
    EXPECT_EQ(readText(path).substr(readText(path).find('\n') + 1),
              "D1DD:14\n0075:09\n94A7?03:02\n0075?00:01\n6000:FF\n");
    std::vector<GameCode> back = {{0x1234, 0x56, -1}};
    int skipped = -1;
    ASSERT_TRUE(loadGameCodeFile(path, back, &skipped));
    EXPECT_EQ(back, codes);
    EXPECT_EQ(skipped, 0);

    ASSERT_TRUE(saveGameCodeFile(path, {}, &why)) << why;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(loadGameCodeFile(path, back));
    EXPECT_TRUE(back.empty());
    // No file and no codes is no failure.
    EXPECT_TRUE(saveGameCodeFile(path, {}, &why));
}

TEST(GameCodeFile, AHandEditedFileKeepsWhatIsACodeAndCountsTheRest) {
    const std::string path = test::tempDir() + "edited.codes";
    std::ofstream(path, std::ios::binary) << "# mine\r\n  sxiopo  \r\n\r\nnot a code\n0075?00:09\t\n+\nQQQQQQ\n0010:99";
    std::vector<GameCode> codes;
    int skipped = 0;
    ASSERT_TRUE(loadGameCodeFile(path, codes, &skipped));
    GameCode sxiopo;
    ASSERT_TRUE(decodeGameGenie("SXIOPO", sxiopo));
    EXPECT_EQ(codes, (std::vector<GameCode>{sxiopo, {0x0075, 0x09, 0x00}, {0x0010, 0x99, -1}}));
    EXPECT_EQ(skipped, 3);
}

}  // namespace
}  // namespace kaplor
