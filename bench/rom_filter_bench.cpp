// One keystroke in the browser's filter box over a library of 20,000 rows: the typed text is
// folded and every row's key scanned. The window must keep up with typing (under 16 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "library/rom_filter.h"

namespace {

std::vector<std::string> libraryKeys(int count) {
    const char* const english[] = {
        "Super Mario Bros.", "The Legend of Zelda", "Dragon Quest", "Gradius", "Castlevania",
        "Mega Man",          "Final Fantasy",       "Metroid"};
    const char* const japanese[] = {
        "スーパーマリオブラザーズ", "ゼルダの伝説", "ドラゴンクエスト",       "グラディウス",
        "悪魔城ドラキュラ",         "ロックマン",   "ファイナルファンタジー", "メトロイド"};
    const char* const chinese[] = {"超級瑪利歐兄弟", "薩爾達傳說", "勇者鬥惡龍", "宇宙巡航艦",
                                   "惡魔城",         "洛克人",     "太空戰士",   "銀河戰士"};
    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int t = i % 8;
        const std::string name = "Game " + std::to_string(i) + " (" + english[t] + ").nes";
        const std::string title = std::string(english[t]) + " " + std::to_string(i / 8);
        keys.push_back(kaplor::filterKeyOf({name, title, chinese[t], japanese[t], japanese[t]}));
    }
    return keys;
}

void BM_FilterKeystroke(benchmark::State& state) {
    const std::vector<std::string> keys = libraryKeys(20000);
    const char* const typed[] = {"ｍ", "ｍｅ", "ｍｅｔ", "ﾄﾞﾗ", "ドラゴン", "quest 99", "zz"};
    size_t k = 0;
    size_t matched = 0;
    for (auto _ : state) {
        const std::vector<int> rows = kaplor::filterRows(keys, typed[k]);
        matched += rows.size();
        benchmark::DoNotOptimize(rows.data());
        k = (k + 1) % std::size(typed);
    }
    state.counters["rows"] = static_cast<double>(keys.size());
    state.counters["matched/keystroke"] =
        benchmark::Counter(static_cast<double>(matched), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);

} // namespace
