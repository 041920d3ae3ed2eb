// Scanning and filling a large ROM library: 20,000 generated images (19,400 plain files in 200
// folders and 600 inside 60 zip files), first with an empty fill cache, then again with the
// cache saved by the first pass and nothing changed, as a rescan of the browser does. The files
// are generated once per process and stay in the page cache, so the first pass measures the
// reading, parsing and CRC work, not the disk.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/fill_cache.h"
#include "library/rom_list.h"
#include "support/test_archive.h"
#include "support/test_image.h"

using namespace kaplor;

namespace {

constexpr int kFolders = 200;
constexpr int kPlainPerFolder = 97; // 19,400 plain files ...
constexpr int kZips = 60;           // ... and 600 images inside zips: 20,000
constexpr int kPerZip = 10;

// A 24 KB cartridge image (16 KB PRG, 8 KB CHR) made distinct by its serial number.
std::vector<uint8_t> image(int serial) {
    test::ImageSpec spec;
    spec.mapper = serial % 5;
    spec.prg16 = 1;
    spec.chr8 = 1;
    std::vector<uint8_t> bytes = test::buildImage(spec);
    for (int i = 0; i < 4; ++i)
        bytes[100 + static_cast<size_t>(i)] = static_cast<uint8_t>(serial >> (8 * i));
    return bytes;
}

// The library, written once and removed at exit.
struct Library {
    std::string dir =
        (std::filesystem::temp_directory_path() / ("kaplor-scan-bench-" + std::to_string(getpid())))
            .string() +
        "/";
    int images = 0;
    Library() {
        int serial = 0;
        for (int f = 0; f < kFolders; ++f) {
            const std::string folder = dir + "folder" + std::to_string(f) + "/";
            std::filesystem::create_directories(folder);
            for (int i = 0; i < kPlainPerFolder; ++i, ++serial) {
                const std::vector<uint8_t> bytes = image(serial);
                std::ofstream(folder + "game" + std::to_string(serial) + ".nes", std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<std::streamsize>(bytes.size()));
            }
        }
        for (int z = 0; z < kZips; ++z) {
            std::vector<test::TestEntry> entries;
            for (int i = 0; i < kPerZip; ++i, ++serial)
                entries.push_back({"game" + std::to_string(serial) + ".nes", image(serial)});
            test::writeTestArchive(dir + "folder" + std::to_string(z) + "/pack" + std::to_string(z) + ".zip",
                                   test::ArchiveKind::zip, entries);
        }
        images = serial;
    }
    ~Library() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Library& library() {
    static Library lib;
    return lib;
}

// One pass of the browser's work: scan the folder, fill every entry.
size_t scanAndFill(FillCache& cache, std::vector<ROMDATABASE>& table) {
    table.clear();
    ScanRomFolder(table, library().dir, {}, ScanHooks{&cache});
    for (int i = 0; i < static_cast<int>(table.size()); ++i)
        FillRomListEntry(table, i, &cache);
    return table.size();
}

void BM_FirstScanAndFill(benchmark::State& state) {
    Library& lib = library();
    std::vector<ROMDATABASE> table;
    size_t reads = 0;
    for (auto _ : state) {
        FillCache cache;
        benchmark::DoNotOptimize(scanAndFill(cache, table));
        reads = cache.imagesRead();
    }
    if (table.size() != static_cast<size_t>(lib.images)) state.SkipWithError("the scan missed images");
    state.counters["images"] = static_cast<double>(table.size());
    state.counters["files_read"] = static_cast<double>(reads);
}
BENCHMARK(BM_FirstScanAndFill)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RescanNothingChanged(benchmark::State& state) {
    Library& lib = library();
    const std::string cacheFile = lib.dir + "fill.cache";
    std::vector<ROMDATABASE> table;
    {
        FillCache cache;
        scanAndFill(cache, table);
        if (!cache.save(cacheFile)) state.SkipWithError("the cache could not be saved");
    }
    size_t reads = 0, listed = 0;
    for (auto _ : state) {
        // Loading the cache file is part of a rescan after a restart.
        FillCache cache;
        cache.load(cacheFile);
        benchmark::DoNotOptimize(scanAndFill(cache, table));
        reads = cache.imagesRead();
        listed = cache.archivesListed();
    }
    if (table.size() != static_cast<size_t>(lib.images)) state.SkipWithError("the scan missed images");
    state.counters["images"] = static_cast<double>(table.size());
    state.counters["files_read"] = static_cast<double>(reads);
    state.counters["archives_opened"] = static_cast<double>(listed);
}
BENCHMARK(BM_RescanNothingChanged)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
