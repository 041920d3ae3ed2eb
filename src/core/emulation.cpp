// The emulation loop, the emulation thread and the hot-key actions.
#include "core/emulation.h"

#include <sys/stat.h>

#include <cstring>
#include <thread>
#include <vector>

#include "core/doderid.h"
#include "core/machine.h"
#include "core/rom_image.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "disk/disk_sides.h"
#include "input/pads.h"
#include "persist/battery.h"
#include "persist/persist.h"
#include "platform/clock.h"
#include "sound/apu.h"
#include "tools/cheat.h"

namespace kaplor {

void (*displaySetMessage)(const char* text) = nullptr;
void (*displaySetFps)(int32_t framesPerSecond) = nullptr;
void (*displayToggleFps)() = nullptr;
void (*windowRequestHook)(uint32_t code) = nullptr;
FrontEndLog frontEndLog;

// Signalled by the emulation thread when it has paused or ended, for pauseEmulation.
static AutoResetEvent pausedEvent;

// Interrupt entry costs these many cycles of the next slice; two images are timed differently.
constexpr int32_t kInterruptCost = 6;
constexpr uint32_t kCrcInterruptCost21 = 0x098C672A;
constexpr uint32_t kCrcInterruptCostFree = 0xBFC7A2E9;
// On the delayed frames the NMI is entered after this many cycles of the vertical blank.
constexpr int32_t kDelayedNmiCycles = 9;
constexpr uint32_t kFpsWindowMs = 500;

std::string failureMessage(const std::string& action, const std::string& reason, const std::string& file) {
    return action + " failed: " + reason + " - " + file;
}

void clearFrontEndLog() { std::memset(&frontEndLog, 0, sizeof frontEndLog); }

void showMessage(const std::string& text) {
    size_t length = text.size();
    if (length > sizeof frontEndLog.message - 1) {
        length = sizeof frontEndLog.message - 1;
        // Back off to the start of a UTF-8 sequence so the cut never leaves half a character.
        while (length > 0 && (static_cast<uint8_t>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(frontEndLog.message, text.data(), length);
    frontEndLog.message[length] = '\0';
    frontEndLog.messageCount += 1;
    frontEndLog.messageFrame = framesRun;
    if (displaySetMessage) displaySetMessage(frontEndLog.message);
}

void DODERID::postWindowRequest(uint32_t code) {
    frontEndLog.windowRequest = code;
    frontEndLog.windowRequestCount += 1;
    if (windowRequestHook) windowRequestHook(code);
}

void DODERID::setInputSources(bool keyboardOn, bool joystickOn) { kaplor::setInputSources(keyboardOn, joystickOn); }

std::string DODERID::saveStateFileName(int32_t slot) const {
    if (slot == 0) return rtsDir + romBaseName + ".rts";
    return rtsDir + romBaseName + ".rt" + std::to_string(slot);
}

static bool fileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string DODERID::freeScreenshotFileName() const {
    const std::string stem = picDir + romBaseName;
    std::string name = stem + ".png";
    for (uint32_t n = 1; fileExists(name) && n != 0; ++n) name = stem + "_" + std::to_string(n) + ".png";
    return name;
}

// At each presented frame: the requested screenshot, then the frame-rate count.
static void presentedFrame() {
    DODERID& emu = emulator;
    if (emu.screenshotRequest) {
        const std::string name = emu.freeScreenshotFileName();
        // The message tells what happened, so it follows the write.
        std::string why;
        if (writeScreenshot(name, kScreenshotWidth, emu.screenshotTall ? kScreenshotTallHeight : kScreenshotShortHeight,
                            installedPaletteNumber, &why))
            showMessage("Screen Saved to " + name);
        else
            showMessage(failureMessage("Screen Save", why, name));
        emu.screenshotRequest = 0;
    }
    emu.fpsFrames += 1;
    const uint32_t now = clockMilliseconds();
    const uint32_t elapsed = millisecondsSince(now, emu.fpsWindowStart);
    if (elapsed >= kFpsWindowMs) {
        const int32_t fps = static_cast<int32_t>(static_cast<uint64_t>(emu.fpsFrames) * 1000 / elapsed);
        frontEndLog.fpsValue = fps;
        if (displaySetFps) displaySetFps(fps);
        emu.fpsFrames = 0;
        emu.fpsWindowStart = now;
    }
}

static void showDiskMessage() {
    showMessage("Disk side " + std::to_string(diskSideNumber()) +
                (diskInserted() ? " is inserted" : " is not inserted"));
}

void performActions() {
    DODERID& emu = emulator;
    const int32_t action = actionWord;
    if (action & kActionLoadState) {
        const std::string name = emu.saveStateFileName(emu.saveSlot);
        std::string why;
        // A state that does not load leaves the running game as it was.
        if (loadStateFromFile(name, &why)) showMessage("Real Time Load from " + name);
        else showMessage(failureMessage("Real Time Load", why, name));
    }
    if (action & kActionSaveState) {
        const std::string name = emu.saveStateFileName(emu.saveSlot);
        std::string why;
        if (saveStateToFile(name, &why)) showMessage("Real Time Save to " + name);
        else showMessage(failureMessage("Real Time Save", why, name));
    }
    if (action & kActionReset) {
        // The battery file carries cartridge RAM through the reset, which reads it back. When it
        // cannot be written, the reset would read an older file back over the game's saves: keep
        // them in memory across the reset instead.
        std::string why;
        const bool saved = writeBatteryFile(emu, &why);
        const std::vector<uint8_t> kept = saved ? std::vector<uint8_t>() : batteryContents();
        resetMachine();
        if (!saved) restoreBatteryContents(kept);
        apuWrite(0x4015, 0);
        showMessage(saved ? std::string("Reset") : "Reset; " + failureMessage("Battery Save", why, batteryFilePath(emu)));
    }
    if (action & kActionScreenMode) emu.postWindowRequest(kActionScreenMode);
    if (action & kActionCheatEditor) emu.postWindowRequest(kActionCheatEditor);
    if (action & kActionCheatSwitch) {
        emu.cheatsEnabled = 1 - emu.cheatsEnabled;
        showMessage(emu.cheatsEnabled ? "Cheat Enable" : "Cheat Disable");
    }
    if (action & kActionFrameSkip) {
        // The hot key has already moved frameSkip; the message shows the frames skipped.
        const int32_t mode = frameSkip;
        showMessage(mode == 0 ? std::string("Frame Skip Auto") : "Frame Skip " + std::to_string(mode - 1));
    }
    if (action & kActionSlotUp) {
        if (emu.saveSlot < 9) emu.saveSlot += 1;
        showMessage("Real Time Save Slot " + std::to_string(emu.saveSlot));
    }
    if (action & kActionSlotDown) {
        if (emu.saveSlot > 0) emu.saveSlot -= 1;
        showMessage("Real Time Save Slot " + std::to_string(emu.saveSlot));
    }
    if (action & kActionScreenshot) emu.screenshotRequest = 1;
    if (action & kActionDiskNext) {
        diskNextSide();
        showDiskMessage();
    }
    if (action & kActionDiskPrevious) {
        diskPreviousSide();
        showDiskMessage();
    }
    if (action & kActionDiskInsert) {
        diskToggleInsert();
        showDiskMessage();
    }
    if (action & kActionBarcode) emu.postWindowRequest(kActionBarcode);
    if (action & kActionRomInfo) emu.postWindowRequest(kActionRomInfo);
    if (action & kActionShowFps) {
        frontEndLog.showFps = !frontEndLog.showFps;
        if (displayToggleFps) displayToggleFps();
    }
}

// The paused thread blocks on the command event until a resume or a stop arrives; a repeated
// pause keeps it paused. Returns true for a stop.
static bool waitWhilePaused() {
    DODERID& emu = emulator;
    emu.paused = 1;
    eventSet(pausedEvent);
    bool stop = false;
    for (;;) {
        // A closed event means emulation is being torn down: take it as a stop.
        if (!eventWait(commandEvent, kWaitForever)) {
            stop = true;
            break;
        }
        const int32_t command = emuCommand;
        if (command == kCommandStop) {
            stop = true;
            break;
        }
        if (command == kCommandResume) {
            actionWord = kActionResume;
            break;
        }
    }
    emu.paused = 0;
    return stop;
}

void beginEmulationLoop() { lineCarry = 0; }

bool emulationPass() {
    // 1. CPU slice. A sprite DMA owes 513 cycles: whole lines of it keep the CPU idle, and the
    // line in which it runs out gives the CPU only what is left.
    if (state.dmaStall > 0) {
        state.dmaStall -= state.cyclesPerLine;
        if (state.dmaStall < 0) lineCarry = cpuRun(-state.dmaStall);
    } else {
        lineCarry += state.cyclesPerLine;
        lineCarry = cpuRun(lineCarry);
        if (cpuStopRequest) {
            // A $4014 write ended the run: the rest of the line that was not run, or the
            // overshoot, counts toward the stall.
            cpuStopRequest = 0;
            if (lineCarry > 0)
                state.dmaStall -= lineCarry;
            else
                state.dmaStall += lineCarry;
        }
    }

    // 2. The line's work.
    int request = scanlineStep();

    // 3. Pause.
    if ((request & kRequestAction) && (actionWord & kActionPause)) {
        if (waitWhilePaused()) return true;
    }

    // 4. Cheats at the end of the picture.
    if (frameEnd && emulator.cheatsEnabled) ApplyLocks();

    // 5. Screenshot and frame rate.
    if (frameDone) presentedFrame();

    // 6. The delayed NMI: status bit 7 has been visible for a few cycles before it is entered.
    if (nmiDelayPending) {
        if (state.dmaStall <= 0) cpuRun(kDelayedNmiCycles);
        nmiDelayPending = 0;
        if (mem.cpu[0x2000] & 0x80) request |= kRequestNmi;
    }

    // 7. Stop.
    if (request & kRequestStop) return true;

    // 8. Interrupt entry. An IRQ and a delayed NMI together give 3, which enters as an IRQ.
    if (request & 3) {
        // The mapper-118 games expect their line interrupt to be taken whatever the I flag says.
        if (rom.mapper == 118) cpu.P &= static_cast<uint8_t>(~0x04);
        cpuInterrupt(request & 3);
        if (rom.crc == kCrcInterruptCost21)
            lineCarry -= 21;
        else if (rom.crc != kCrcInterruptCostFree)
            lineCarry -= kInterruptCost;
    }

    // 9. The pending action.
    if (request & kRequestAction) performActions();
    return false;
}

bool runOneFrame() {
    for (;;) {
        if (emulationPass()) return false;
        if (frameEnd) return true;
    }
}

static void emulationThreadBody(DODERID* emu) {
    emu->running = 1;
    bool stopped = false;
    if (emu->waitForSound) {
        // The sound output starts after the thread; keep the hot keys alive meanwhile. Commands
        // are honoured here too, so a window that closes before sound starts is not blocked.
        while (!emu->soundRunning) {
            pollInput();
            if (eventWait(commandEvent, 1)) {
                const int32_t command = emuCommand;
                if (command == kCommandStop || (command == kCommandPause && waitWhilePaused())) {
                    stopped = true;
                    break;
                }
            } else if (!eventIsOpen(commandEvent)) {
                stopped = true;
                break;
            }
        }
    }
    if (!stopped) {
        beginEmulationLoop();
        while (!emulationPass()) {
        }
    }
    emu->running = 0;
    eventSet(pausedEvent);
}

void DODERID::startEmulation(bool waitForSoundOutput, bool /*attachInput*/) {
    if (thread.joinable()) stopEmulation();
    if (!mem.cpu) return;  // nothing loaded
    resetMachine();
    waitForSound = waitForSoundOutput ? 1 : 0;
    soundFeedOn = 0;
    paused = 0;
    // Set before the thread exists so that a pause sent right after the start waits for it.
    running = 1;
    eventCreate(pausedEvent);
    // Pacing starts just before the thread rather than just after it, so that its counters are
    // reset before the thread can read them.
    startPacing();
    thread = std::thread(emulationThreadBody, this);
    threadId = static_cast<uint32_t>(std::hash<std::thread::id>{}(thread.get_id()));
}

void DODERID::stopEmulation() {
    stopPacing();
    emuCommand = kCommandStop;
    eventSet(commandEvent);
    if (thread.joinable()) thread.join();
    eventClose(commandEvent);
    thread = std::thread();
    threadId = 0;
    running = 0;
    paused = 0;
}

void DODERID::pauseEmulation() {
    if (!thread.joinable()) return;
    emuCommand = kCommandPause;
    eventSet(commandEvent);
    while (!paused && running) eventWait(pausedEvent, 50);
}

void DODERID::resumeEmulation() {
    if (!thread.joinable()) return;
    emuCommand = kCommandResume;
    eventSet(commandEvent);
}

}  // namespace kaplor
