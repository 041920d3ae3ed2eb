#include "input/input_settings.h"

#include "settings/config.h"

namespace kaplor {

static_assert(kConfigPadKeys == kPadButtons + 2, "eight pad buttons, then AutoA and AutoB");
static_assert(kConfigFunctionKeys == kHotKeySlots);

InputMap inputMapFromConfiguration(const Configuration& cfg) {
    InputMap map = defaultInputMap();
    for (int p = 0; p < kPadCount; ++p) {
        const PadKeys& keys = cfg.keyboard[p];
        const PadJoystick& joy = cfg.joystick[p];
        for (int b = 0; b < kPadButtons; ++b) {
            map.padKeys[p][b] = keys.key[b];
            map.padJoyCodes[p][b] = joy.control[b];
            map.padJoysticks[p][b] = joy.device[b];
        }
        for (int t = 0; t < 2; ++t) {
            const int k = 2 * p + t;  // pad 1 A, pad 1 B, pad 2 A, ...
            map.turboKeys[k] = keys.key[kPadButtons + t];
            map.turboJoyCodes[k] = joy.control[kPadButtons + t];
            map.turboJoysticks[k] = joy.device[kPadButtons + t];
            map.turboSpeeds[k] = t == 0 ? keys.autoASpeed : keys.autoBSpeed;
        }
    }
    for (int h = 0; h < kHotKeySlots; ++h) {
        map.hotKeys[h] = cfg.functionKey[h];
        map.hotJoyCodes[h] = cfg.functionJoy[h];
        map.hotJoysticks[h] = cfg.functionJoyDevice[h];
    }
    return map;
}

void storeInputMap(const InputMap& map, Configuration& cfg) {
    for (int p = 0; p < kPadCount; ++p) {
        PadKeys& keys = cfg.keyboard[p];
        PadJoystick& joy = cfg.joystick[p];
        for (int b = 0; b < kPadButtons; ++b) {
            keys.key[b] = map.padKeys[p][b];
            joy.control[b] = map.padJoyCodes[p][b];
            joy.device[b] = map.padJoysticks[p][b];
        }
        for (int t = 0; t < 2; ++t) {
            const int k = 2 * p + t;
            keys.key[kPadButtons + t] = map.turboKeys[k];
            joy.control[kPadButtons + t] = map.turboJoyCodes[k];
            joy.device[kPadButtons + t] = map.turboJoysticks[k];
            (t == 0 ? keys.autoASpeed : keys.autoBSpeed) = map.turboSpeeds[k];
        }
    }
    for (int h = 0; h < kHotKeySlots; ++h) {
        cfg.functionKey[h] = map.hotKeys[h];
        cfg.functionJoy[h] = map.hotJoyCodes[h];
        cfg.functionJoyDevice[h] = map.hotJoysticks[h];
    }
}

}  // namespace kaplor
