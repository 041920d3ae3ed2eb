// The pads: once per frame the keyboard and the joysticks are sampled into the state of four
// pads, two turbo buttons per pad and seventeen hot keys; the game then reads the pads through
// $4016 and $4017 as serial shift registers.
//
// Sources: the keyboard is a 256-entry key-down snapshot in Windows virtual-key codes (high bit =
// down), handed to each poll by its caller (the runner asks its front end). Joysticks come from a `JoystickDriver` (the SDL layer fills it) that opens
// devices and fills one JoystickState per device.
#pragma once

#include <cstdint>

#include "core/pad_port.h"

namespace kaplor {

constexpr int kTurboButtons = 8;     // pad 1 A, pad 1 B, pad 2 A, ... pad 4 B
constexpr int kHotKeySlots = 20;     // settings Function0-Function19; 17-19 raise nothing
constexpr int kHotKeyFunctions = 17;
constexpr int kMaxJoysticks = 16;

// Hot-key function indices (the setting numbers of Function0-Function16).
enum HotKey : int {
    kHotSaveState = 0,
    kHotLoadState = 1,
    kHotReset = 2,
    kHotSlotUp = 3,
    kHotSlotDown = 4,
    kHotCheatEditor = 5,
    kHotCheatSwitch = 6,
    kHotScreenshot = 7,
    kHotBarcode = 8,
    kHotScreenMode = 9,
    kHotRomInfo = 10,
    kHotFrameSkipUp = 11,
    kHotFrameSkipDown = 12,
    kHotDiskNext = 13,
    kHotDiskPrevious = 14,
    kHotDiskInsert = 15,
    kHotShowFps = 16,
};
// The action code each hot key hands to the emulation thread (runner/actions.h has the bits).
extern const int32_t hotKeyActionCodes[kHotKeyFunctions];

// Which key and joystick input drives each pad button, turbo button and hot key (the settings).
// Key code 0 and joystick code 0 mean none. Joystick input codes: 1-12 axis directions (1 X+,
// 2 X-, 3 Y+, 4 Y-, 5 Z+, 6 Z-, 7 X rotation+, 8 X rotation-, 9 Y rotation+, 10 Y rotation-,
// 11 Z rotation+, 12 Z rotation-), 13-44 buttons 0-31; joystick numbers count from 0.
struct InputMap {
    uint8_t padKeys[kPadCount][kPadButtons];
    int32_t padJoysticks[kPadCount][kPadButtons];
    int32_t padJoyCodes[kPadCount][kPadButtons];
    uint8_t turboKeys[kTurboButtons];
    int32_t turboJoysticks[kTurboButtons];
    int32_t turboJoyCodes[kTurboButtons];
    int32_t turboSpeeds[kTurboButtons];  // 1 fastest .. 5 slowest
    uint8_t hotKeys[kHotKeySlots];
    int32_t hotJoysticks[kHotKeySlots];
    int32_t hotJoyCodes[kHotKeySlots];
    bool operator==(const InputMap&) const = default;
};
// The defaults of a first start: nothing assigned, turbo speed 1.
InputMap defaultInputMap();

// One joystick's state as a poll leaves it: six axes scaled to -1000..1000 with the dead zone
// already applied (0 inside it), two sliders, four point-of-view values, 32 buttons (bit 7 =
// down). 80 bytes, the layout of the standard joystick data format.
struct JoystickState {
    int32_t axes[6];  // X, Y, Z, X rotation, Y rotation, Z rotation
    int32_t sliders[2];
    uint32_t pov[4];
    uint8_t buttons[32];
};
static_assert(sizeof(JoystickState) == 80);

// The device side of the joystick set. Any entry may be null.
struct JoystickDriver {
    // Opens the attached joysticks (at most `maxCount`) and returns how many; 0 = none or failure.
    int (*open)(int maxCount);
    void (*close)();
    // Fills the state of joystick `index` (0 .. count-1); reacquires a lost device itself.
    void (*poll)(int index, JoystickState& out);
    // Opens devices attached since (at most `maxCount` in all) and returns the new count; the
    // devices already open keep their numbers.
    int (*refresh)(int maxCount);
};
extern JoystickDriver joystickDriver;

struct JoystickSet {
    int32_t count = 0;
    bool isOpen = false;
    JoystickState states[kMaxJoysticks] = {};
};
extern JoystickSet joysticks;

// Samples the enabled sources (once per frame, at the end of the picture) into the machine's
// pads (core/pad_port.h). Returns the action code of the hot key that fired, 0 when none did;
// when several fire together, the last in the examination order wins. The frame-skip hot keys
// move *frameSkipMode (0 automatic .. 10) when given.
// `keys` is the keyboard's key-down snapshot for this frame (read only while the keyboard is on).
int32_t pollInput(const uint8_t keys[256], int32_t* frameSkipMode = nullptr);
// Clears the pad button states, the turbo outputs and the hot-key edge latches (every machine
// reset).
void clearInputState();

void setInputMap(const InputMap& map);
const InputMap& currentInputMap();
void setInputSources(bool keyboardOn, bool joystickOn);

bool openJoysticks();
void closeJoysticks();
// Polls the open joysticks; about twice a second it also takes in joysticks plugged in since,
// with or without any open before (a set opened without devices waits for them).
void pollJoysticks();
// Whether input `code` of joystick `joystick` is down in the last poll; false for a joystick
// that is not open and for codes outside 1-44.
bool joystickInputDown(int joystick, int code);

}  // namespace kaplor
