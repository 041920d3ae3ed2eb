// ROM library speed: database lookups per second on a 10,000-record table, reading a 10,000-line
// Game.DB, scanning a tree of 20,000 files (names only) and filling one list entry from a 1 MB
// image (read, CRC-32, lookup), the work of one idle step of the main window.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/rom_image.h"
#include "library/rom_database.h"
#include "library/rom_list.h"

// The ROM list these checks build and read, as the browser window holds its own.
static std::vector<kaplor::ROMDATABASE> RomListTable;

using namespace kaplor;

namespace {

constexpr int kRecords = 10000;

// The benchmark's files, removed when it ends.
struct BenchFiles {
    std::string dir =
        (std::filesystem::temp_directory_path() / ("kaplor-bench-" + std::to_string(getpid()))).string() +
        "/";
    BenchFiles() { std::filesystem::create_directories(dir); }
    ~BenchFiles() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Records with random CRCs and catalogue texts of a realistic length (a line of about 150 bytes).
std::vector<ROMDATABASE> randomRecords(int count) {
    std::mt19937 rng(12345);
    std::vector<ROMDATABASE> records(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        ROMDATABASE& r = records[static_cast<size_t>(i)];
        r.Crc = rng();
        r.Mapper = static_cast<int32_t>(rng() % 256);
        r.Mirror = 1 + static_cast<int32_t>(rng() % 2);
        r.PRGnum = 8;
        r.CHRnum = 16;
        r.EngName = "Some Game Title Number " + std::to_string(i);
        r.ChiName = "\xB4\xFA\xB8\xD5\xB9\x43\xC0\xB8";
        r.JpnName = "\x83\x51\x81\x5B\x83\x80\x83\x5E\x83\x43\x83\x67\x83\x8B";
        r.JpnChiName = "\xC7\xD5\xC7\xA3\xC7\xE8";
        r.ComName = static_cast<int32_t>(1 + rng() % 96);
        r.Version = 1;
        r.Type = 8;
        r.Year = "1988";
        r.Price = "5800";
        r.RomType = 1;
    }
    return records;
}

std::string writeDatabase(const BenchFiles& files, int count) {
    std::string text;
    for (const ROMDATABASE& r : randomRecords(count))
        text += formatRomRecord(r, RomFileLayout::Database);
    const std::vector<uint8_t> bytes = encipherRomFile(text, DatabaseKeySet);
    const std::string path = files.dir + "Game.DB";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void BM_DatabaseLookup(benchmark::State& state) {
    BenchFiles files;
    LoadRomDatabase(writeDatabase(files, kRecords));
    std::vector<uint32_t> keys;
    std::mt19937 rng(99);
    for (int i = 0; i < 4096; ++i) // three hits to one miss
        keys.push_back(i % 4 == 3 ? static_cast<uint32_t>(rng())
                                  : RomDatabaseTable[rng() % RomDatabaseTable.size()].Crc);
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(findRomDatabaseRecord(keys[k++ & 4095]));
    }
    state.SetItemsProcessed(state.iterations());
    RomDatabaseTable.clear();
}
BENCHMARK(BM_DatabaseLookup);

void BM_LoadRomDatabase(benchmark::State& state) {
    BenchFiles files;
    const std::string path = writeDatabase(files, kRecords);
    for (auto _ : state) {
        LoadRomDatabase(path);
        if (RomDatabaseTable.size() != kRecords) state.SkipWithError("wrong record count");
    }
    state.counters["records"] = static_cast<double>(RomDatabaseTable.size());
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    RomDatabaseTable.clear();
}
// The reader deciphers a big file on two threads: CPU time here is that of the whole process.
BENCHMARK(BM_LoadRomDatabase)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// 100 folders of 200 files, three of every four an image, in two levels.
void BM_ScanRomFolder(benchmark::State& state) {
    BenchFiles files;
    const std::string root = files.dir + "tree/";
    {
        static const char* const kExt[] = {".nes", ".NES", ".fds", ".txt"};
        for (int d = 0; d < 100; ++d) {
            const std::string dir =
                root + "group" + std::to_string(d / 10) + "/set" + std::to_string(d) + "/";
            std::filesystem::create_directories(dir);
            for (int f = 0; f < 200; ++f)
                std::ofstream(dir + "game " + std::to_string(f) + kExt[f % 4]);
        }
    }
    for (auto _ : state) {
        RomListTable.clear();
        ScanRomFolder(RomListTable, root, {});
    }
    state.counters["entries"] = static_cast<double>(RomListTable.size());
    RomListTable.clear();
}
BENCHMARK(BM_ScanRomFolder)->Unit(benchmark::kMillisecond);

void BM_FillRomListEntry(benchmark::State& state) {
    BenchFiles files;
    LoadRomDatabase(writeDatabase(files, kRecords));
    std::vector<uint8_t> file(16 + (1 << 20));
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 32, 32, 0x40, 0};
    std::copy(header, header + 16, file.begin());
    std::mt19937 rng(5);
    for (size_t i = 16; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(rng());
    const std::string path = files.dir + "big.nes";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    RomListTable.clear();
    const int index = AddRomListEntry(RomListTable, path);
    for (auto _ : state)
        FillRomListEntry(RomListTable, index);
    if (RomListTable[0].RomType != 1) state.SkipWithError("image not read");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
    RomListTable.clear();
    RomDatabaseTable.clear();
}
BENCHMARK(BM_FillRomListEntry)->Unit(benchmark::kMillisecond);

} // namespace
