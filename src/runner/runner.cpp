// The runner: opening and closing a game, the emulation loop with its end-of-picture work, the
// emulation thread with its commands, and the hot-key actions.
#include "runner/runner.h"

#include <cstring>

#include "accurate/accurate.h"
#include "boards/mapper.h"
#include "core/machine.h"
#include "core/machine_snapshot.h"
#include "core/pad_port.h"
#include "core/rom_image.h"
#include "core/save_memory.h"
#include "core/scheduler.h"
#include "disk/disk_sides.h"
#include "input/pads.h"
#include "nsf/nsf_player.h"
#include "persist/battery.h"
#include "persist/file_io.h"
#include "persist/image_file.h"
#include "persist/save_state.h"
#include "persist/screenshot.h"
#include "persist/voice_samples.h"
#include "platform/clock.h"
#include "ppu/ppu.h"
#include "runner/image_probe.h"
#include "sound/apu.h"
#include "sound/sound.h"
#include "tools/cheat.h"
#include "tools/game_code_file.h"
#include "video/palette.h"

namespace kaplor {

uint8_t keyboardSnapshot[256];

void FrontEnd::readKeyboard(uint8_t keys[256]) { std::memcpy(keys, keyboardSnapshot, 256); }
void FrontEnd::clearKeyboard() { std::memset(keyboardSnapshot, 0, sizeof keyboardSnapshot); }

namespace {

constexpr uint32_t kFpsWindowMs = 500;
// The end of a snapshot: the save state's length and this mark.
constexpr char kSnapshotMark[4] = {'K', 'S', 'N', 'P'};

}  // namespace

std::string failureMessage(const std::string& action, const std::string& reason, const std::string& file) {
    return action + " failed: " + reason + " - " + file;
}

Runner::Runner(FrontEnd& frontEnd) : front_(frontEnd) {}

Runner::~Runner() {
    if (open_) close();
    stop();
}

void Runner::showMessage(const std::string& text) {
    size_t length = text.size();
    if (length > sizeof log.message - 1) {
        length = sizeof log.message - 1;
        // Back off to the start of a UTF-8 sequence so the cut never leaves half a character.
        while (length > 0 && (static_cast<uint8_t>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(log.message, text.data(), length);
    log.message[length] = '\0';
    log.messageCount += 1;
    log.messageFrame = framesRun;
    front_.showMessage(log.message);
}

void Runner::postWindowRequest(uint32_t code) {
    log.windowRequest = code;
    log.windowRequestCount += 1;
    front_.requestWindow(code);
}

// --- opening and closing ---------------------------------------------------------------------

std::string Runner::open(const std::string& path, const RunnerSettings& settings) {
    if (open_) close();
    settings_ = settings;
    if (settings.use == RunnerUse::tune) return openTune(path);
    emu_.programDir = settings.programDir;
    emu_.romDir = settings.romDir;
    emu_.saveDir = settings.saveDir;
    emu_.rtsDir = settings.rtsDir;
    emu_.cheatDir = settings.cheatDir;
    emu_.picDir = settings.picDir;
    emu_.cheatsEnabled = settings.cheatsEnabled ? 1 : 0;
    emu_.screenshotTall = settings.screenshotTall;
    batteryFilesOn = settings.batteryFiles;
    if (!settings.biosPath.empty() && unreadableFileReason(settings.biosPath).empty()) loadDiskBios(settings.biosPath);

    // loadRom also resets the per-game values (slot, screenshot request, frame-rate count, base name).
    if (!loadRom(emu_, path)) return lastLoadError();
    open_ = true;
    // The game's locks, whether or not cheats start switched on (the hot key can turn them on).
    if (settings.cheatFile) LoadCheatFile(cheatFileName(emu_));
    std::vector<GameCode> savedCodes;
    if (settings.cheatFile) loadGameCodeFile(gameCodeFileName(emu_), savedCodes);

    if (settings.sound) {
        soundSetEngine(settings.soundEngine, settings.soundEffect);
        soundSetOutput(1, settings.soundRate, settings.chunkSamples);
    } else {
        soundSetOutput(0, 44100, 735);
    }
    ppuSetOptions(settings.sprites8, settings.display8);
    setInputMap(settings.inputMap);
    setInputSources(settings.keyboard, settings.joystick);
    log = FrontEndLog{};
    actionWord_ = 0;
    posted_ = 0;
    playHeld_ = 0;
    slotHeld_ = 0;
    playPaused_ = fastToggled_ = rewinding_ = skipPush_ = false;
    playMark_ = kMarkNone;
    pacer_.speed = 1;
    rewind_.clear();
    rewind_.setCapacity(settings.play.on ? settings.play.rewindFrames : 0);
    resetMachineAndFront();
    // The game's codes patch the ROM as the reset has mapped it.
    codes_.add(savedCodes);
    pacer_.setFrameSkip(settings.skip.mode, settings.skip.maximum);
    beginLineLoop();
    // The sound unit starts from its reset state only for a game with sound; the sampled voices
    // of mapper 86 are read then, before the sound lock is taken.
    if (settings.sound) {
        loadVoiceSamples(rom.kind == kImageCartridge && rom.mapper == 86, emu_.programDir);
        soundReset();
    }
    return "";
}

// A tune plays on the NSF player's all-RAM machine: its sound set-up, then the tune with its
// starting song. The player's own thread, started by start(), renders the sound.
std::string Runner::openTune(const std::string& path) {
    const int32_t rate = settings_.soundRate == 22050 ? 22050 : 44100;
    soundSetOutput(1, rate, rate == 22050 ? 368 : 735);
    soundSetEngine(settings_.soundEngine, settings_.soundEffect);
    emu_.romBaseName = romBaseNameOf(path);
    if (!nsfOpen(path)) return "not an NSF tune";
    open_ = true;
    tune_ = true;
    return "";
}

bool Runner::close(std::string* why) {
    if (tune_) {
        nsfUnload();
        if (soundStarted_) soundStreamStop();
        soundStarted_ = false;
        tune_ = false;
        open_ = false;
        pauseDepth_ = 0;
        return true;
    }
    stop();
    if (soundStarted_) {
        pacer_.soundFeedOn = 0;
        soundStreamStop();
        soundStarted_ = false;
    }
    if (!open_) return true;
    if (settings_.cheatFile) saveGameCodeFile(gameCodeFileName(emu_), codes_.codes());
    codes_.clear();
    beforeLoad_.clear();
    if (settings_.cheatFile) SaveCheatFile(cheatFileName(emu_));
    open_ = false;
    pauseDepth_ = 0;
    accurateStop();
    accurate_ = false;
    return unloadRom(emu_, why);
}

void Runner::resetMachineAndFront() {
    prepareBatteryFileForReset(emu_);
    accurateStop();
    accurate_ = false;
    resetMachine();
    batteryFileImage.clear();
    if (settings_.machine == MachineChoice::accurate) {
        if (const char* why = accurateBoardProblem()) {
            const BoardInfo* board = rom.kind == kImageCartridge ? findBoard(rom.mapper) : nullptr;
            showMessage(std::string("Classic machine: ") + (board ? std::string(board->name) + ": " : "") + why);
        } else {
            accurateMmc3RevisionA = settings_.mmc3RevisionA ? 1 : 0;
            accuratePower();
            accurate_ = true;
        }
    }
    // What a reset re-arms outside the machine: the pads' sources and hot-key latches, and the
    // fixed frame skip's count.
    clearInputState();
    pacer_.rearm();
}

// --- the loop ----------------------------------------------------------------------------------

// The end of a picture, after the machine's line-240 step: the pads, the presentation, the
// frame-skip decision and the commands of the user interface.
int Runner::pictureEnd() {
    int request = 0;
    uint8_t* keys = keysNow_;
    front_.readKeyboard(keys);
    int32_t skip = pacer_.frameSkip;
    const int32_t fired = pollInput(keys, &skip);
    pacer_.frameSkip = skip;
    if (givenPads_) std::memcpy(padButtons, givenPads_->pads, sizeof padButtons);
    // A hot key, a posted action and a pause command meeting at one picture end are all kept:
    // the action word is a set of bits, and the pause passes the others on to the resume.
    const int32_t actions = fired | posted_.exchange(0);
    if (actions) {
        actionWord_ = actions;
        request = kRequestAction;
    }
    // With run-ahead the picture shown is the one run ahead, presented after it.
    const bool aheadShown = settings_.play.on && settings_.play.runAhead > 0 && !rewinding_ && !playPaused_;
    if (frameDone && !aheadShown) front_.presentFrame();
    pacer_.decideNextFrame();
    if (eventIsOpen(commandEvent_) && eventTest(commandEvent_)) {
        const int32_t command = command_;
        if (command == kCommandStop) return request | kRequestStop;
        if (command == kCommandPause) {
            actionWord_ = (request & kRequestAction ? actionWord_ : 0) | kActionPause;
            request = kRequestAction;
        }
    }
    return request;
}

bool Runner::pass() {
    int request = 0;
    if (accurate_)
        accurateRunFrame();  // a whole picture: interrupts are the machine's own
    else
        request = runLineSlice();
    if (frameEnd) request |= pictureEnd();

    // Pause.
    if ((request & kRequestAction) && (actionWord_ & kActionPause)) {
        if (waitWhilePaused()) return true;
    }
    // Cheats and codes at the end of the picture.
    if (frameEnd && emu_.cheatsEnabled) ApplyLocks();
    if (frameEnd) codes_.applyFrame();
    // Screenshot and frame rate.
    if (frameDone) presentedFrame();

    if (!accurate_) request = delayedNmi(request);
    if (request & kRequestStop) return true;
    if (!accurate_) enterInterrupt(request);
    if (request & kRequestAction) performActions(actionWord_);
    // The play keys (pause, frame advance, fast-forward, rewind, run-ahead), once the picture's
    // pass is complete: where a frame run by runFrame ends, so snapshots taken or restored here
    // carry on as a run of whole frames does.
    if (frameEnd && settings_.play.on && thread_.joinable() && playStep()) return true;
    return false;
}

// --- the play keys ------------------------------------------------------------------------------

void Runner::setPlayMark(int mark) {
    if (mark == playMark_) return;
    playMark_ = mark;
    front_.showPlayMark(mark);
}

// Waits at a picture end while play key `key` is held (rewind at the oldest frame kept), or with
// `toggled`, until pause is pressed again or frame advance is pressed. The user interface's
// commands are served meanwhile. True when the thread is to stop.
bool Runner::holdWhile(uint32_t key, bool toggled) {
    constexpr uint32_t kPollMs = 15;
    for (;;) {
        if (eventIsOpen(commandEvent_) && eventWait(commandEvent_, kPollMs)) {
            const int32_t command = command_;
            if (command == kCommandStop) return true;
            if (command == kCommandPause && waitWhilePaused()) return true;
        }
        front_.readKeyboard(keysNow_);
        const uint32_t held = playKeysHeld(keysNow_, settings_.play.keys);
        const uint32_t pressed = held & ~playHeld_;
        playHeld_ = held;
        slotInputs();
        if (!toggled) {
            if (!(held & key)) return false;
            continue;
        }
        if (pressed & (1u << kPlayPause)) {
            playPaused_ = false;
            return false;
        }
        if (pressed & (1u << kPlayFrameAdvance)) return false;
    }
}

// One frame run ahead: the open machine's own steps to the picture's end, the pads given instead
// of polled, cheats and codes as at any picture end; no presentation, pacing, actions or commands.
void Runner::aheadFrame(const PadInput& pads) {
    for (;;) {
        int request = 0;
        if (accurate_)
            accurateRunFrame();
        else
            request = runLineSlice();
        const bool ended = frameEnd != 0;
        if (ended) {
            std::memcpy(padButtons, pads.pads, sizeof pads.pads);
            if (emu_.cheatsEnabled) ApplyLocks();
            codes_.applyFrame();
        }
        if (!accurate_) enterInterrupt(delayedNmi(request));
        if (ended) return;
    }
}

// Runs `frames` frames ahead with `pads`, only the last one drawn and shown, and goes back. The
// sound feed waits meanwhile, so that no chunk is rendered from the frames that are undone; the
// picture stays on show, as a restore puts back only the frame buffer's margins.
void Runner::aheadFrames(const PadInput& pads, int frames) {
    const std::vector<uint8_t> here = snapshot();
    if (here.empty()) return;
    const int32_t feed = pacer_.soundFeedOn.exchange(0);
    const int32_t render = renderThisFrame;
    for (int f = 0; f < frames; ++f) {
        renderThisFrame = f == frames - 1 ? 1 : 0;
        aheadFrame(pads);
    }
    front_.presentFrame();
    restore(here.data(), here.size());
    renderThisFrame = render;
    pacer_.soundFeedOn = feed;
}

// The slot window's and the load undo's joystick inputs: a press asks the window for them, as
// their keys do (the window takes those itself).
void Runner::slotInputs() {
    const PlayOptions& o = settings_.play;
    uint32_t held = 0;
    for (int i = 0; i < 2; ++i)
        if (o.slotJoyCodes[i] != 0 && joystickInputDown(o.slotJoysticks[i], o.slotJoyCodes[i])) held |= 1u << i;
    const uint32_t pressed = held & ~slotHeld_;
    slotHeld_ = held;
    if (pressed & 1u) postWindowRequest(kActionSlotWindow);
    if (pressed & 2u) postWindowRequest(kActionUndoLoad);
}

// At every picture end of the game window: the play keys.
bool Runner::playStep() {
    const PlayOptions& o = settings_.play;
    const uint32_t held = playKeysHeld(keysNow_, o.keys);
    const uint32_t pressed = held & ~playHeld_;
    playHeld_ = held;
    slotInputs();
    if (pressed & (1u << kPlayFastForwardToggle)) fastToggled_ = !fastToggled_;
    const bool fast = fastToggled_ || (held & (1u << kPlayFastForward));
    pacer_.speed = fast ? o.fastForwardSpeed : 1;
    if (pressed & (1u << kPlayPause)) playPaused_ = true;
    if (playPaused_) {
        setPlayMark(kMarkPaused);
        if (soundStarted_) soundStreamPlay(false);
        if (holdWhile(0, true)) return true;
        if (soundStarted_) soundStreamPlay(true);
    }

    // Rewind: go back a frame by running the frame before it again with its pads.
    const bool back = o.rewindFrames > 0 && (held & (1u << kPlayRewind));
    if (back) {
        if (!rewinding_) {
            rewind_.push(snapshot(), PadInput{});
            rewinding_ = true;
            if (soundStarted_) soundStreamPlay(false);
        }
        setPlayMark(kMarkRewind);
        std::vector<uint8_t> before;
        if (rewind_.frames() >= 3 && rewind_.stepBack() && rewind_.peekBeforeNewest(before, replayPads_) &&
            restore(before.data(), before.size())) {
            givenPads_ = &replayPads_;
            // Every frame run backwards is shown, whatever the frame skip was when it was recorded.
            renderThisFrame = 1;
            return false;
        }
        // The oldest frame kept: stay on it while the key is held.
        if (holdWhile(1u << kPlayRewind, false)) return true;
    }
    if (rewinding_) {
        // The frame just run again is the buffer's newest: play on from it.
        rewinding_ = false;
        givenPads_ = nullptr;
        skipPush_ = true;
        if (soundStarted_) soundStreamPlay(true);
    }
    if (o.rewindFrames > 0) {
        if (!skipPush_) {
            PadInput pads;
            std::memcpy(pads.pads, padButtons, sizeof pads.pads);
            rewind_.push(snapshot(), pads);
        }
        skipPush_ = false;
    }
    setPlayMark(playPaused_ ? kMarkPaused : fast ? kMarkFastForward : kMarkNone);
    if (o.runAhead > 0) {
        PadInput pads;
        std::memcpy(pads.pads, padButtons, sizeof pads.pads);
        aheadFrames(pads, o.runAhead);
    }
    return false;
}

bool Runner::runFrame() {
    if (!open_ || tune_ || thread_.joinable()) return false;
    for (;;) {
        if (pass()) return false;
        if (frameEnd) return true;
    }
}

bool Runner::runFrame(const PadInput& input) {
    givenPads_ = &input;
    const bool ran = runFrame();
    givenPads_ = nullptr;
    return ran;
}

bool Runner::runAhead(const PadInput& input, int frames) {
    if (frames <= 0 || !open_ || tune_ || thread_.joinable()) return false;
    aheadFrames(input, frames);
    return true;
}

void Runner::presentedFrame() {
    if (emu_.screenshotRequest) {
        const std::string name = emu_.freeScreenshotFileName();
        // The message tells what happened, so it follows the write.
        std::string why;
        if (writeScreenshot(name, kScreenshotWidth, emu_.screenshotTall ? kScreenshotTallHeight : kScreenshotShortHeight,
                            installedPaletteNumber, &why))
            showMessage("Screen Saved to " + name);
        else
            showMessage(failureMessage("Screen Save", why, name));
        emu_.screenshotRequest = 0;
    }
    emu_.fpsFrames += 1;
    const uint32_t now = clockMilliseconds();
    const uint32_t elapsed = millisecondsSince(now, emu_.fpsWindowStart);
    if (elapsed >= kFpsWindowMs) {
        const int32_t fps = static_cast<int32_t>(static_cast<uint64_t>(emu_.fpsFrames) * 1000 / elapsed);
        log.fpsValue = fps;
        front_.showFps(fps);
        emu_.fpsFrames = 0;
        emu_.fpsWindowStart = now;
    }
}

void Runner::post(int32_t action) { posted_ = action; }

void Runner::perform(int32_t action) {
    if (!open_ || tune_ || thread_.joinable()) return;
    performActions(action);
}

void Runner::performActions(int32_t action) {
    auto diskMessage = [this] {
        showMessage("Disk side " + std::to_string(diskSideNumber()) +
                    (diskInserted() ? " is inserted" : " is not inserted"));
    };
    if (action & kActionLoadState) loadState(emu_.saveSlot);
    if (action & kActionSaveState) saveState(emu_.saveSlot);
    if (action & kActionReset) {
        // The battery file carries cartridge RAM through the reset, which reads it back. When it
        // cannot be written, the reset would read an older file back over the game's saves: keep
        // them in memory across the reset instead.
        std::string why;
        const bool saved = writeBatteryFile(emu_, &why);
        if (accurate_) {
            // The console's reset button: RAM and the board keep their contents.
            accurateReset();
            clearInputState();
            pacer_.rearm();
        } else {
            const std::vector<uint8_t> kept = saved ? std::vector<uint8_t>() : batteryContents();
            resetMachineAndFront();
            if (!saved) restoreBatteryContents(kept);
        }
        apuWrite(0x4015, 0);
        showMessage(saved ? std::string("Reset") : "Reset; " + failureMessage("Battery Save", why, batteryFilePath(emu_)));
    }
    if (action & kActionScreenMode) postWindowRequest(kActionScreenMode);
    if (action & kActionCheatEditor) postWindowRequest(kActionCheatEditor);
    if (action & kActionCheatSwitch) {
        emu_.cheatsEnabled = 1 - emu_.cheatsEnabled;
        showMessage(emu_.cheatsEnabled ? "Cheat Enable" : "Cheat Disable");
    }
    if (action & kActionFrameSkip) {
        // The hot key has already moved the frame skip; the message shows the frames skipped.
        const int32_t mode = pacer_.frameSkip;
        showMessage(mode == 0 ? std::string("Frame Skip Auto") : "Frame Skip " + std::to_string(mode - 1));
    }
    if (action & kActionSlotUp) {
        if (emu_.saveSlot < 9) emu_.saveSlot += 1;
        showMessage("Real Time Save Slot " + std::to_string(emu_.saveSlot));
    }
    if (action & kActionSlotDown) {
        if (emu_.saveSlot > 0) emu_.saveSlot -= 1;
        showMessage("Real Time Save Slot " + std::to_string(emu_.saveSlot));
    }
    if (action & kActionScreenshot) emu_.screenshotRequest = 1;
    if (action & kActionDiskNext) {
        diskNextSide();
        diskMessage();
    }
    if (action & kActionDiskPrevious) {
        diskPreviousSide();
        diskMessage();
    }
    if (action & kActionDiskInsert) {
        diskToggleInsert();
        diskMessage();
    }
    if (action & kActionBarcode) postWindowRequest(kActionBarcode);
    if (action & kActionRomInfo) postWindowRequest(kActionRomInfo);
    if (action & kActionShowFps) {
        log.showFps = !log.showFps;
        front_.toggleFps();
    }
}

// --- the thread --------------------------------------------------------------------------------

// The paused thread blocks on the command event until a resume or a stop arrives; a repeated
// pause keeps it paused. Returns true for a stop.
bool Runner::waitWhilePaused() {
    paused_ = true;
    eventSet(pausedEvent_);
    bool stopped = false;
    for (;;) {
        // A closed event means emulation is being torn down: take it as a stop.
        if (!eventWait(commandEvent_, kWaitForever)) {
            stopped = true;
            break;
        }
        const int32_t command = command_;
        if (command == kCommandStop) {
            stopped = true;
            break;
        }
        if (command == kCommandResume) {
            // What came with the pause is carried out now.
            actionWord_ = (actionWord_ & ~kActionPause) | kActionResume;
            break;
        }
    }
    paused_ = false;
    return stopped;
}

void Runner::threadBody() {
    beginLineLoop();
    while (!pass()) {
    }
    running_ = false;
    eventSet(pausedEvent_);
}

void Runner::start() {
    if (tune_) {
        // Without an audio device the tune still runs; nothing is heard.
        if (!soundStarted_) soundStreamStart();
        soundStarted_ = true;
        nsfStartThread();
        return;
    }
    if (!open_ || thread_.joinable()) return;
    paused_ = false;
    // Set before the thread exists so that a pause sent right after the start waits for it.
    running_ = true;
    eventCreate(commandEvent_);
    eventCreate(pausedEvent_);
    if (settings_.sound && !soundStarted_) {
        // A game whose sound device does not open runs silently.
        pacer_.soundFeedOn = soundStreamStart() ? 1 : 0;
        soundStarted_ = true;
    }
    // Pacing starts just before the thread, so that its counters are reset before the thread
    // can read them.
    pacer_.start();
    // A pause asked for before the start holds the new thread at its first picture.
    if (pauseDepth_ > 0) sendCommand(kCommandPause);
    thread_ = std::thread(&Runner::threadBody, this);
}

void Runner::sendCommand(int32_t command) {
    command_ = command;
    eventSet(commandEvent_);
}

void Runner::stop() {
    pacer_.stop();
    if (!thread_.joinable()) return;
    sendCommand(kCommandStop);
    thread_.join();
    eventClose(commandEvent_);
    eventClose(pausedEvent_);
    thread_ = std::thread();
    running_ = false;
    paused_ = false;
}

void Runner::pause() {
    pauseDepth_ += 1;
    if (pauseDepth_ != 1) return;
    if (soundStarted_) soundStreamPlay(false);
    if (!thread_.joinable()) return;
    sendCommand(kCommandPause);
    while (!paused_ && running_) eventWait(pausedEvent_, 50);
}

void Runner::resume() {
    if (pauseDepth_ == 0) return;
    pauseDepth_ -= 1;
    if (pauseDepth_ != 0) return;
    if (thread_.joinable()) sendCommand(kCommandResume);
    if (soundStarted_) soundStreamPlay(true);
}

void Runner::setFrameSkip(const FrameSkipPair& skip) { pacer_.setFrameSkip(skip.mode, skip.maximum); }

// --- snapshots ---------------------------------------------------------------------------------

std::vector<uint8_t> Runner::snapshot() const {
    if (tune_) return {};
    std::vector<uint8_t> bytes = saveStateToBytes();
    if (bytes.empty()) return bytes;
    const uint32_t stateSize = static_cast<uint32_t>(bytes.size());
    writeMachineExtras(bytes);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(stateSize >> (8 * i)));
    bytes.insert(bytes.end(), kSnapshotMark, kSnapshotMark + 4);
    return bytes;
}

size_t Runner::snapshotSizeLimit() const {
    const size_t now = snapshot().size();
    if (now == 0) return 0;
    // Each written disk byte adds an offset and a value to the changed-byte list.
    return now + machineExtrasGrowthLimit() + 5 * static_cast<size_t>(mem.diskWriteMapSize);
}

bool Runner::restore(const uint8_t* data, size_t size, std::string* why) {
    auto refuse = [why] {
        if (why) *why = "not a snapshot of this game";
        return false;
    };
    if (!open_ || tune_ || !data || size < 8 || std::memcmp(data + size - 4, kSnapshotMark, 4) != 0) return refuse();
    const uint8_t* tail = data + size - 8;
    const size_t stateSize = static_cast<size_t>(tail[0]) | (static_cast<size_t>(tail[1]) << 8) |
                             (static_cast<size_t>(tail[2]) << 16) | (static_cast<size_t>(tail[3]) << 24);
    if (stateSize > size - 8) return refuse();
    const uint8_t* extras = data + stateSize;
    const size_t extrasSize = size - 8 - stateSize;
    if (!machineExtrasValid(extras, extrasSize)) return refuse();
    if (!loadStateFromBytes(data, stateSize, why)) return false;
    readMachineExtras(extras, extrasSize);
    return true;
}

}  // namespace kaplor
