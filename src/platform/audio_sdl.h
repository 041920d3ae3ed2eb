// The SDL2 audio device for the sound stream: an SDL audio callback plays the looping buffer and
// reports its play position. Install it once at start-up with setAudioDevice(sdlAudioDevice()).
#pragma once

#include "sound/sound_stream.h"

namespace kaplor {

const AudioDevice* sdlAudioDevice();

}  // namespace kaplor
