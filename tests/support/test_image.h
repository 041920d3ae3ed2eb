// Synthetic images for tests: iNES files whose banks carry distinct byte patterns, written to a
// temporary folder, and a helper that loads one into the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kaplor {
class DODERID;
}

namespace kaplor::test {

struct ImageSpec {
    int mapper = 0;
    int prg16 = 2;  // 16 KB units
    int chr8 = 1;   // 8 KB units; 0 = CHR RAM
    bool vertical = false;
    bool battery = false;
    bool trainer = false;
    bool fourScreen = false;
    // Bytes placed at CPU addresses in the last 16 KB bank (e.g. a program and its vectors),
    // applied after the pattern fill.
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> code;
    uint16_t resetVector = 0xC000;
};

// PRG byte at offset `off`: the 8 KB bank number in even bytes, the low offset byte in odd ones,
// so a test can tell which 8 KB bank a window shows (prgBankAt) and where it starts.
uint8_t prgPattern(uint32_t off);
// CHR byte at offset `off`: the 1 KB bank number.
uint8_t chrPattern(uint32_t off);

// The whole file: header, optional trainer, PRG, CHR.
std::vector<uint8_t> buildImage(const ImageSpec& spec);

// A scratch folder removed at process exit.
std::string tempDir();
// Writes bytes to a file in tempDir() and returns its path.
std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& bytes);

// The emulator record the helpers below load images with (its save folder is tempDir()).
DODERID& testEmulator();

// Resets the machine the way the runner does: the battery file of testEmulator() is read for the
// reset, and the pads' input state is cleared after it.
void resetTestMachine();
// Builds, writes and loads an image, then resets the machine (resetTestMachine); returns false
// when loadRom failed.
bool loadTestImage(const ImageSpec& spec, const std::string& name = "test.nes");
// Unloads whatever is loaded (writing its battery file, as unloadRom does).
void unloadTestImage();

// Which 8 KB PRG bank CPU window `w` shows, from the pattern (-1 when not PRG ROM).
int prgBankInWindow(int w);
// Which 1 KB CHR bank pattern window `k` shows (-1 when not CHR ROM).
int chrBankInWindow(int k);

// The PRG banks of CPU windows 4-7 and the CHR banks of pattern windows 0-7, as above.
std::vector<int> prgBanks();
std::vector<int> chrBanks();

// Path of a file in ../shared/testroms, or "" when absent.
std::string testRom(const std::string& relative);

}  // namespace kaplor::test
