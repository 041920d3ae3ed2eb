// The libretro application interface, version 1: the plain C ABI between a front end and a core,
// written down from its public description (only the parts this core uses or offers). Values and
// layouts must match the ABI exactly: front ends built years apart load the same core.
#pragma once

#include <cstddef>
#include <cstdint>

#define KAPLOR_RETRO_EXPORT extern "C" __attribute__((visibility("default")))

namespace retro {

constexpr unsigned kApiVersion = 1;

// Input devices and the joypad's button numbers.
constexpr unsigned kDeviceNone = 0;
constexpr unsigned kDeviceJoypad = 1;
constexpr unsigned kDeviceIdJoypadB = 0;
constexpr unsigned kDeviceIdJoypadY = 1;
constexpr unsigned kDeviceIdJoypadSelect = 2;
constexpr unsigned kDeviceIdJoypadStart = 3;
constexpr unsigned kDeviceIdJoypadUp = 4;
constexpr unsigned kDeviceIdJoypadDown = 5;
constexpr unsigned kDeviceIdJoypadLeft = 6;
constexpr unsigned kDeviceIdJoypadRight = 7;
constexpr unsigned kDeviceIdJoypadA = 8;
constexpr unsigned kDeviceIdJoypadX = 9;
constexpr unsigned kDeviceIdJoypadL = 10;
constexpr unsigned kDeviceIdJoypadR = 11;
constexpr unsigned kDeviceIdJoypadL2 = 12;
constexpr unsigned kDeviceIdJoypadR2 = 13;
constexpr unsigned kDeviceIdJoypadL3 = 14;
constexpr unsigned kDeviceIdJoypadR3 = 15;
constexpr unsigned kDeviceIdJoypadMask = 256;  // all buttons as one bit mask (input bitmasks)

constexpr unsigned kRegionNtsc = 0;

constexpr unsigned kMemorySaveRam = 0;
constexpr unsigned kMemorySystemRam = 2;

// Environment commands.
constexpr unsigned kEnvironmentExperimental = 0x10000;
constexpr unsigned kEnvSetMessage = 6;                  // const Message*
constexpr unsigned kEnvSetPerformanceLevel = 8;         // const unsigned*
constexpr unsigned kEnvGetSystemDirectory = 9;          // const char**
constexpr unsigned kEnvSetPixelFormat = 10;             // const PixelFormat*
constexpr unsigned kEnvSetInputDescriptors = 11;        // const InputDescriptor* (zero-terminated)
constexpr unsigned kEnvSetDiskControlInterface = 13;    // const DiskControlCallback*
constexpr unsigned kEnvGetVariable = 15;                // Variable*
constexpr unsigned kEnvSetVariables = 16;               // const Variable* (zero-terminated)
constexpr unsigned kEnvGetVariableUpdate = 17;          // bool*
constexpr unsigned kEnvGetLogInterface = 27;            // LogCallback*
constexpr unsigned kEnvSetSystemAvInfo = 32;            // const SystemAvInfo*
constexpr unsigned kEnvSetControllerInfo = 35;          // const ControllerInfo* (zero-terminated)
constexpr unsigned kEnvSetMemoryMaps = 36 | kEnvironmentExperimental;  // const MemoryMap*
constexpr unsigned kEnvSetGeometry = 37;                // const GameGeometry*
constexpr unsigned kEnvGetInputBitmasks = 51 | kEnvironmentExperimental;  // bool*
constexpr unsigned kEnvSetSerializationQuirks = 44;    // uint64_t*

// Serialization quirks.
constexpr uint64_t kSerializationQuirkIncomplete = 1u << 0;

enum PixelFormat : int { kPixel0rgb1555 = 0, kPixelXrgb8888 = 1, kPixelRgb565 = 2 };

enum LogLevel : int { kLogDebug = 0, kLogInfo = 1, kLogWarn = 2, kLogError = 3 };

// Memory descriptor flags.
constexpr uint64_t kMemDescConst = 1u << 0;
constexpr uint64_t kMemDescSystemRam = 1u << 2;
constexpr uint64_t kMemDescSaveRam = 1u << 3;

extern "C" {

using EnvironmentFn = bool (*)(unsigned cmd, void* data);
using VideoRefreshFn = void (*)(const void* data, unsigned width, unsigned height, size_t pitch);
using AudioSampleFn = void (*)(int16_t left, int16_t right);
using AudioSampleBatchFn = size_t (*)(const int16_t* data, size_t frames);
using InputPollFn = void (*)();
using InputStateFn = int16_t (*)(unsigned port, unsigned device, unsigned index, unsigned id);
using LogPrintfFn = void (*)(int level, const char* fmt, ...);

struct Message {
    const char* msg;
    unsigned frames;
};

struct LogCallback {
    LogPrintfFn log;
};

struct SystemInfo {
    const char* library_name;
    const char* library_version;
    const char* valid_extensions;
    bool need_fullpath;
    bool block_extract;
};

struct GameGeometry {
    unsigned base_width;
    unsigned base_height;
    unsigned max_width;
    unsigned max_height;
    float aspect_ratio;
};

struct SystemTiming {
    double fps;
    double sample_rate;
};

struct SystemAvInfo {
    GameGeometry geometry;
    SystemTiming timing;
};

struct GameInfo {
    const char* path;
    const void* data;
    size_t size;
    const char* meta;
};

struct Variable {
    const char* key;
    const char* value;
};

struct InputDescriptor {
    unsigned port;
    unsigned device;
    unsigned index;
    unsigned id;
    const char* description;
};

struct ControllerDescription {
    const char* desc;
    unsigned id;
};

struct ControllerInfo {
    const ControllerDescription* types;
    unsigned num_types;
};

struct DiskControlCallback {
    bool (*set_eject_state)(bool ejected);
    bool (*get_eject_state)();
    unsigned (*get_image_index)();
    bool (*set_image_index)(unsigned index);
    unsigned (*get_num_images)();
    bool (*replace_image_index)(unsigned index, const GameInfo* info);
    bool (*add_image_index)();
};

struct MemoryDescriptor {
    uint64_t flags;
    void* ptr;
    size_t offset;
    size_t start;
    size_t select;
    size_t disconnect;
    size_t len;
    const char* addrspace;
};

struct MemoryMap {
    const MemoryDescriptor* descriptors;
    unsigned num_descriptors;
};

}  // extern "C"

}  // namespace retro
