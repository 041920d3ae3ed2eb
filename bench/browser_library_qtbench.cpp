// The browser with a large library: the scan and fill of 20,000 generated images on the scan
// thread, measured as the window's thread sees it (the longest step of the timer that adds the
// rows, which is what the user may feel as a stall, and the time to a full list), and one
// keystroke in the filter box over those 20,000 rows through the list model. A step is reported
// as wall time and as the window thread's own processor time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "desktop/browser_window.h"
#include "desktop/rom_list_model.h"
#include "support/test_image.h"

static kaplor::DisplayDevice libraryDisplay;

namespace {

using namespace kaplor;
namespace fs = std::filesystem;

constexpr int kLibrary = 20000;

// The calling thread's processor time: on a shared machine the wall time of a step also holds
// the time other programs had the processor.
int64_t threadCpuNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

QApplication& libraryApp() {
    static QApplication* a = [] {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "kaplor_ui_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *a;
}

// 20,000 small images in 40 folders, written once per run.
std::string libraryFolder() {
    static const std::string roms = [] {
        const std::string dir = test::tempDir() + "library20k/";
        if (!fs::exists(dir + "done")) {
            fs::remove_all(dir);
            for (int i = 0; i < kLibrary; ++i) {
                const std::string folder = dir + "set" + std::to_string(i % 40) + "/";
                if (i < 40) fs::create_directories(folder);
                test::ImageSpec spec;
                spec.mapper = i % 5;
                spec.prg16 = 1;
                spec.code = {{0xC000, {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}}};
                const std::vector<uint8_t> bytes = test::buildImage(spec);
                std::ofstream(folder + "Game " + std::to_string(i) + ".nes", std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<std::streamsize>(bytes.size()));
            }
            std::ofstream(dir + "done") << "1";
        }
        return dir;
    }();
    return roms;
}

std::string programFolderFor(const std::string& name, const std::string& roms) {
    const std::string home = test::tempDir() + name + "/";
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("KAPLOR_HOME", home.c_str(), 1);
    std::ofstream(iniPath()) << "[Emulation Setting]\nPreview=0\n[Direction]\nRomDir=" << roms << "\n";
    return home;
}

void BM_ScanAndFill20000Images(benchmark::State& state) {
    libraryApp();
    const std::string roms = libraryFolder();
    for (auto _ : state) {
        programFolderFor("library_scan", roms);
        auto window = std::make_unique<TfmInterFace>(libraryDisplay);
        int64_t longest = 0;    // wall time of the longest step
        int64_t longestCpu = 0; // the window thread's own time in its busiest step
        int steps = 0;
        QElapsedTimer wall;
        wall.start();
        QElapsedTimer timer;
        // The window's timer paces the steps; every event of the loop between them is served,
        // and each step is timed on its own.
        while (window->IsFilling) {
            timer.start();
            const int64_t cpuBefore = threadCpuNanoseconds();
            window->FillOnIdle();
            longestCpu = std::max<int64_t>(longestCpu, threadCpuNanoseconds() - cpuBefore);
            longest = std::max<int64_t>(longest, timer.nsecsElapsed());
            ++steps;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        state.SetIterationTime(static_cast<double>(wall.nsecsElapsed()) / 1e9);
        state.counters["rows"] = window->rows->rowCount();
        state.counters["steps"] = steps;
        state.counters["longest_step_ms"] = static_cast<double>(longest) / 1e6;
        state.counters["longest_step_cpu_ms"] = static_cast<double>(longestCpu) / 1e6;
        if (window->rows->rowCount() != kLibrary) state.SkipWithError("not every image listed");
        window->close();
        window.reset();
    }
    unsetenv("KAPLOR_HOME");
}
BENCHMARK(BM_ScanAndFill20000Images)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FilterKeystrokeOver20000Rows(benchmark::State& state) {
    libraryApp();
    RomListModel model;
    std::vector<RomListRow> rows;
    for (int i = 0; i < kLibrary; ++i) {
        ROMDATABASE e;
        e.FileName = "/roms/Game " + std::to_string(i) + ".nes";
        e.EngName = "Title number " + std::to_string(i);
        e.JpnName = "\x83\x7D\x83\x8A\x83\x49 " + std::to_string(i); // マリオ in Shift-JIS
        e.Crc = static_cast<uint32_t>(i + 1);
        e.RomType = 1;
        RomListRow row = RomListModel::makeRow("Game " + std::to_string(i) + ".nes", i);
        RomListModel::setRowTexts(row, e);
        rows.push_back(std::move(row));
    }
    model.setRows(std::move(rows));
    const char* const typed[] = {"1", "12", "123", "ﾏﾘｵ 9", "マリオ 19", "title number 4", ""};
    size_t k = 0;
    for (auto _ : state) {
        model.setFilterText(typed[k]);
        benchmark::DoNotOptimize(model.rowCount());
        k = (k + 1) % std::size(typed);
    }
}
BENCHMARK(BM_FilterKeystrokeOver20000Rows)->Unit(benchmark::kMillisecond);

} // namespace
