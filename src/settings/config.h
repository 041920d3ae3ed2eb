// The configuration file: every user setting, read once at start and written once at exit.
#pragma once

#include <cstdint>
#include <string>

#include "settings/browser_settings.h"
#include "settings/play_settings.h"

namespace kaplor {

constexpr int kConfigPadKeys = 10;  // A, B, Select, Start, Up, Down, Left, Right, AutoA, AutoB
constexpr int kConfigFunctionKeys = 20;
constexpr int kListColumns = 11;

struct PadKeys {
    uint8_t key[kConfigPadKeys];  // virtual-key codes, one byte each
    int32_t autoASpeed;
    int32_t autoBSpeed;
};

struct PadJoystick {
    int32_t control[kConfigPadKeys];  // joystick control driving each pad button
    int32_t device[kConfigPadKeys];   // joystick device number of each
};

struct Configuration {
    // [Emulation Setting]
    int32_t preview = 1;
    int32_t previewFrameSkipMode = 1;
    int32_t previewMaxFrameSkip = 5;
    int32_t previewFixFrameSkip = 2;
    int32_t previewSprites8 = 0;
    int32_t previewDisplay8 = 0;
    int32_t fullscreenScreenMode = 1;
    int32_t fullscreenColorMode = 8;
    int32_t fullscreenVsync = 0;
    int32_t fullscreenInterpolation = 0;
    int32_t fullscreenScanline = 0;
    int32_t fullscreenFrameSkipMode = 0;
    int32_t fullscreenMaxFrameSkip = 5;
    int32_t fullscreenFixFrameSkip = 0;
    int32_t windowSize = 1;
    int32_t windowSurfaceSize = 1;
    int32_t windowInterpolation = 0;
    int32_t windowScanline = 0;
    int32_t windowFrameSkipMode = 0;
    int32_t windowMaxFrameSkip = 5;
    int32_t windowFixFrameSkip = 0;
    int32_t defaultScreenMode = 0;
    int32_t sprites8 = 0;
    int32_t display8 = 0;
    int32_t soundEnable = 1;
    int32_t soundFrequency = 44100;
    int32_t soundBufferSize = 0;
    int32_t soundEngineMode = 0;
    int32_t soundEffect = 0;
    int32_t cheatEnable = 1;
    int32_t screenShotFormat = 0;
    int32_t nsfSoundFrequency = 44100;
    int32_t nsfSoundEngineMode = 0;
    int32_t nsfSoundEffect = 0;
    int32_t paletteNumber = 7;
    // [Direction]: folders ending with '/'; RomDir may join several with '%'
    std::string dialogDir, romDir, saveDir, rtsDir, cheatDir, picDir;
    // [KeyBoard1]-[KeyBoard4], [KeyBoardEx]
    PadKeys keyboard[4] = {};
    uint8_t functionKey[kConfigFunctionKeys] = {};
    // [JoyStick1]-[JoyStick4], [JoyStickEx]
    PadJoystick joystick[4] = {};
    int32_t functionJoy[kConfigFunctionKeys] = {};
    int32_t functionJoyDevice[kConfigFunctionKeys] = {};
    // [FileList]
    int32_t columnWidth[kListColumns] = {100, 80, 120, 100, 100, 100, 100, 100, 100, 50, 50};
    int32_t fontCharset = 128;
    int32_t fontColor = -2147483640;
    int32_t fontHeight = -12;
    std::string fontName = "MS PGothic";
    int32_t fontPitch = 0;
    int32_t fontSize = 9;
    int32_t fontBold = 0;
    int32_t fontItalic = 0;
    int32_t fontUnderline = 0;
    int32_t fontStrikeOut = 0;
    // [KAPLOR Game Window], a section of our own beside the 250 keys: where the game window was
    // last as a window (frame position, client size); written once it has been placed, and a
    // width of 0 means never (the window then opens at the "Nes Window Size" size).
    int32_t gameWindowLeft = 0;
    int32_t gameWindowTop = 0;
    int32_t gameWindowWidth = 0;
    int32_t gameWindowHeight = 0;
    // The "Nes Window Size" the place was remembered under (0: not recorded, as in a file written
    // before this key existed). A size setting changed since makes the remembered size void.
    int32_t gameWindowSizeSetting = 0;
    // [KAPLOR Play]: rewind, run-ahead, fast-forward, pause and their keys.
    PlaySettings play;
    // [KAPLOR Machine], our own section: Machine=classic|accurate (the machine games start on)
    // and Mmc3Revision=B|A (the accurate machine's MMC3 counter). Written once either differs
    // from its default, and from then on.
    int32_t machine = 0;  // 0 classic, 1 accurate
    int32_t mmc3RevisionA = 0;
    // [KAPLOR State Slots], a section of our own: the game window's keys (virtual-key codes, 0
    // none) for the slot window (Home by default) and for undoing the last state load, and the
    // joystick input of each (joystick number from 0 and input code as the pads use them; code 0
    // none).
    int32_t slotWindowKey = 0x24;
    int32_t undoLoadKey = 0;
    int32_t slotWindowJoystick = 0;
    int32_t slotWindowJoyCode = 0;
    int32_t undoLoadJoystick = 0;
    int32_t undoLoadJoyCode = 0;
    // [KAPLOR Browser]: the browser window's place and size, and the files opened last.
    BrowserSettings browser;

    Configuration();
};

// The program folder, where the configuration, the palettes, the ROM list cache and by default
// the states, battery files, screenshots and cheat files live; ends with '/'. $KAPLOR_HOME when
// set; else the folder of the running executable when the portable marker file lies beside it
// and the folder can be written (the build folder has one; a copy of the program made portable
// gets one by hand), unless the program is installed; else the per-user folder, created when
// missing. An installed program (share/kaplor/ beside its bin/ folder) always uses the per-user
// folder.
std::string programFolder();
// The marker file that makes the executable's folder the program folder.
constexpr const char* kPortableMarker = "kaplor.portable";
// The rule behind programFolder: $KAPLOR_HOME (may be null), else the executable's folder when
// it is `portable` (marker present, writable) and not `installed`, else the per-user folder.
std::string chooseProgramFolder(const char* kaplorHome, const std::string& executableDir, bool portable, bool installed,
                                const std::string& userDir);
// The ROM folders of a first start: the program folder, and the installed data folder's
// assets/ (the demo program) when `installedData` has one.
std::string defaultRomDir(const std::string& programDir, const std::string& installedData);
// The folder of the running executable, ending with '/'.
std::string executableFolder();
// The per-user folder: $XDG_DATA_HOME/kaplor/, or ~/.local/share/kaplor/ when XDG_DATA_HOME is
// unset or not absolute.
std::string userDataFolder();
// The installed data folder: share/kaplor/ beside the executable's bin/ folder (".../share/kaplor/"
// for an executable in ".../bin/").
std::string installedDataFolder();
// A read-only data file (Game.DB, disksys.rom, readmej.html, jaleco1new.dat): the first that
// exists of `firstFolder` + name (by default the program folder), the executable's folder +
// name and the installed data folder + name; `firstFolder` + name when none does.
std::string dataFilePath(const std::string& name);
std::string dataFilePath(const std::string& name, const std::string& firstFolder);
// The configuration file of a program file: the path with everything from the last '.' of its file
// name removed and "J.INI" appended (a dot in a folder name is not an extension).
std::string iniPathFor(const std::string& programPath);
// The configuration file of this program: <program folder>/<executable name>J.INI, or the same
// name under $KAPLOR_HOME.
std::string iniPath();

// Reads every key in table order; absent keys and non-numbers give the defaults; folders default
// to `programDir`. Booleans are any nonzero integer.
void ReadConfiguration(const std::string& path, Configuration& cfg, const std::string& programDir);
// Writes every key in table order, keeping other lines of an existing file. False when it failed.
bool WriteConfiguration(const std::string& path, const Configuration& cfg);
// The sentence reporting that the configuration file could not be written at exit (err: the
// errno the write left, 0 when unknown); the caller shows it on stderr and in a message box.
std::string configurationWriteFailureText(const std::string& path, int err);
// The number of keys read and written (250).
int configurationKeyCount();

}  // namespace kaplor
