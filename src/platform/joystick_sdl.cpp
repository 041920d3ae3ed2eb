#include "platform/joystick_sdl.h"

#include <SDL.h>

#include <cstring>

namespace kaplor {

namespace {

struct OpenedJoystick {
    SDL_Joystick* handle = nullptr;
    SDL_JoystickGUID guid{};
};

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
    if (slot.handle) {
        SDL_JoystickClose(slot.handle);
        slot.handle = nullptr;
    }
    const int devices = SDL_NumJoysticks();
    for (int i = 0; i < devices; ++i) {
        if (!sameGuid(SDL_JoystickGetDeviceGUID(i), slot.guid)) continue;
        if (instanceOpened(SDL_JoystickGetDeviceInstanceID(i))) continue;
        slot.handle = SDL_JoystickOpen(i);
        return;
    }
}

void closeAll() {
    for (int j = 0; j < openedCount; ++j) {
        if (opened[j].handle) SDL_JoystickClose(opened[j].handle);
        opened[j] = OpenedJoystick{};
    }
    openedCount = 0;
    if (subsystemUp) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        subsystemUp = false;
    }
}

int openAll(int maxCount) {
    closeAll();
    // Read the devices whether or not the program's window has the focus, as a background
    // reader would.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
    subsystemUp = true;
    // Polled, not evented: the emulation thread updates the devices itself once per frame.
    SDL_JoystickEventState(SDL_IGNORE);
    int devices = SDL_NumJoysticks();
    if (devices > maxCount) devices = maxCount;
    if (devices > kMaxJoysticks) devices = kMaxJoysticks;
    for (int i = 0; i < devices; ++i) {
        SDL_Joystick* handle = SDL_JoystickOpen(i);
        if (!handle) {
            // One device that cannot be opened closes the whole set, as any failure does.
            closeAll();
            return 0;
        }
        opened[openedCount].handle = handle;
        opened[openedCount].guid = SDL_JoystickGetGUID(handle);
        ++openedCount;
    }
    if (openedCount == 0) closeAll();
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

JoystickDriver sdlJoystickDriver() { return JoystickDriver{openAll, closeAll, pollOne}; }

}  // namespace kaplor
