// The layers of the source tree: each folder includes only folders of its own layer or below
// (CONTRIBUTING.md has the map). A file that reaches upwards fails here, naming the include.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// 0 machine, 1 services, 2 runner, 3 front ends (the desktop, the libretro core), 4 programs.
// The front ends stand side by side: neither includes the other.
const std::map<std::string, int> kLayer = {
    {"core", 0},     {"cpu", 0},     {"ppu", 0},      {"sound", 0},    {"boards", 0},   {"disk", 0},
    {"accurate", 0},
    {"persist", 1},  {"library", 1}, {"tools", 1},    {"settings", 1}, {"input", 1},    {"nsf", 1},
    {"video", 1},    {"platform", 1}, {"runner", 2},  {"desktop", 3},  {"libretro", 3},
    {"app", 4},
};

constexpr int kFrontEnds = 3;

struct Violation {
    std::string file;
    std::string include;
};

std::vector<Violation> upwardIncludes(const std::filesystem::path& src) {
    std::vector<Violation> found;
    const std::regex include(R"(^\s*#\s*include\s*"([a-z_]+)/[^"]+")");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        const std::string folder = entry.path().parent_path().filename().string();
        const auto own = kLayer.find(folder);
        if (own == kLayer.end()) {
            found.push_back({entry.path().string(), "(a folder the layer map does not know)"});
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, include)) continue;
            const auto target = kLayer.find(m[1].str());
            const bool otherFrontEnd =
                target != kLayer.end() && target->second == kFrontEnds && own->second == kFrontEnds && target->first != own->first;
            if (target == kLayer.end() || target->second > own->second || otherFrontEnd)
                found.push_back({entry.path().lexically_relative(src).string(), line});
        }
    }
    return found;
}

TEST(Layers, NoFolderIncludesAnUpperLayer) {
    const std::filesystem::path src = KAPLOR_SOURCE_DIR "/src";
    ASSERT_TRUE(std::filesystem::is_directory(src));
    const std::vector<Violation> found = upwardIncludes(src);
    for (const Violation& v : found) ADD_FAILURE() << v.file << ": " << v.include;
    EXPECT_TRUE(found.empty());
}

TEST(Layers, TheCheckSeesAnUpwardInclude) {
    // A machine file that reaches the runner and a front end that reaches the other one, in a
    // scratch tree, are reported; the runner and a front end using the runner are not.
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "kaplor-layers-test";
    std::filesystem::remove_all(root);
    for (const char* folder : {"core", "runner", "libretro", "desktop"}) std::filesystem::create_directories(root / folder);
    std::ofstream(root / "core" / "bad.cpp") << "#include \"core/machine.h\"\n#include \"runner/runner.h\"\n";
    std::ofstream(root / "runner" / "fine.cpp") << "#include \"core/machine.h\"\n";
    std::ofstream(root / "libretro" / "bad.cpp") << "#include \"runner/runner.h\"\n#include \"desktop/play_window.h\"\n";
    std::ofstream(root / "desktop" / "fine.cpp") << "#include \"runner/runner.h\"\n#include \"desktop/x.h\"\n";
    std::vector<Violation> found = upwardIncludes(root);
    std::sort(found.begin(), found.end(), [](const Violation& a, const Violation& b) { return a.file < b.file; });
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].file, "core/bad.cpp");
    EXPECT_NE(found[0].include.find("runner/runner.h"), std::string::npos);
    EXPECT_EQ(found[1].file, "libretro/bad.cpp");
    EXPECT_NE(found[1].include.find("desktop/play_window.h"), std::string::npos);
    std::filesystem::remove_all(root);
}

}  // namespace
