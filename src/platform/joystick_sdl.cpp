#include "platform/joystick_sdl.h"

#include <SDL.h>

#include <cstring>
#include <iterator>
#include <string>

namespace kaplor {

namespace {

struct OpenedJoystick {
    SDL_Joystick* handle = nullptr;
    // The same device seen through SDL's game-controller layer (standard button names), when SDL
    // knows its layout; the inputs are still read from the joystick, by number.
    SDL_GameController* controller = nullptr;
    SDL_JoystickGUID guid{};
};

std::string mappingFile;

// Opens device `index` into `slot`, as a game controller too when SDL knows it as one.
bool openInto(OpenedJoystick& slot, int index) {
    if (SDL_IsGameController(index)) {
        slot.controller = SDL_GameControllerOpen(index);
        slot.handle = slot.controller ? SDL_GameControllerGetJoystick(slot.controller) : nullptr;
    }
    if (!slot.handle) slot.handle = SDL_JoystickOpen(index);
    if (!slot.handle) return false;
    slot.guid = SDL_JoystickGetGUID(slot.handle);
    return true;
}

void closeSlot(OpenedJoystick& slot) {
    if (slot.controller)
        SDL_GameControllerClose(slot.controller);  // closes its joystick too
    else if (slot.handle)
        SDL_JoystickClose(slot.handle);
    slot.controller = nullptr;
    slot.handle = nullptr;
}

OpenedJoystick opened[kMaxJoysticks];
int openedCount = 0;
bool subsystemUp = false;

constexpr int kAxes = 6;
constexpr int kSliders = 2;
constexpr int kHats = 4;
constexpr int kButtons = 32;
constexpr uint32_t kPovCentred = 0xFFFFFFFF;

// A hat's direction bits as a point-of-view value: hundredths of a degree clockwise from up.
uint32_t hatToPov(Uint8 hat) {
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPovCentred;
    }
}

bool sameGuid(const SDL_JoystickGUID& a, const SDL_JoystickGUID& b) { return std::memcmp(a.data, b.data, sizeof a.data) == 0; }

bool instanceOpened(SDL_JoystickID id) {
    for (int j = 0; j < openedCount; ++j)
        if (opened[j].handle && SDL_JoystickInstanceID(opened[j].handle) == id) return true;
    return false;
}

// A device that went away: release it, and take the first attached device of the same kind that
// no other slot holds, so the assignments of this slot keep working when it is plugged back in.
void reacquire(OpenedJoystick& slot) {
    if (slot.handle) closeSlot(slot);
    const int devices = SDL_NumJoysticks();
    for (int i = 0; i < devices; ++i) {
        if (!sameGuid(SDL_JoystickGetDeviceGUID(i), slot.guid)) continue;
        if (instanceOpened(SDL_JoystickGetDeviceInstanceID(i))) continue;
        const SDL_JoystickGUID kind = slot.guid;
        openInto(slot, i);
        slot.guid = kind;
        return;
    }
}

// Whether a slot waits for a device of this kind to come back (reacquire takes it then).
bool slotWaitsFor(const SDL_JoystickGUID& guid) {
    for (int j = 0; j < openedCount; ++j)
        if (!opened[j].handle && sameGuid(opened[j].guid, guid)) return true;
    return false;
}

void closeAll() {
    for (int j = 0; j < openedCount; ++j) {
        closeSlot(opened[j]);
        opened[j] = OpenedJoystick{};
    }
    openedCount = 0;
    if (subsystemUp) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        subsystemUp = false;
    }
}

int openAll(int maxCount) {
    closeAll();
    // Read the devices whether or not the program's window has the focus, as a background
    // reader would.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return 0;
    subsystemUp = true;
    // SDL's own layouts, and the user's file of more when there is one.
    if (!mappingFile.empty()) SDL_GameControllerAddMappingsFromFile(mappingFile.c_str());
    // Polled, not evented: the emulation thread updates the devices itself once per frame.
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_GameControllerEventState(SDL_IGNORE);
    int devices = SDL_NumJoysticks();
    if (devices > maxCount) devices = maxCount;
    if (devices > kMaxJoysticks) devices = kMaxJoysticks;
    for (int i = 0; i < devices; ++i) {
        if (!openInto(opened[openedCount], i)) {
            // One device that cannot be opened closes the whole set, as any failure does.
            closeAll();
            return 0;
        }
        ++openedCount;
    }
    // Without a device the subsystem stays up, watching for one to be plugged in.
    return openedCount;
}

int refreshAll(int maxCount) {
    if (!subsystemUp) return openedCount;
    SDL_JoystickUpdate();
    const int devices = SDL_NumJoysticks();
    for (int i = 0; i < devices && openedCount < maxCount && openedCount < kMaxJoysticks; ++i) {
        if (instanceOpened(SDL_JoystickGetDeviceInstanceID(i))) continue;
        if (slotWaitsFor(SDL_JoystickGetDeviceGUID(i))) continue;
        if (openInto(opened[openedCount], i)) ++openedCount;
    }
    return openedCount;
}

void pollOne(int index, JoystickState& out) {
    if (index < 0 || index >= openedCount) return;
    // One device update per poll of the whole set; the set is polled from joystick 0 upwards.
    if (index == 0) SDL_JoystickUpdate();
    OpenedJoystick& slot = opened[index];
    if (!slot.handle || !SDL_JoystickGetAttached(slot.handle)) {
        std::memset(&out, 0, sizeof out);
        for (uint32_t& pov : out.pov) pov = kPovCentred;
        reacquire(slot);
        if (!slot.handle) return;
    }
    SDL_Joystick* js = slot.handle;
    const int axes = SDL_JoystickNumAxes(js);
    for (int a = 0; a < kAxes; ++a) out.axes[a] = a < axes ? scaleJoystickAxis(SDL_JoystickGetAxis(js, a)) : 0;
    for (int s = 0; s < kSliders; ++s)
        out.sliders[s] = kAxes + s < axes ? scaleJoystickSlider(SDL_JoystickGetAxis(js, kAxes + s)) : 0;
    const int hats = SDL_JoystickNumHats(js);
    for (int h = 0; h < kHats; ++h) out.pov[h] = h < hats ? hatToPov(SDL_JoystickGetHat(js, h)) : kPovCentred;
    const int buttons = SDL_JoystickNumButtons(js);
    for (int b = 0; b < kButtons; ++b) out.buttons[b] = (b < buttons && SDL_JoystickGetButton(js, b)) ? 0x80 : 0;
}

}  // namespace

int32_t scaleJoystickAxis(int32_t raw) {
    const int32_t full = raw >= 0 ? 32767 : 32768;
    int32_t magnitude = raw >= 0 ? raw : -raw;
    if (magnitude > full) magnitude = full;
    const int32_t deadZone = full / 2;
    if (magnitude <= deadZone) return 0;
    // Rounded up, so that every position outside the dead zone reads as pressed.
    const int32_t span = full - deadZone;
    const int32_t value = ((magnitude - deadZone) * 1000 + span - 1) / span;
    return raw >= 0 ? value : -value;
}

int32_t scaleJoystickSlider(int32_t raw) {
    int32_t value = raw * 1000 / 32767;
    if (value > 1000) value = 1000;
    if (value < -1000) value = -1000;
    return value;
}

int sdlJoysticksAttached() {
    int n = 0;
    for (int j = 0; j < openedCount; ++j)
        if (opened[j].handle && SDL_JoystickGetAttached(opened[j].handle)) ++n;
    return n;
}

void prepareSdl() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

JoystickDriver sdlJoystickDriver() { return JoystickDriver{openAll, closeAll, pollOne, refreshAll}; }

void sdlSetControllerMappingFile(const std::string& path) { mappingFile = path; }

namespace {

// Our names for SDL's standard controller buttons, by SDL_GameControllerButton.
const char* const kButtonNames[] = {"A",  "B",  "X",         "Y",          "Back",      "Guide",      "Start",
                                    "L3", "R3", "LB",        "RB",         "D-pad up",  "D-pad down", "D-pad left",
                                    "D-pad right", "Misc",  "Paddle 1", "Paddle 2", "Paddle 3", "Paddle 4",
                                    "Touchpad"};
// And for its axes (SDL_GameControllerAxis), each with its + and - direction.
const char* const kAxisNames[][2] = {{"Left stick right", "Left stick left"}, {"Left stick down", "Left stick up"},
                                     {"Right stick right", "Right stick left"}, {"Right stick down", "Right stick up"},
                                     {"LT", "LT-"},                             {"RT", "RT-"}};

}  // namespace

std::string sdlJoystickInputName(int joystick, int code) {
    if (joystick < 0 || joystick >= openedCount || !opened[joystick].controller) return "";
    SDL_GameController* gc = opened[joystick].controller;
    if (code >= 13 && code <= 44) {
        const int button = code - 13;
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < static_cast<int>(std::size(kButtonNames)); ++b) {
            const SDL_GameControllerButtonBind bind =
                SDL_GameControllerGetBindForButton(gc, static_cast<SDL_GameControllerButton>(b));
            if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON && bind.value.button == button) return kButtonNames[b];
        }
    } else if (code >= 1 && code <= 12) {
        const int axis = (code - 1) / 2;
        const bool plus = (code & 1) != 0;
        for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX && a < static_cast<int>(std::size(kAxisNames)); ++a) {
            const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(gc, static_cast<SDL_GameControllerAxis>(a));
            if (bind.bindType == SDL_CONTROLLER_BINDTYPE_AXIS && bind.value.axis == axis) return kAxisNames[a][plus ? 0 : 1];
        }
    }
    return "";
}

bool sdlControllerDefaults(ControllerDefaults& out) {
    for (int j = 0; j < openedCount; ++j) {
        SDL_GameController* gc = opened[j].controller;
        if (!gc) continue;
        auto buttonCode = [gc](SDL_GameControllerButton b) {
            const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(gc, b);
            return bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON && bind.value.button < 32 ? 13 + bind.value.button : 0;
        };
        auto axisCode = [gc](SDL_GameControllerAxis a, bool plus) {
            const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(gc, a);
            return bind.bindType == SDL_CONTROLLER_BINDTYPE_AXIS && bind.value.axis < 6 ? 1 + 2 * bind.value.axis + (plus ? 0 : 1)
                                                                                      : 0;
        };
        out.joystick = j;
        // A and B where the console's pad has them (A right of B): the east and south buttons;
        // turbo on the west and north ones; the directions on the left stick.
        out.codes[kButtonA] = buttonCode(SDL_CONTROLLER_BUTTON_B);
        out.codes[kButtonB] = buttonCode(SDL_CONTROLLER_BUTTON_A);
        out.codes[kButtonSelect] = buttonCode(SDL_CONTROLLER_BUTTON_BACK);
        out.codes[kButtonStart] = buttonCode(SDL_CONTROLLER_BUTTON_START);
        out.codes[kButtonUp] = axisCode(SDL_CONTROLLER_AXIS_LEFTY, false);
        out.codes[kButtonDown] = axisCode(SDL_CONTROLLER_AXIS_LEFTY, true);
        out.codes[kButtonLeft] = axisCode(SDL_CONTROLLER_AXIS_LEFTX, false);
        out.codes[kButtonRight] = axisCode(SDL_CONTROLLER_AXIS_LEFTX, true);
        out.turboA = buttonCode(SDL_CONTROLLER_BUTTON_Y);
        out.turboB = buttonCode(SDL_CONTROLLER_BUTTON_X);
        return true;
    }
    return false;
}

}  // namespace kaplor
