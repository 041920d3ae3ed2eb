#include "support/test_image.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/machine.h"
#include "core/rom_image.h"
#include "core/save_memory.h"
#include "input/pads.h"
#include "persist/battery.h"
#include "runner/image_probe.h"
#include "settings/doderid.h"

namespace kaplor::test {

uint8_t prgPattern(uint32_t off) { return (off & 1) ? static_cast<uint8_t>(off >> 1) : static_cast<uint8_t>(off >> 13); }
uint8_t chrPattern(uint32_t off) { return static_cast<uint8_t>(off >> 10); }

std::vector<uint8_t> buildImage(const ImageSpec& spec) {
    std::vector<uint8_t> out(16, 0);
    out[0] = 'N';
    out[1] = 'E';
    out[2] = 'S';
    out[3] = 0x1A;
    out[4] = static_cast<uint8_t>(spec.prg16);
    out[5] = static_cast<uint8_t>(spec.chr8);
    out[6] = static_cast<uint8_t>(((spec.mapper & 0x0F) << 4) | (spec.vertical ? 1 : 0) | (spec.battery ? 2 : 0) |
                                  (spec.trainer ? 4 : 0) | (spec.fourScreen ? 8 : 0));
    out[7] = static_cast<uint8_t>((spec.mapper & 0xF0) | ((spec.mapper >> 8) & 0x0F));
    if (spec.trainer)
        for (int i = 0; i < 512; ++i) out.push_back(static_cast<uint8_t>(0xA0 ^ i));
    const size_t prgStart = out.size();
    const uint32_t prgSize = static_cast<uint32_t>(spec.prg16) * 0x4000;
    for (uint32_t i = 0; i < prgSize; ++i) out.push_back(prgPattern(i));
    if (prgSize >= 0x4000) {
        const size_t last = prgStart + prgSize - 0x4000;  // last 16 KB shows at $C000
        auto put = [&](uint16_t addr, uint8_t v) {
            if (addr >= 0xC000) out[last + (addr - 0xC000)] = v;
        };
        for (const auto& [addr, bytes] : spec.code)
            for (size_t i = 0; i < bytes.size(); ++i) put(static_cast<uint16_t>(addr + i), bytes[i]);
        put(0xFFFC, static_cast<uint8_t>(spec.resetVector));
        put(0xFFFD, static_cast<uint8_t>(spec.resetVector >> 8));
    }
    const uint32_t chrSize = static_cast<uint32_t>(spec.chr8) * 0x2000;
    for (uint32_t i = 0; i < chrSize; ++i) out.push_back(chrPattern(i));
    return out;
}

std::string tempDir() {
    // Kept on the heap on purpose: the exit handler that removes the folder runs after static
    // objects are destroyed.
    static const std::string* dir = [] {
        auto* d = new std::string(
            (std::filesystem::temp_directory_path() / ("kaplor-test-" + std::to_string(getpid()))).string() + "/");
        std::filesystem::create_directories(*d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*dir, ec);
        });
        return d;
    }();
    return *dir;
}

std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = tempDir() + name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

DODERID& testEmulator() {
    static DODERID emu;
    return emu;
}

void resetTestMachine() {
    prepareBatteryFileForReset(testEmulator());
    resetMachine();
    batteryFileImage.clear();
    clearInputState();
}

bool loadTestImage(const ImageSpec& spec, const std::string& name) {
    unloadTestImage();
    const std::string path = writeTempFile(name, buildImage(spec));
    testEmulator().saveDir = tempDir();
    if (!loadRom(testEmulator(), path)) return false;
    resetTestMachine();
    return true;
}

void unloadTestImage() {
    unloadRom(testEmulator());
    rom.path.clear();
}

int prgBankInWindow(int w) {
    if (!state.prgFromRom[w]) return -1;
    return cpuMap.window[w][0];
}

int chrBankInWindow(int k) {
    if (!state.chrFromRom[k]) return -1;
    return ppuMap.pattern[k][0];
}

std::vector<int> prgBanks() { return {prgBankInWindow(4), prgBankInWindow(5), prgBankInWindow(6), prgBankInWindow(7)}; }

std::vector<int> chrBanks() {
    std::vector<int> out;
    for (int k = 0; k < 8; ++k) out.push_back(chrBankInWindow(k));
    return out;
}

std::string testRom(const std::string& relative) {
    const std::string p = std::string(KAPLOR_TESTROMS_DIR) + "/" + relative;
    return std::filesystem::exists(p) ? p : std::string();
}

}  // namespace kaplor::test
