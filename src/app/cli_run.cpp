// kaplor-cli run IMAGE --frames N [--png FILE] [--tall] [--palette N] [--input SCRIPT]
//                [--state-save FILE] [--state-load FILE] [--sprites8] [--display8] [--bios FILE]
//                [--no-sound | --wav FILE] [--rate 22050|44100] [--engine 1|2] [--effect 0|1|2]
//                [--save-dir DIR] [--cheats FILE]
// kaplor-cli bench IMAGE [--frames N] [--no-sound] [--rate R] [--engine E] [--effect F]
// (both also [--machine classic|accurate])
//
// Headless runs: the emulation loop on this thread, every frame drawn (fixed frame skip 1), no
// pacing, no display. `run` prints "frames=N fps=F frame_crc=XXXXXXXX", where frame_crc is the
// CRC-32 of the 256 x 240 visible pixels of the last frame as colour numbers, row by row.
// `bench` runs the same loop several times and prints the median "fps=F".
//
// Like the game window with its default settings, both render the sound, one chunk per frame
// (kept for --wav, else discarded), so status bits that depend on rendered chunks behave as in
// the window; --no-sound runs without it. Battery files are read and written only in the folder
// given by --save-dir.
//
// Input scripts: one line per change, "FRAME PAD BUTTONS". FRAME counts the frames already run
// (0 = from the first frame on), PAD is 1-4, BUTTONS is "-" (none) or names from A B SELECT
// START UP DOWN LEFT RIGHT joined by "+". The pad keeps those buttons from that frame on; the
// game sees them from that frame's vertical blank. Blank lines and lines starting with '#' are
// ignored. "FRAME RESET" presses the reset button before that frame (as the reset hot key).
//
// --machine classic|accurate chooses the machine (default classic); a board the accurate machine
// cannot run stays on the classic one, with its reason on stderr.
//
// --state-load FILE replaces the freshly reset machine by a save state before the first frame;
// --state-save FILE saves one after the last frame (at line 241, as the hot keys do). --png FILE
// writes the last frame through the screenshot writer: 256 x 224 (lines 8-231), or 256 x 240
// with --tall, in palette table N of 0-11 (default 7; 0 and 1 are user0.pal and user1.pal in the
// program folder). --cheats FILE reads a cheat file (.cht) and applies its locks once per frame,
// as the game window does with cheats switched on. --code CODE (repeatable) applies a Game Genie
// code (6 or 8 letters) or a raw code AAAA:VV / AAAA?CC:VV, or several joined by '+'.
//
// --rewind N keeps a rewind buffer of every frame while the run lasts, then goes back N frames
// and shows that frame: the picture (and frame_crc) of frame --frames minus N, as a run that long
// shows it; the line adds rewound=N and the buffer's size. --run-ahead N runs N frames ahead of
// every frame and back, as the window's run-ahead does: the picture is the one N frames later,
// the machine stays where it was.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "app/cli.h"
#include "core/machine.h"
#include "core/pad_port.h"
#include "core/rom_image.h"
#include "core/scheduler.h"
#include "disk/disk_sides.h"
#include "disk/disk_system.h"
#include "input/pads.h"
#include "persist/battery.h"
#include "persist/file_io.h"
#include "persist/image_file.h"
#include "persist/persist.h"
#include "ppu/ppu.h"
#include "settings/config.h"
#include "sound/sound.h"
#include "persist/wav_writer.h"
#include "runner/runner.h"
#include "runner/rewind.h"
#include "tools/cheat.h"
#include "tools/game_codes.h"

namespace kaplor::cli {

namespace {

constexpr uint64_t kMaxFrames = 100000000;
constexpr uint64_t kBenchDefaultFrames = 1000;
constexpr int kBenchRuns = 5;

// The keyboard keys the headless run assigns to the pad buttons: pad p, button b is virtual key
// kFirstPadKey + p * 8 + b.
constexpr int kFirstPadKey = 0x41;

// Options shared by run and bench.
struct RunOptions {
    std::string image;
    uint64_t frames = 0;
    bool haveFrames = false;
    std::string inputScript;
    bool sprites8 = false;
    bool display8 = false;
    std::string bios;  // disk BIOS for disk images; default: disksys.rom in the program folder
    std::string wav;   // sound: one chunk per frame written as 16-bit mono PCM
    bool sound = true;   // render one chunk per frame (--no-sound: off)
    std::string saveDir;  // battery files; none when empty
    uint64_t rate = 44100;
    uint64_t engine = 1;
    uint64_t effect = 0;
    std::string png;
    bool tall = false;
    int palette = kDefaultPaletteNumber;
    std::string stateSave;
    std::string stateLoad;
    std::string cheats;  // cheat file whose locks are applied every frame
    std::vector<GameCode> codes;
    uint64_t rewind = 0;    // frames to go back at the end (0: no rewind buffer)
    uint64_t runAhead = 0;  // frames run ahead of each frame
    int machine = 0;     // 0 classic, 1 accurate
};

void (*diskOperationNamed(std::string name))() {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "NEXT") return diskNextSide;
    if (name == "PREV") return diskPreviousSide;
    if (name == "INSERT") return diskToggleInsert;
    return nullptr;
}

bool parseButtons(const std::string& text, uint8_t& out) {
    static const char* const names[kPadButtons] = {"A", "B", "SELECT", "START", "UP", "DOWN", "LEFT", "RIGHT"};
    out = 0;
    if (text == "-") return true;
    size_t start = 0;
    for (;;) {
        const size_t plus = text.find('+', start);
        std::string name = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        int found = -1;
        for (int b = 0; b < kPadButtons; ++b)
            if (name == names[b]) found = b;
        if (found < 0) return false;
        out = static_cast<uint8_t>(out | (1u << found));
        if (plus == std::string::npos) return true;
        start = plus + 1;
    }
}

// Input scripts are small text files: a longer one (or one long line) is a mistake, not a script.
constexpr size_t kMaxScriptBytes = 16 * 1024 * 1024;
constexpr size_t kMaxScriptLine = 256;

}  // namespace

bool parseMachine(const std::string& text, int& out) {
    if (text == "classic") out = 0;
    else if (text == "accurate") out = 1;
    else return false;
    return true;
}

bool parseInputScript(const std::vector<uint8_t>& text, std::vector<PadChange>& changes, std::string& error) {
    changes.clear();
    int lineNumber = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = start;
        while (end < text.size() && text[end] != '\n') ++end;
        ++lineNumber;
        if (end - start > kMaxScriptLine) {
            error = "line " + std::to_string(lineNumber) + ": longer than " + std::to_string(kMaxScriptLine) +
                    " characters";
            return false;
        }
        std::string line(reinterpret_cast<const char*>(text.data()) + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line);
        std::string frameText, padText, buttonsText, extra;
        uint64_t frame = 0, pad = 0;
        PadChange change{};
        {
            std::istringstream two(line);
            std::string f, word, more;
            if ((two >> f >> word) && !(two >> more) && (word == "RESET" || word == "reset") &&
                parseDecimal(f, kMaxFrames, frame)) {
                change.frame = frame;
                change.pad = -1;
                change.reset = true;
                changes.push_back(change);
                continue;
            }
        }
        const bool read = (fields >> frameText >> padText >> buttonsText) && !(fields >> extra) &&
                          parseDecimal(frameText, kMaxFrames, frame);
        const bool isDisk = read && (padText == "DISK" || padText == "disk");
        if (isDisk) change.diskOperation = diskOperationNamed(buttonsText);
        if (!read || (isDisk && !change.diskOperation) ||
            (!isDisk && (!parseDecimal(padText, 4, pad) || pad < 1 || !parseButtons(buttonsText, change.buttons)))) {
            error = "line " + std::to_string(lineNumber) +
                    ": expected FRAME PAD(1-4) BUTTONS, FRAME DISK NEXT|PREV|INSERT or FRAME RESET";
            return false;
        }
        change.frame = frame;
        change.pad = isDisk ? -1 : static_cast<int>(pad) - 1;
        changes.push_back(change);
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const PadChange& a, const PadChange& b) { return a.frame < b.frame; });
    return true;
}

namespace {

// Reads an input script; on failure reports it (one line) and returns false with `status` set.
bool readInputScript(const std::string& path, std::vector<PadChange>& changes, int& status) {
    if (!checkReadable(path, status)) return false;
    std::vector<uint8_t> text;
    bool tooLong = false;
    if (!readFileLimited(path, kMaxScriptBytes, text, &tooLong)) {
        status = badInput(path, "cannot read input script");
        return false;
    }
    if (tooLong) {
        status = badInput(path, "input script longer than " + std::to_string(kMaxScriptBytes >> 20) + " MB");
        return false;
    }
    std::string error;
    if (!parseInputScript(text, changes, error)) {
        status = badInput(path, error);
        return false;
    }
    return true;
}

bool parseRunOptions(const Args& args, bool bench, RunOptions& opt, int& status) {
    const char* usage = bench ? "usage: kaplor-cli bench IMAGE [--frames N] [--no-sound] [--rate R] [--engine E] [--effect F] "
                                "[--machine classic|accurate]"
                              : "usage: kaplor-cli run IMAGE --frames N [--png FILE] [--tall] [--palette N] "
                                "[--input SCRIPT] [--state-save FILE] [--state-load FILE] [--sprites8] "
                                "[--display8] [--bios FILE] [--no-sound | --wav FILE] [--rate 22050|44100] [--engine 1|2] "
                                "[--effect 0|1|2] [--save-dir DIR] [--cheats FILE] [--code CODE]... [--rewind N | --run-ahead N] "
                                "[--machine classic|accurate]";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--frames") {
            if (!hasValue || !parseDecimal(args[i + 1], kMaxFrames, opt.frames) || opt.frames == 0) {
                status = badInput(opt.image, "--frames needs a number from 1 to " + std::to_string(kMaxFrames));
                return false;
            }
            opt.haveFrames = true;
            ++i;
        } else if (!bench && a == "--input") {
            if (!hasValue) {
                status = badInput(opt.image, "--input needs a file");
                return false;
            }
            opt.inputScript = args[++i];
        } else if (!bench && a == "--wav") {
            if (!hasValue) {
                status = badInput(opt.image, "--wav needs a file");
                return false;
            }
            opt.wav = args[++i];
        } else if (a == "--sound") {
            opt.sound = true;  // the default; kept for older command lines
        } else if (a == "--no-sound") {
            opt.sound = false;
        } else if (!bench && a == "--save-dir") {
            if (!hasValue) {
                status = badInput(opt.image, "--save-dir needs a folder");
                return false;
            }
            opt.saveDir = args[++i];
            if (opt.saveDir.back() != '/') opt.saveDir += '/';
        } else if (a == "--rate" || a == "--engine" || a == "--effect") {
            uint64_t v = 0;
            const bool ok = hasValue && parseDecimal(args[i + 1], 100000, v) &&
                            (a == "--rate" ? (v == 22050 || v == 44100) : a == "--engine" ? (v == 1 || v == 2) : v <= 2);
            if (!ok) {
                status = badInput(opt.image, a == "--rate" ? "--rate needs 22050 or 44100"
                                             : a == "--engine" ? "--engine needs 1 or 2"
                                                               : "--effect needs 0, 1 or 2");
                return false;
            }
            (a == "--rate" ? opt.rate : a == "--engine" ? opt.engine : opt.effect) = v;
            ++i;
        } else if (a == "--bios") {
            if (!hasValue) {
                status = badInput(opt.image, "--bios needs a file");
                return false;
            }
            opt.bios = args[++i];
        } else if (!bench && (a == "--png" || a == "--state-save" || a == "--state-load")) {
            if (!hasValue) {
                status = badInput(opt.image, a + " needs a file");
                return false;
            }
            (a == "--png" ? opt.png : a == "--state-save" ? opt.stateSave : opt.stateLoad) = args[++i];
        } else if (!bench && a == "--cheats") {
            if (!hasValue) {
                status = badInput(opt.image, "--cheats needs a file");
                return false;
            }
            opt.cheats = args[++i];
        } else if (!bench && a == "--code") {
            std::string bad;
            if (!hasValue || !parseGameCodeList(args[i + 1], opt.codes, &bad)) {
                status = badInput(opt.image, hasValue ? "not a Game Genie or raw code: " + bad : "--code needs a code");
                return false;
            }
            ++i;
        } else if (!bench && (a == "--rewind" || a == "--run-ahead")) {
            const uint64_t limit = a == "--rewind" ? kMaxFrames : 3;
            uint64_t n = 0;
            if (!hasValue || !parseDecimal(args[i + 1], limit, n) || n == 0) {
                status = badInput(opt.image, a + " needs a number from 1 to " + std::to_string(limit));
                return false;
            }
            (a == "--rewind" ? opt.rewind : opt.runAhead) = n;
            ++i;
        } else if (!bench && a == "--tall") {
            opt.tall = true;
        } else if (!bench && a == "--palette") {
            uint64_t n = 0;
            if (!hasValue || !parseDecimal(args[i + 1], kPaletteTableCount - 1, n)) {
                status = badInput(opt.image, "--palette needs a number from 0 to " +
                                                 std::to_string(kPaletteTableCount - 1));
                return false;
            }
            opt.palette = static_cast<int>(n);
            ++i;
        } else if (a == "--machine") {
            if (!hasValue || !parseMachine(args[i + 1], opt.machine)) {
                status = badInput(opt.image, "--machine needs classic or accurate");
                return false;
            }
            ++i;
        } else if (!bench && a == "--sprites8") {
            opt.sprites8 = true;
        } else if (!bench && a == "--display8") {
            opt.display8 = true;
        } else if (!a.empty() && a[0] == '-') {
            status = badInput(opt.image, "unknown option " + a);
            return false;
        } else if (opt.image.empty()) {
            opt.image = a;
        } else {
            status = badInput(a, "unexpected argument");
            return false;
        }
    }
    if (opt.image.empty()) {
        status = badInput("", usage);
        return false;
    }
    if (!bench && !opt.haveFrames) {
        status = badInput(opt.image, "missing --frames N");
        return false;
    }
    if (bench && !opt.haveFrames) opt.frames = kBenchDefaultFrames;
    if (opt.rewind >= opt.frames) {
        status = badInput(opt.image, "--rewind needs fewer frames than --frames");
        return false;
    }
    if (opt.rewind && opt.runAhead) {
        status = badInput(opt.image, "--rewind and --run-ahead go one at a time");
        return false;
    }
    if (!opt.wav.empty() && !opt.sound) {
        status = badInput(opt.image, "--wav needs the sound: drop --no-sound");
        return false;
    }
    return true;
}

// Without a display the machine draws for a 32-bit direct-colour surface: the frame buffer then
// holds plain colour numbers (colour base 0), and screenshots use the chosen table.
void installHeadlessPalette(int palette) {
    if (palette <= 1) loadUserPalettes(programFolder());
    installDirectPalette(palette, {0xFF0000, 0x00FF00, 0x0000FF, 32});
}

// The pads on the keyboard snapshot: pad p, button b is key kFirstPadKey + p * 8 + b.
InputMap headlessPadKeys() {
    InputMap map = defaultInputMap();
    for (int p = 0; p < kPadCount; ++p)
        for (int b = 0; b < kPadButtons; ++b) map.padKeys[p][b] = static_cast<uint8_t>(kFirstPadKey + p * 8 + b);
    return map;
}

void pressPadButtons(int pad, uint8_t buttons) {
    for (int b = 0; b < kPadButtons; ++b)
        keyboardSnapshot[kFirstPadKey + pad * 8 + b] = (buttons >> b) & 1 ? 0x80 : 0x00;
}

// The headless set-up: every frame drawn, pads on the keyboard snapshot, sound rendered one chunk
// per frame at the configured rate, engine and tone; battery files only in --save-dir.
RunnerSettings headlessSettings(const RunOptions& opt) {
    RunnerSettings s;
    s.use = RunnerUse::headless;
    s.saveDir = opt.saveDir;
    s.batteryFiles = !opt.saveDir.empty();
    s.cheatFile = false;
    s.skip = {1, 5};
    s.sprites8 = opt.sprites8;
    s.display8 = opt.display8;
    s.keyboard = true;
    s.joystick = false;
    s.inputMap = headlessPadKeys();
    s.machine = opt.machine == 1 ? MachineChoice::accurate : MachineChoice::classic;
    s.sound = opt.sound;
    if (opt.sound) {
        s.soundEngine = static_cast<int32_t>(opt.engine) - 1;
        s.soundEffect = static_cast<int32_t>(opt.effect);
        s.soundRate = static_cast<int32_t>(opt.rate);
        s.chunkSamples = chunkSamplesFor(s.soundRate, 0);
    }
    return s;
}

// Opens the image in the headless runner, reset and ready to run.
bool openHeadless(const RunOptions& opt, int& status) {
    installHeadlessPalette(opt.palette);
    std::memset(keyboardSnapshot, 0, sizeof keyboardSnapshot);
    if (!loadForRun(opt.image, headlessSettings(opt), status)) return false;
    if (opt.machine == 1 && headlessRunner().machine() != MachineChoice::accurate)
        std::fprintf(stderr, "%s: %s\n", opt.image.c_str(), headlessRunner().log.message);
    return true;
}

// Runs `frames` frames applying the script's changes, rendering one sound chunk per frame into
// `audio` when given (appended when `keepAudio`, else each replacing the last, as the window's
// device consumes them); returns the seconds taken.
// The pads the machine read this frame, as runFrame(input) hands them back.
PadInput padsNow() {
    PadInput pads;
    std::memcpy(pads.pads, padButtons, sizeof pads.pads);
    return pads;
}

double runFrames(uint64_t frames, const std::vector<PadChange>& changes, std::vector<int16_t>* audio = nullptr,
                 bool keepAudio = true, RewindBuffer* rewind = nullptr, int runAhead = 0) {
    size_t next = 0;
    Runner& runner = headlessRunner();
    // The machine before the first frame, so that the first frame can be run again too.
    if (rewind) rewind->push(runner.snapshot(), PadInput{});
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t f = 0; f < frames; ++f) {
        for (; next < changes.size() && changes[next].frame <= f; ++next) {
            if (changes[next].reset)
                headlessRunner().perform(kActionReset);
            else if (changes[next].diskOperation)
                changes[next].diskOperation();
            else
                pressPadButtons(changes[next].pad, changes[next].buttons);
        }
        if (!runner.runFrame()) break;
        if (audio) {
            if (!keepAudio) audio->clear();
            soundRenderFrameChunk(*audio);
        }
        if (rewind) rewind->push(runner.snapshot(), padsNow());
        if (runAhead > 0) runner.runAhead(padsNow(), runAhead);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

double framesPerSecond(uint64_t frames, double seconds) {
    return seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
}

// CRC-32 of the visible picture: columns 8-263 of rows 0-239, as colour numbers.
uint32_t visibleFrameCrc() {
    std::vector<uint8_t> pixels(256 * kFrameBufferRows);
    for (int y = 0; y < kFrameBufferRows; ++y)
        for (int x = 0; x < 256; ++x)
            pixels[y * 256 + x] =
                static_cast<uint8_t>(mem.frameBuffer[y * kFrameBufferPitch + 8 + x] - frameBufferColourOffset());
    return crc32Of(pixels.data(), pixels.size());
}

// The disk BIOS: the --bios file, which must be readable, or else disksys.rom in the program
// folder when it is there (without it disk images are refused as unsupported).
bool loadBios(const RunOptions& opt, int& status) {
    if (opt.bios.empty()) {
        loadDiskBios(dataFilePath("disksys.rom"));
        return true;
    }
    if (!checkReadable(opt.bios, status)) return false;
    if (!loadDiskBios(opt.bios)) {
        status = badInput(opt.bios, "cannot read a disk BIOS of 8192 bytes");
        return false;
    }
    return true;
}

}  // namespace

int runRun(const Args& args) {
    RunOptions opt;
    int status = 0;
    if (!parseRunOptions(args, false, opt, status)) return status;
    std::vector<PadChange> changes;
    if (!opt.inputScript.empty() && !readInputScript(opt.inputScript, changes, status)) return status;
    if (!opt.stateLoad.empty() && !checkReadable(opt.stateLoad, status)) return status;
    if (!loadBios(opt, status)) return status;
    if (!openHeadless(opt, status)) return status;
    Runner& runner = headlessRunner();
    if (!opt.cheats.empty()) {
        if (!LoadCheatFile(opt.cheats)) {
            status = badInput(opt.cheats, "cannot read the cheat file");
            runner.close();
            return status;
        }
        runner.emulator().cheatsEnabled = 1;
    }
    if (!opt.stateLoad.empty()) {
        if (!loadStateFromFile(opt.stateLoad)) {
            // The file names no game: what is checked is that it is a state this board can hold.
            status = badInput(opt.stateLoad, "not a save state this image's board can load");
            runner.close();
            return status;
        }
        // The hot key loads a state right after the line-240 step, where the pads were just
        // polled; the pads are not part of the state. Poll them once with the script's first
        // buttons so the game reads the same pads as the run that saved the state.
        for (const PadChange& c : changes)
            if (c.frame == 0 && !c.diskOperation && !c.reset) pressPadButtons(c.pad, c.buttons);
        pollInput(keyboardSnapshot);
    }
    runner.codes().add(opt.codes);
    std::vector<int16_t> audio;
    RewindBuffer rewind(opt.rewind ? opt.frames + 1 : 0);
    const double seconds = runFrames(opt.frames, changes, opt.sound ? &audio : nullptr, !opt.wav.empty(),
                                     opt.rewind ? &rewind : nullptr, static_cast<int>(opt.runAhead));
    // Back N frames: forget the newest N - 1, then run the newest once more from the frame before
    // it, which draws its picture and leaves its machine.
    const size_t rewindBytes = rewind.bytes();
    if (opt.rewind) {
        bool back = true;
        for (uint64_t n = 0; n < opt.rewind && back; ++n) back = rewind.stepBack();
        std::vector<uint8_t> before;
        PadInput pads;
        back = back && rewind.peekBeforeNewest(before, pads) && runner.restore(before.data(), before.size()) &&
               runner.runFrame(pads);
        if (!back) {
            status = badInput(opt.image, "the rewind buffer could not go back " + std::to_string(opt.rewind) + " frames");
            runner.close();
            return status;
        }
    }
    // Files named on the command line may also be character devices such as /dev/null.
    const bool wavWritten = opt.wav.empty() || writeWavFile(opt.wav, soundRate, audio);
    const int pngHeight = opt.tall ? kScreenshotTallHeight : kScreenshotShortHeight;
    const bool pngWritten =
        opt.png.empty() || writeOutputFile(opt.png, screenshotPng(kScreenshotWidth, pngHeight, opt.palette));
    const bool stateWritten = opt.stateSave.empty() || writeOutputFile(opt.stateSave, saveStateToBytes());

    std::printf("frames=%llu fps=%.1f frame_crc=%08X", static_cast<unsigned long long>(opt.frames),
                framesPerSecond(opt.frames, seconds), visibleFrameCrc());
    if (!opt.wav.empty()) std::printf(" audio_crc=%08X", pcmCrc32(audio));
    if (opt.rewind)
        std::printf(" rewound=%llu rewind_bytes=%zu", static_cast<unsigned long long>(opt.rewind), rewindBytes);
    std::printf("\n");
    runner.close();
    if (!wavWritten) status = badInput(opt.wav, "cannot write the sound file");
    if (!pngWritten) status = badInput(opt.png, "cannot write the picture");
    if (!stateWritten) status = badInput(opt.stateSave, "cannot write the save state");
    return status;
}

int runBench(const Args& args) {
    RunOptions opt;
    int status = 0;
    if (!parseRunOptions(args, true, opt, status)) return status;
    if (!loadBios(opt, status)) return status;

    std::vector<double> results;
    for (int run = 0; run < kBenchRuns; ++run) {
        if (!openHeadless(opt, status)) return status;
        std::vector<int16_t> audio;
        if (opt.sound) audio.reserve(kMaxChunkSamples);
        results.push_back(framesPerSecond(opt.frames, runFrames(opt.frames, {}, opt.sound ? &audio : nullptr, false)));
    }
    std::sort(results.begin(), results.end());
    std::printf("fps=%.1f\n", results[results.size() / 2]);
    headlessRunner().close();
    return 0;
}

}  // namespace kaplor::cli
