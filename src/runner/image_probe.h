// Game image files as the runner and the front ends see them: loading one into the machine with
// its catalogue fix-ups and cheats, freeing it with its battery file, and asking what a file is
// without touching the running machine.
#pragma once

#include <cstdint>
#include <string>

#include "core/rom_image.h"

namespace kaplor {

class DODERID;

// Resets the per-game values of `emulator` (frame-rate count, screenshot request, state slot, base
// name of the game's files), reads and parses `path`, applies the ROM database, allocates the
// machine for it and prepares the cheat search. False with the reason in lastLoadError() when it
// cannot run; the image bytes are dropped then.
bool loadRom(DODERID& emulator, const std::string& path);
// Writes the battery file and frees the machine. False when the battery file could not be
// written (the reason, with the file name, in *batteryWhy when asked); the machine is freed anyway.
bool unloadRom(DODERID& emulator, std::string* batteryWhy = nullptr);

// What a file is and whether it runs, found without touching the running machine. `path` may
// name an image inside an archive ("games.zip#name.nes") or an archive alone (its first image).
struct ImageProbe {
    int32_t kind = kImageNone;  // ImageKind
    // Why it cannot be run, as a sentence for the user: "no such file", "this is a folder, not a
    // game image", "not a game image", "mapper 100 is not supported", "the file is shorter than
    // its header says (the CHR ROM is cut off)", "disk images need the disk BIOS (disksys.rom)",
    // the archive's sentence for an image inside an archive or an archive named alone
    // (library/archive_image.h), or the system's reason it cannot be read; "" for a cartridge or disk image that loads and
    // for an NSF tune.
    std::string problem;
};
ImageProbe probeImage(const std::string& path);

// probeImage's sentence, and its kind in *kind when asked. The description of the image parsed
// before (`rom`) is left as it was, so a running game may ask while it is paused.
std::string gameImageProblem(const std::string& path, int32_t* kind = nullptr);

}  // namespace kaplor
