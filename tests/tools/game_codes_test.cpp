// Game Genie and raw codes: decoding known codes, the encode/decode round trip, lists and refusals.
#include <gtest/gtest.h>

#include "tools/game_codes.h"

using namespace kaplor;

namespace {

TEST(GameCodes, DecodesKnownGameGenieCodes) {
    // Codes whose decoding is published with the adapter's description.
    const struct {
        const char* text;
        GameCode code;
    } cases[] = {
        {"GOSSIP", {0xD1DD, 0x14, -1}},
        {"gossip", {0xD1DD, 0x14, -1}},
        {"ZEXPYGLA", {0x94A7, 0x02, 0x03}},
        {" zexpygla ", {0x94A7, 0x02, 0x03}},
        {"AAAAAA", {0x8000, 0x00, -1}},
        {"NNNNNN", {0xFFFF, 0xFF, -1}},
        {"NNNNNNNN", {0xFFFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GameCode code;
        ASSERT_TRUE(decodeGameGenie(c.text, code));
        EXPECT_EQ(code, c.code);
    }
}

TEST(GameCodes, EncodingRoundTripsEveryAddressBitAndByte) {
    for (uint32_t address = 0x8000; address <= 0xFFFF; address += 0x0123) {
        for (int value = 0; value < 256; value += 37) {
            for (int compare : {-1, 0x00, 0x5A, 0xFF}) {
                const GameCode code{static_cast<uint16_t>(address), static_cast<uint8_t>(value), static_cast<int16_t>(compare)};
                const std::string letters = encodeGameGenie(code);
                ASSERT_EQ(letters.size(), compare < 0 ? 6u : 8u);
                GameCode back;
                ASSERT_TRUE(decodeGameGenie(letters, back)) << letters;
                EXPECT_EQ(back, code) << letters;
            }
        }
    }
    // Bit 3 of the third letter marks 8-letter codes; the adapter ignores it in 6-letter ones, so
    // GOSSIP and GOISIP are the same code and the encoder writes the plain form.
    EXPECT_EQ(encodeGameGenie({0xD1DD, 0x14, -1}), "GOISIP");
    EXPECT_EQ(encodeGameGenie({0x94A7, 0x02, 0x03}), "ZEXPYGLA");
    EXPECT_EQ(encodeGameGenie({0x7FFF, 0x00, -1}), "");
}

TEST(GameCodes, ParsesRawCodesAndLists) {
    const struct {
        const char* text;
        bool ok;
        GameCode code;
    } cases[] = {
        {"0010:99", true, {0x0010, 0x99, -1}},
        {"c001?11:3f", true, {0xC001, 0x3F, 0x11}},
        {" 6000:01 ", true, {0x6000, 0x01, -1}},
        {"010:99", false, {}},
        {"0010:999", false, {}},
        {"0010?1:99", false, {}},
        {"00G0:99", false, {}},
        {"0010", false, {}},
        {"GOSSIPX", false, {}},
        {"GOSSIQ", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GameCode code;
        EXPECT_EQ(parseGameCode(c.text, code), c.ok);
        if (c.ok) {
            EXPECT_EQ(code, c.code);
        }
    }
    std::vector<GameCode> list;
    ASSERT_TRUE(parseGameCodeList("GOSSIP+0010:99 + zexpygla", list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1], (GameCode{0x0010, 0x99, -1}));
    std::string bad;
    EXPECT_FALSE(parseGameCodeList("GOSSIP+BADCODE", list, &bad));
    EXPECT_EQ(bad, "BADCODE");
    EXPECT_EQ(list.size(), 3u);  // unchanged by the refused list
}

}  // namespace
