// Shared set-up of the fuzz targets: input bytes as files, a headless runner, small images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kaplor {
class Runner;
struct RunnerSettings;
}  // namespace kaplor

namespace kaplor::fuzz {

// Writes the bytes to `name` in this process's scratch folder and returns its path.
std::string inputFile(const uint8_t* data, size_t size, const std::string& name);
inline std::string inputFile(const std::vector<uint8_t>& bytes, const std::string& name) {
    return inputFile(bytes.data(), bytes.size(), name);
}

// The scratch folder (ends with '/'), created on first use.
std::string scratchFolder();

// A folder that does not exist: battery files are neither read from nor written to disk there.
inline const char* kNoSaveFolder = "/nonexistent-kaplor-fuzz/";

// A disk BIOS of our own (NOPs with every vector at $E000), written once; its path.
std::string testBiosPath();

// An iNES image of `mapper` with `prg16` 16 KB and `chr8` 8 KB banks of distinct bytes; the
// reset vector points at a short loop that writes to the board's registers.
std::vector<uint8_t> buildImage(int mapper, int prg16, int chr8, bool battery = false);

// A disk image of `sides` sides of `sideBytes` bytes each (byte n of the data is n * 13).
std::vector<uint8_t> buildDiskImage(int sides, size_t sideBytes = 65500);

// The runner of this process; its front end shows nothing and reads keyboardSnapshot.
Runner& runner();

// The settings of a headless run: every frame drawn, sound rendered at 44,100 Hz by engine 1
// without effect, no cheat file, the test disk BIOS, battery files read and written in `saveDir`
// (kNoSaveFolder: none on disk).
RunnerSettings headlessSettings(const std::string& saveDir = kNoSaveFolder);

// Opens `path` in the runner with headlessSettings(saveDir) for a 32-bit direct-colour surface:
// image parsed and loaded, battery file read, machine reset, emulation loop begun. Returns "" or
// the reason the image cannot run.
std::string openHeadless(const std::string& path, const std::string& saveDir = kNoSaveFolder);

// Saves the running machine to a state and loads it back; aborts (a finding) when the machine
// refuses its own state.
void stateRoundTrip();

// Runs `frames` frames through the runner, rendering one sound chunk each; stops early when the
// runner has nothing to run.
void runFrames(int frames);

// Closes the runner's game (its battery file written to the save folder it has then), frees
// whatever else is loaded and forgets the parsed image, so the next parse reads again.
void unloadAll();

}  // namespace kaplor::fuzz
