// The joystick set on SDL2: the device side of the input polling's JoystickDriver. Opens every
// attached joystick, reads six axes (scaled to -1000..1000 with a dead zone of half the travel),
// two sliders, four hats and 32 buttons per poll, and reacquires a device that was unplugged
// when it (or one like it) comes back.
#pragma once

#include <cstdint>
#include <string>

#include "input/pads.h"

namespace kaplor {

// Settings every SDL subsystem of the program must see before it starts: SDL leaves SIGINT and
// SIGTERM to the program (which ends on them as any program does).
void prepareSdl();
// The driver to install as `joystickDriver`.
JoystickDriver sdlJoystickDriver();
// An SDL axis value (-32768..32767) as the polling sees it: 0 inside the dead zone (half the
// travel either side of the centre), then rising linearly to +-1000 at the ends.
int32_t scaleJoystickAxis(int32_t raw);
// A slider: the whole travel mapped to -1000..1000, no dead zone.
int32_t scaleJoystickSlider(int32_t raw);
// How many opened joysticks are attached at the moment (the rest wait to be reacquired).
int sdlJoysticksAttached();

// A file of more controller layouts (SDL's gamecontrollerdb.txt format) read at every opening of
// the set; SDL's own built-in layouts are always there.
void sdlSetControllerMappingFile(const std::string& path);
// The standard name of joystick input `code` (1-12 axis directions, 13-44 buttons) when the
// opened joystick `joystick` is a game controller SDL knows: "A", "Start", "Left stick up"; ""
// otherwise.
std::string sdlJoystickInputName(int joystick, int code);
// A first start's pad 1 on the first open game controller: the joystick number and the input
// code of each pad button (A, B, Select, Start, Up, Down, Left, Right) and of the two turbo
// buttons. False when no game controller is open.
struct ControllerDefaults {
    int joystick = 0;
    int codes[kPadButtons] = {};
    int turboA = 0;
    int turboB = 0;
};
bool sdlControllerDefaults(ControllerDefaults& out);

}  // namespace kaplor
