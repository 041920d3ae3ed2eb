#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/rom_filter.h"

using namespace kaplor;

namespace {

// A row as the browser gives it: file name, English, Chinese, Japanese and Japanese-in-Big5
// titles, already decoded to UTF-8.
struct FilterRow {
    std::vector<std::string> texts;
};

std::string keyOf(const FilterRow& row) {
    std::vector<std::string_view> views(row.texts.begin(), row.texts.end());
    return filterKeyOf(views);
}

const std::vector<FilterRow> kRows = {
    {{"Super Mario Bros. (J).nes", "Super Mario Bros.", "超級瑪利歐兄弟", "スーパーマリオブラザーズ", ""}},
    {{"zelda.fds", "The Legend of Zelda", "薩爾達傳說", "ゼルダの伝説", "ゼルダの伝說"}},
    {{"ﾄﾞﾗｸｴ.nes", "Dragon Quest", "勇者鬥惡龍", "ドラゴンクエスト", ""}},
    {{"ｇｒａｄｉｕｓ.nes", "GRADIUS", "", "グラディウス", ""}},
    {{"pacman.nes", "PAC-MAN", "小精靈", "ぱっくまん", ""}},
    {{"Pokémon.nes", "", "", "", ""}},
};

} // namespace

TEST(RomFilter, TypedTextsFindTheirRows) {
    struct Case {
        const char* typed;
        std::vector<int> rows;
    } cases[] = {
        {"", {0, 1, 2, 3, 4, 5}},
        {"MARIO", {0}},      // case folded
        {"ｍａｒｉｏ", {0}}, // full-width typed, ASCII stored
        {"gradius", {3}},    // full-width stored, ASCII typed
        {"ＧＲＡＤ", {3}},
        {"ドラクエ", {2}}, // half-width katakana with voiced mark stored
        {"ﾄﾞﾗｺﾞﾝ", {2}},   // half-width typed, full-width stored
        {"ﾏﾘｵ", {0}},
        {"ゼルダ", {1}},
        {"伝說", {1}},   // the Big5 Japanese title
        {"兄弟", {0}},   // the Chinese title
        {"ぱっく", {4}}, // hiragana as typed ...
        {"パック", {}},  // ... and katakana does not find it
        {"pac-", {4}},
        {".nes", {0, 2, 3, 4, 5}}, // the file name is searched too
        {"POKÉMON", {5}},          // Latin-1 capitals lowered
        {"bros.su", {}},           // no match across two texts
        {"quest", {2}},
        {"\tmario\n", {0}}, // control characters typed or pasted are ignored
        {"xyz", {}},
    };
    std::vector<std::string> keys;
    for (const FilterRow& row : kRows)
        keys.push_back(keyOf(row));
    for (const Case& c : cases)
        EXPECT_EQ(filterRows(keys, c.typed), c.rows) << "typed: " << c.typed;
}

TEST(RomFilter, FoldingJoinsVoicedMarksAndKeepsBytesThatAreNotUtf8) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"ｶﾞｷﾞﾊﾟﾎﾞｳﾞ", "ガギパボヴ"},
        {"ｱﾞ", "ア\u3099"}, // no voiced form: the mark stays on its own
        {"か\u3099", "が"}, // a combining mark after hiragana
        {"ﾞｶ", "\u3099カ"}, // a leading mark joins nothing
        {"ＡＢＣ　１２３！", "abc 123!"},
        {"ÀÉÎ×", "àéî×"},
        {std::string("a\xff\x82", 3) + "B", std::string("a\xff\x82", 3) + "b"},
        {"\xe3\x82", "\xe3\x82"}, // a cut-off sequence stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(foldFilterText(c.in), c.out) << c.in;
}
