// The pad, turbo and hot-key assignments as the configuration file keeps them, turned into the
// map the input polling uses.
#pragma once

#include "input/pads.h"

namespace kaplor {

struct Configuration;

// Sections KeyBoard1-4 ("A".."Right", "AutoA", "AutoB", their speeds), KeyBoardEx, JoyStick1-4
// and JoyStickEx.
InputMap inputMapFromConfiguration(const Configuration& cfg);
// The reverse: the map's keys, joysticks and turbo speeds into those sections of `cfg`.
void storeInputMap(const InputMap& map, Configuration& cfg);

}  // namespace kaplor
