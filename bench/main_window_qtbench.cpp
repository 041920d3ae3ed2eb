// The ROM browser's speed: from start to a visible list of 2,000 entries read from Game.LST, and
// the idle fill of 2,000 generated images one step at a time (the longest step is what the
// user may feel as a stall). Runs on the offscreen platform unless the environment names one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "desktop/browser_window.h"
#include "desktop/rom_list_model.h"
#include "library/rom_database.h"
#include "support/test_image.h"

// The display device of these windows, as main() owns the program's.
static kaplor::DisplayDevice display;

// The ROM list these checks build and read, as the browser window holds its own.
static std::vector<kaplor::ROMDATABASE> RomListTable;

namespace {

using namespace kaplor;
namespace fs = std::filesystem;

constexpr int kEntries = 2000;

QApplication& app() {
    static QApplication* a = [] {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "kaplor_ui_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *a;
}

// A program folder with a configuration naming `roms` and the preview off, so that only the
// list is measured.
std::string programFolderFor(const std::string& name, const std::string& roms) {
    const std::string home = test::tempDir() + name + "/";
    fs::create_directories(home);
    setenv("KAPLOR_HOME", home.c_str(), 1);
    std::ofstream(iniPath()) << "[Emulation Setting]\nPreview=0\n[Direction]\nRomDir=" << roms << "\n";
    return home;
}

void BM_StartToVisibleListFromCache(benchmark::State& state) {
    app();
    const std::string home = programFolderFor("cache", "/nowhere/");
    RomListTable.clear();
    for (int i = 0; i < kEntries; ++i) {
        ROMDATABASE e;
        e.FileName = "/roms/Game " + std::to_string((i * 7919) % kEntries) + ".nes";
        e.Mapper = i % 80;
        e.EngName = "Title number " + std::to_string(i);
        e.JpnName = "\x83\x7D\x83\x8A\x83\x49 " + std::to_string(i);
        e.ComName = 1 + i % 96;
        e.Type = 1 + i % 12;
        e.Version = 1 + i % 4;
        e.Year = std::to_string(1983 + i % 12);
        e.Price = std::to_string(2000 + i % 50 * 100);
        e.RomType = 1;
        RomListTable.push_back(e);
    }
    SaveRomList(RomListTable, home + "Game.LST");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto window = std::make_unique<TfmInterFace>(display);
        window->show();
        QCoreApplication::processEvents();
        window->lvFile->viewport()->repaint();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (window->lvFile->model()->rowCount() != kEntries) state.SkipWithError("list not shown");
        window.reset();
    }
    unsetenv("KAPLOR_HOME");
}
BENCHMARK(BM_StartToVisibleListFromCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IdleFillOf2000Images(benchmark::State& state) {
    app();
    const std::string roms = test::tempDir() + "fillroms/";
    fs::create_directories(roms);
    for (int i = 0; i < kEntries; ++i) {
        test::ImageSpec spec;
        spec.mapper = i % 5;
        const std::vector<uint8_t> bytes = test::buildImage(spec);
        std::ofstream(roms + "image" + std::to_string(i) + ".nes", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    programFolderFor("fill", roms);
    for (auto _ : state) {
        // Not shown: the steps are driven here, one after another, instead of by the timer.
        auto window = std::make_unique<TfmInterFace>(display);
        int64_t longest = 0;
        int64_t total = 0;
        int steps = 0;
        QElapsedTimer timer;
        while (window->IsFilling) {
            timer.start();
            window->FillOnIdle();
            const int64_t step = timer.nsecsElapsed();
            longest = std::max(longest, step);
            total += step;
            ++steps;
        }
        state.SetIterationTime(static_cast<double>(total) / 1e9);
        state.counters["steps"] = steps;
        state.counters["longest_step_ms"] = static_cast<double>(longest) / 1e6;
        state.counters["mean_step_ms"] = static_cast<double>(total) / 1e6 / std::max(steps, 1);
        window->close();
        window.reset();
    }
    unsetenv("KAPLOR_HOME");
}
BENCHMARK(BM_IdleFillOf2000Images)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
