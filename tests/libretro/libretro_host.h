// A minimal libretro front end for the tests: it loads the built core with dlopen, answers its
// environment calls, keeps the last picture and every audio sample, and feeds it pad buttons.
#pragma once

#include <dlfcn.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "libretro/libretro_api.h"

namespace kaplor::test {

// Each instantiation has callbacks of its own, so two hosts (two copies of the core, as a front
// end's second instance for run-ahead) can run side by side.
template <int kInstance>
class BasicLibretroHost {
public:
    // Core functions, looked up by name.
    unsigned (*api_version)() = nullptr;
    void (*set_environment)(retro::EnvironmentFn) = nullptr;
    void (*set_video_refresh)(retro::VideoRefreshFn) = nullptr;
    void (*set_audio_sample)(retro::AudioSampleFn) = nullptr;
    void (*set_audio_sample_batch)(retro::AudioSampleBatchFn) = nullptr;
    void (*set_input_poll)(retro::InputPollFn) = nullptr;
    void (*set_input_state)(retro::InputStateFn) = nullptr;
    void (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*get_system_info)(retro::SystemInfo*) = nullptr;
    void (*get_system_av_info)(retro::SystemAvInfo*) = nullptr;
    bool (*load_game)(const retro::GameInfo*) = nullptr;
    void (*unload_game)() = nullptr;
    void (*run)() = nullptr;
    void (*reset)() = nullptr;
    size_t (*serialize_size)() = nullptr;
    bool (*serialize)(void*, size_t) = nullptr;
    bool (*unserialize)(const void*, size_t) = nullptr;
    void (*cheat_reset)() = nullptr;
    void (*cheat_set)(unsigned, bool, const char*) = nullptr;
    void* (*get_memory_data)(unsigned) = nullptr;
    size_t (*get_memory_size)(unsigned) = nullptr;

    // What the front end offers and what it saw.
    std::map<std::string, std::string> options;  // values handed out for GET_VARIABLE
    bool optionsChanged = false;
    std::string systemDir;
    std::vector<std::string> declaredVariables;
    std::vector<std::string> logs;
    std::vector<std::string> messages;
    std::vector<retro::MemoryDescriptor> memoryMap;
    retro::DiskControlCallback disk{};
    bool diskInterface = false;
    int pixelFormat = -1;
    std::vector<uint32_t> picture;  // the last frame, width x height, XRGB
    unsigned width = 0, height = 0;
    std::vector<int16_t> audio;  // every stereo sample pair since clearAudio
    uint16_t buttons[4] = {};    // RetroPad bits per port
    bool offerBitmasks = true;
    bool keepPictures = true;  // false: only the picture's size is kept (benchmarks)
    std::vector<retro::InputDescriptor> inputDescriptors;

    explicit BasicLibretroHost(const std::string& corePath = KAPLOR_LIBRETRO_PATH) {
        current = this;
        handle_ = dlopen(corePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            error_ = dlerror();
            return;
        }
        bool all = true;
        auto find = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle_, name));
            if (!fn) all = false;
        };
        find(api_version, "retro_api_version");
        find(set_environment, "retro_set_environment");
        find(set_video_refresh, "retro_set_video_refresh");
        find(set_audio_sample, "retro_set_audio_sample");
        find(set_audio_sample_batch, "retro_set_audio_sample_batch");
        find(set_input_poll, "retro_set_input_poll");
        find(set_input_state, "retro_set_input_state");
        find(init, "retro_init");
        find(deinit, "retro_deinit");
        find(get_system_info, "retro_get_system_info");
        find(get_system_av_info, "retro_get_system_av_info");
        find(load_game, "retro_load_game");
        find(unload_game, "retro_unload_game");
        find(run, "retro_run");
        find(reset, "retro_reset");
        find(serialize_size, "retro_serialize_size");
        find(serialize, "retro_serialize");
        find(unserialize, "retro_unserialize");
        find(cheat_reset, "retro_cheat_reset");
        find(cheat_set, "retro_cheat_set");
        find(get_memory_data, "retro_get_memory_data");
        find(get_memory_size, "retro_get_memory_size");
        if (!all) {
            error_ = "a retro_ function is missing";
            return;
        }
        set_environment(&environment);
        set_video_refresh(&video);
        set_audio_sample(&sample);
        set_audio_sample_batch(&batch);
        set_input_poll(&poll);
        set_input_state(&inputState);
        init();
        ready_ = true;
    }

    ~BasicLibretroHost() {
        if (ready_) {
            unload_game();
            deinit();
        }
        if (handle_) dlclose(handle_);
        current = nullptr;
    }

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }

    bool load(const std::string& path) {
        retro::GameInfo info{path.c_str(), nullptr, 0, nullptr};
        return load_game(&info);
    }
    void runFrames(int n) {
        for (int i = 0; i < n; ++i) run();
    }
    std::vector<uint8_t> saveState() {
        std::vector<uint8_t> bytes(serialize_size());
        if (bytes.empty() || !serialize(bytes.data(), bytes.size())) bytes.clear();
        return bytes;
    }
    uint8_t* memory(unsigned id) { return static_cast<uint8_t*>(get_memory_data(id)); }
    bool logged(const std::string& text) const {
        for (const std::string& line : logs)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    static inline BasicLibretroHost* current = nullptr;
    void* handle_ = nullptr;
    bool ready_ = false;
    std::string error_;

    static bool environment(unsigned cmd, void* data) {
        BasicLibretroHost& h = *current;
        switch (cmd) {
        case retro::kEnvSetVariables:
            for (auto* v = static_cast<const retro::Variable*>(data); v->key; ++v) h.declaredVariables.push_back(v->key);
            return true;
        case retro::kEnvGetVariable: {
            auto* v = static_cast<retro::Variable*>(data);
            const auto found = h.options.find(v->key);
            v->value = found == h.options.end() ? nullptr : found->second.c_str();
            return found != h.options.end();
        }
        case retro::kEnvGetVariableUpdate:
            *static_cast<bool*>(data) = h.optionsChanged;
            h.optionsChanged = false;
            return true;
        case retro::kEnvGetLogInterface:
            static_cast<retro::LogCallback*>(data)->log = &log;
            return true;
        case retro::kEnvSetMessage:
            h.messages.push_back(static_cast<const retro::Message*>(data)->msg);
            return true;
        case retro::kEnvGetSystemDirectory:
            *static_cast<const char**>(data) = h.systemDir.empty() ? nullptr : h.systemDir.c_str();
            return true;
        case retro::kEnvSetPixelFormat:
            h.pixelFormat = *static_cast<const int*>(data);
            return h.pixelFormat == retro::kPixelXrgb8888;
        case retro::kEnvSetMemoryMaps: {
            const auto* map = static_cast<const retro::MemoryMap*>(data);
            h.memoryMap.assign(map->descriptors, map->descriptors + map->num_descriptors);
            return true;
        }
        case retro::kEnvSetDiskControlInterface:
            h.disk = *static_cast<const retro::DiskControlCallback*>(data);
            h.diskInterface = true;
            return true;
        case retro::kEnvGetInputBitmasks:
            return h.offerBitmasks;
        case retro::kEnvSetInputDescriptors:
            h.inputDescriptors.clear();
            for (auto* d = static_cast<const retro::InputDescriptor*>(data); d->description; ++d)
                h.inputDescriptors.push_back(*d);
            return true;
        case retro::kEnvSetControllerInfo:
        case retro::kEnvSetGeometry:
        case retro::kEnvSetSystemAvInfo:
            return true;
        default:
            return false;
        }
    }
    static void log(int, const char* format, ...) {
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        current->logs.push_back(text);
    }
    static void video(const void* data, unsigned w, unsigned h, size_t pitch) {
        BasicLibretroHost& host = *current;
        if (!data) return;  // a duplicated frame
        host.width = w;
        host.height = h;
        if (!host.keepPictures) return;
        host.picture.resize(static_cast<size_t>(w) * h);
        for (unsigned y = 0; y < h; ++y)
            std::memcpy(&host.picture[y * w], static_cast<const uint8_t*>(data) + y * pitch, w * sizeof(uint32_t));
    }
    static void sample(int16_t left, int16_t right) {
        current->audio.push_back(left);
        current->audio.push_back(right);
    }
    static size_t batch(const int16_t* data, size_t frames) {
        current->audio.insert(current->audio.end(), data, data + 2 * frames);
        return frames;
    }
    static void poll() {}
    static int16_t inputState(unsigned port, unsigned device, unsigned, unsigned id) {
        if (port >= 4 || device != retro::kDeviceJoypad) return 0;
        if (id == retro::kDeviceIdJoypadMask) return static_cast<int16_t>(current->buttons[port]);
        return id < 16 ? (current->buttons[port] >> id) & 1 : 0;
    }
};

using LibretroHost = BasicLibretroHost<0>;

}  // namespace kaplor::test
