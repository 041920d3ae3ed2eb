// Input polling, turbo buttons, hot keys and the pads' serial reads.
#include "input/pads.h"

#include <cstring>


namespace kaplor {

const int32_t hotKeyActionCodes[kHotKeyFunctions] = {
    0x1,      // save state
    0x2,      // load state
    0x10,     // reset
    0x200,    // save slot up
    0x400,    // save slot down
    0x40,     // cheat editor (window)
    0x80,     // cheats on/off
    0x800,    // screenshot
    0x40000,  // barcode input (window)
    0x20,     // window / full screen (window)
    0x10000,  // ROM information (window)
    0x100,    // frame skip up
    0x100,    // frame skip down
    0x80000,  // next disk side
    0x2000,   // previous disk side
    0x4000,   // insert / eject disk
    0x20000,  // frames-per-second display
};

// The order in which hot keys are examined in one poll; when two fire together the later one's
// code is the one left in actionWord.
static const int kHotKeyOrder[kHotKeyFunctions] = {0, 1, 2, 9, 5, 6, 11, 12, 3, 4, 7, 13, 14, 15, 8, 10, 16};

constexpr int kMaxFrameSkip = 10;

JoystickDriver joystickDriver;
JoystickSet joysticks;

namespace {
// Polls between looks for newly plugged joysticks (about half a second of frames).
constexpr int kRefreshPolls = 30;
int refreshCountdown = 0;
}  // namespace

namespace {

InputMap inputMap = defaultInputMap();
bool keyboardOn = false;
bool joystickOn = false;
uint8_t keyState[256];

// Down/up per pad and button from each source; turbo outputs per pad (A, B) from each source.
bool keyButtons[kPadCount][kPadButtons];
bool joyButtons[kPadCount][kPadButtons];
bool turboKeyOut[kPadCount][2];
bool turboJoyOut[kPadCount][2];
int32_t turboKeyCount[kTurboButtons];
int32_t turboJoyCount[kTurboButtons];
// Held since it fired: hot keys 0-19 for the keyboard, then 0-19 for the joysticks.
bool hotLatch[2 * kHotKeySlots];

// A held turbo button is down on its first frame and then once every 3 x speed + 1 frames.
void stepTurbo(const bool (&held)[kTurboButtons], int32_t (&count)[kTurboButtons], bool (&out)[kPadCount][2]) {
    for (int k = 0; k < kTurboButtons; ++k) {
        bool& output = out[k / 2][k % 2];
        if (held[k]) {
            output = count[k] == 0;
            count[k] = count[k] < 3 * inputMap.turboSpeeds[k] ? count[k] + 1 : 0;
        } else {
            output = false;
            count[k] = 0;
        }
    }
}

// Fires each hot key on the frame it goes down; it must be released before it fires again.
int32_t stepHotKeys(const bool (&held)[kHotKeySlots], bool* latch, int32_t* frameSkip, int32_t result) {
    for (int index : kHotKeyOrder) {
        if (!held[index]) {
            latch[index] = false;
            continue;
        }
        if (latch[index]) continue;
        latch[index] = true;
        if (frameSkip && index == kHotFrameSkipUp && *frameSkip < kMaxFrameSkip) *frameSkip += 1;
        if (frameSkip && index == kHotFrameSkipDown && *frameSkip > 0) *frameSkip -= 1;
        result = hotKeyActionCodes[index];
    }
    return result;
}

bool keyDown(uint8_t code) { return (keyState[code] & 0x80) != 0; }

bool buttonHeld(int pad, int button) { return keyButtons[pad][button] || joyButtons[pad][button]; }

// Whether the pad reports `button`: turbo outputs add to A and B; a direction reads as pressed
// only while its opposite is not.
bool padBit(int pad, int button) {
    switch (button) {
    case kButtonA:
    case kButtonB:
        return buttonHeld(pad, button) || turboKeyOut[pad][button] || turboJoyOut[pad][button];
    case kButtonUp: return buttonHeld(pad, kButtonUp) && !buttonHeld(pad, kButtonDown);
    case kButtonDown: return buttonHeld(pad, kButtonDown) && !buttonHeld(pad, kButtonUp);
    case kButtonLeft: return buttonHeld(pad, kButtonLeft) && !buttonHeld(pad, kButtonRight);
    case kButtonRight: return buttonHeld(pad, kButtonRight) && !buttonHeld(pad, kButtonLeft);
    default: return buttonHeld(pad, button);
    }
}

// The pads as the game reads them until the next poll.
void updatePadButtons() {
    for (int p = 0; p < kPadCount; ++p) {
        uint8_t bits = 0;
        for (int b = 0; b < kPadButtons; ++b)
            if (padBit(p, b)) bits = static_cast<uint8_t>(bits | (1 << b));
        padButtons[p] = bits;
    }
}

}  // namespace

InputMap defaultInputMap() {
    InputMap map{};
    for (int32_t& speed : map.turboSpeeds) speed = 1;
    return map;
}

void setInputMap(const InputMap& map) {
    inputMap = map;
    std::memset(turboKeyCount, 0, sizeof turboKeyCount);
    std::memset(turboJoyCount, 0, sizeof turboJoyCount);
}

const InputMap& currentInputMap() { return inputMap; }

void setInputSources(bool keyboard, bool joystick) {
    keyboardOn = keyboard;
    joystickOn = joystick;
}

int32_t pollInput(const uint8_t keys[256], int32_t* frameSkip) {
    int32_t result = 0;
    bool turboHeld[kTurboButtons];
    bool hotHeld[kHotKeySlots];

    if (keyboardOn) {
        std::memcpy(keyState, keys, sizeof keyState);
        for (int p = 0; p < kPadCount; ++p)
            for (int b = 0; b < kPadButtons; ++b) keyButtons[p][b] = keyDown(inputMap.padKeys[p][b]);
        for (int k = 0; k < kTurboButtons; ++k) turboHeld[k] = keyDown(inputMap.turboKeys[k]);
        stepTurbo(turboHeld, turboKeyCount, turboKeyOut);
        for (int h = 0; h < kHotKeySlots; ++h) hotHeld[h] = keyDown(inputMap.hotKeys[h]);
        result = stepHotKeys(hotHeld, hotLatch, frameSkip, result);
    }

    if (joystickOn && joysticks.isOpen) {
        pollJoysticks();
        for (int p = 0; p < kPadCount; ++p)
            for (int b = 0; b < kPadButtons; ++b)
                joyButtons[p][b] = joystickInputDown(inputMap.padJoysticks[p][b], inputMap.padJoyCodes[p][b]);
        for (int k = 0; k < kTurboButtons; ++k)
            turboHeld[k] = joystickInputDown(inputMap.turboJoysticks[k], inputMap.turboJoyCodes[k]);
        stepTurbo(turboHeld, turboJoyCount, turboJoyOut);
        for (int h = 0; h < kHotKeySlots; ++h)
            hotHeld[h] = joystickInputDown(inputMap.hotJoysticks[h], inputMap.hotJoyCodes[h]);
        result = stepHotKeys(hotHeld, hotLatch + kHotKeySlots, frameSkip, result);
    }
    updatePadButtons();
    return result;
}

void clearInputState() {
    std::memset(keyButtons, 0, sizeof keyButtons);
    std::memset(joyButtons, 0, sizeof joyButtons);
    std::memset(turboKeyOut, 0, sizeof turboKeyOut);
    std::memset(turboJoyOut, 0, sizeof turboJoyOut);
    std::memset(hotLatch, 0, sizeof hotLatch);
    std::memset(padButtons, 0, sizeof padButtons);
}

bool openJoysticks() {
    closeJoysticks();
    if (!joystickDriver.open) return false;
    int count = joystickDriver.open(kMaxJoysticks);
    if (count <= 0) return false;
    if (count > kMaxJoysticks) count = kMaxJoysticks;
    std::memset(joysticks.states, 0, sizeof joysticks.states);
    joysticks.count = count;
    joysticks.isOpen = true;
    return true;
}

void closeJoysticks() {
    // Also after an opening that found no device: the driver may be watching for one.
    if (joystickDriver.close) joystickDriver.close();
    refreshCountdown = 0;
    joysticks.count = 0;
    joysticks.isOpen = false;
}

void pollJoysticks() {
    if (joysticks.isOpen && joystickDriver.poll)
        for (int j = 0; j < joysticks.count; ++j) joystickDriver.poll(j, joysticks.states[j]);
    if (!joystickDriver.refresh || ++refreshCountdown < kRefreshPolls) return;
    refreshCountdown = 0;
    int count = joystickDriver.refresh(kMaxJoysticks);
    if (count > kMaxJoysticks) count = kMaxJoysticks;
    if (count <= joysticks.count) return;
    for (int j = joysticks.count; j < count; ++j) joysticks.states[j] = JoystickState{};
    joysticks.count = count;
    joysticks.isOpen = true;
}

bool joystickInputDown(int joystick, int code) {
    if (!joysticks.isOpen || joystick < 0 || joystick >= joysticks.count) return false;
    const JoystickState& s = joysticks.states[joystick];
    if (code >= 1 && code <= 12) {
        const int32_t value = s.axes[(code - 1) / 2];
        return (code & 1) ? value > 0 : value < 0;
    }
    if (code >= 13 && code <= 44) return (s.buttons[code - 13] & 0x80) != 0;
    return false;
}

}  // namespace kaplor
