#include "platform/audio_sdl.h"

#include <SDL.h>

namespace kaplor {

static SDL_AudioDeviceID openDevice = 0;

static void SDLCALL playCallback(void* userdata, Uint8* stream, int len) {
    static_cast<LoopingBuffer*>(userdata)->play(stream, len > 0 ? static_cast<size_t>(len) : 0);
}

static bool sdlOpen(LoopingBuffer& buffer, int32_t rate) {
    if (openDevice) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    // About 12 ms per device period, well below the 5 ms feed's three queued chunks.
    want.samples = rate >= 44100 ? 512 : 256;
    want.callback = playCallback;
    want.userdata = &buffer;
    // No allowed changes: SDL converts to whatever the hardware wants, so the buffer is always
    // consumed at our rate and format.
    openDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!openDevice) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(openDevice, 0);
    return true;
}

static void sdlClose() {
    if (!openDevice) return;
    SDL_CloseAudioDevice(openDevice);  // returns after the last callback has finished
    openDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const AudioDevice* sdlAudioDevice() {
    static const AudioDevice device = {sdlOpen, sdlClose};
    return &device;
}

}  // namespace kaplor
