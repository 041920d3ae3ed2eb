// The libretro core: the machine behind the runner, driven frame by frame by a libretro front end.
//
// One core instance per process (the machine's records are process-wide). Everything runs on the
// front end's thread: no thread of our own, no file written (battery RAM is the front end's to
// keep through the save-RAM memory), no output on stdout (messages go to the front end's log).
#include <gd.h>
#include <gdfonts.h>
#include <immintrin.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/rom_image.h"
#include "core/save_memory.h"
#include "disk/disk_sides.h"
#include "disk/disk_system.h"
#include "libretro/libretro_api.h"
#include "nsf/nsf_player.h"
#include "ppu/ppu.h"
#include "runner/image_probe.h"
#include "runner/runner.h"
#include "sound/sound.h"
#include "tools/barcode_signal.h"
#include "tools/game_codes.h"
#include "video/palette.h"

#ifndef KAPLOR_VERSION
#define KAPLOR_VERSION "0"
#endif

namespace kaplor {
namespace {

// The console's picture rate (NTSC): 39375000 / 11 / 4 / 29780.5 frames per second.
constexpr double kConsoleFps = 60.0988138974405;
constexpr int kWidth = 256;
constexpr int kHeight = 240;
constexpr int kCropLines = 8;

retro::EnvironmentFn environ_cb = nullptr;
retro::VideoRefreshFn video_cb = nullptr;
retro::AudioSampleBatchFn audio_batch_cb = nullptr;
retro::InputPollFn input_poll_cb = nullptr;
retro::InputStateFn input_state_cb = nullptr;
retro::LogPrintfFn log_cb = nullptr;

void logLine(int level, const std::string& text) {
    if (log_cb) log_cb(level, "[kaplor] %s\n", text.c_str());
}

void tellUser(const std::string& text, unsigned frames = 240) {
    retro::Message message{text.c_str(), frames};
    if (environ_cb) environ_cb(retro::kEnvSetMessage, &message);
}

// The runner's messages ("Reset", side changes, failures) go to the front end's log.
class CoreFrontEnd final : public FrontEnd {
public:
    void showMessage(const char* text) override { logLine(retro::kLogInfo, text); }
    void readKeyboard(uint8_t keys[256]) override { std::memset(keys, 0, 256); }
};

// --- options -------------------------------------------------------------------------------------

struct CoreOptions {
    int palette = kDefaultPaletteNumber;
    int engine = 0;       // 0 engine 1, 1 engine 2
    bool softFilter = true;
    int rate = 44100;
    bool spriteLimit = false;
    bool cropOverscan = true;
    bool pixelAspect87 = false;
    bool accurate = false;  // the cycle-exact machine instead of the classic one
    bool operator==(const CoreOptions&) const = default;
};

const retro::Variable kVariables[] = {
    {"kaplor_palette", "Palette; 7|8|9|2|3|4|5|6|10|11|0|1"},
    {"kaplor_sound_engine", "Sound engine; 1|2"},
    {"kaplor_soft_filter", "Soft sound filter; on|off"},
    {"kaplor_sample_rate", "Sample rate (at the next game start); 44100|22050"},
    {"kaplor_sprite_limit", "Eight sprites per line; off|on"},
    {"kaplor_crop_overscan", "Crop overscan (top and bottom 8 lines); on|off"},
    {"kaplor_aspect", "Aspect ratio; 4:3|8:7 pixels"},
    {"kaplor_machine", "Machine (at the next game start); classic|accurate"},
    {nullptr, nullptr},
};

const char* variable(const char* key) {
    retro::Variable v{key, nullptr};
    if (environ_cb && environ_cb(retro::kEnvGetVariable, &v) && v.value) return v.value;
    return nullptr;
}

CoreOptions readOptions() {
    CoreOptions o;
    if (const char* v = variable("kaplor_palette")) o.palette = validPaletteNumber(std::atoi(v));
    if (const char* v = variable("kaplor_sound_engine")) o.engine = std::strcmp(v, "2") == 0 ? 1 : 0;
    if (const char* v = variable("kaplor_soft_filter")) o.softFilter = std::strcmp(v, "off") != 0;
    if (const char* v = variable("kaplor_sample_rate")) o.rate = std::strcmp(v, "22050") == 0 ? 22050 : 44100;
    if (const char* v = variable("kaplor_sprite_limit")) o.spriteLimit = std::strcmp(v, "on") == 0;
    if (const char* v = variable("kaplor_crop_overscan")) o.cropOverscan = std::strcmp(v, "off") != 0;
    if (const char* v = variable("kaplor_aspect")) o.pixelAspect87 = std::strcmp(v, "8:7 pixels") == 0;
    if (const char* v = variable("kaplor_machine")) o.accurate = std::strcmp(v, "accurate") == 0;
    return o;
}

// --- the loaded game -----------------------------------------------------------------------------

struct Core {
    CoreFrontEnd front;
    Runner runner{front};
    CoreOptions options;
    int outputRate = 44100;  // the rate the loaded game's sound is rendered at
    bool loaded = false;
    bool tune = false;
    // The serialized size promised for the loaded game: a header, the largest snapshot the game
    // can produce, zero padding.
    size_t stateSize = 0;
    uint32_t video[kWidth * kHeight] = {};
    uint32_t lut[256] = {};
    uint32_t emphasisLut[8][256] = {};  // the same under each set of colour emphasis bits
    std::vector<int16_t> mono;
    std::vector<int16_t> stereo;
    std::vector<std::string> cheatEntries;  // by the front end's index
    uint64_t frame = 0;
    uint8_t previousTuneButtons = 0;
    uint32_t previousPort0 = 0;  // pad 1's RetroPad bits of the last frame (disk buttons)
    int drawnSong = -1;
    bool turboPhase = false;
};
std::unique_ptr<Core> core;

constexpr uint32_t kStateMagic = 0x43524C4B;  // "KLRC"
constexpr size_t kStateHeader = 8;            // magic, snapshot length

// The frame buffer holds colour numbers; the front end gets XRGB8888 through a table of every
// byte value (colour numbers repeat every 64), so the conversion needs no masking.
void installPalette() {
    installDirectPalette(core->options.palette, {0xFF0000, 0x00FF00, 0x0000FF, 32});
    for (int i = 0; i < 256; ++i) {
        core->lut[i] = DirectColour32[i & (kPaletteColours - 1)];
        for (int e = 0; e < 8; ++e) core->emphasisLut[e][i] = EmphasisColour32[e][i & (kPaletteColours - 1)];
    }
}

unsigned visibleLines() { return core->options.cropOverscan ? kHeight - 2 * kCropLines : kHeight; }

retro::GameGeometry geometry() {
    retro::GameGeometry g{};
    g.base_width = kWidth;
    g.base_height = core ? visibleLines() : kHeight;
    g.max_width = kWidth;
    g.max_height = kHeight;
    const bool pixel87 = core && core->options.pixelAspect87;
    g.aspect_ratio = pixel87 ? static_cast<float>(kWidth * 8.0 / 7.0 / g.base_height) : 4.0f / 3.0f;
    return g;
}

// Puts the options into effect; a changed sample rate waits for the next game start.
void applyOptions(const CoreOptions& o, bool atLoad) {
    const CoreOptions before = core->options;
    core->options = o;
    installPalette();
    ppuSetOptions(o.spriteLimit, !o.cropOverscan);
    if (core->loaded && !core->tune) soundSetEngine(o.engine, o.softFilter ? 0 : 1);
    if (!atLoad && (before.cropOverscan != o.cropOverscan || before.pixelAspect87 != o.pixelAspect87)) {
        const retro::GameGeometry g = geometry();
        environ_cb(retro::kEnvSetGeometry, const_cast<retro::GameGeometry*>(&g));
    }
}

// --- input ---------------------------------------------------------------------------------------

constexpr int kPorts = kPadCount;
bool bitmasks = false;

uint32_t portButtons(unsigned port) {
    if (!input_state_cb) return 0;
    if (bitmasks) return static_cast<uint16_t>(input_state_cb(port, retro::kDeviceJoypad, 0, retro::kDeviceIdJoypadMask));
    uint32_t mask = 0;
    for (unsigned id = 0; id <= retro::kDeviceIdJoypadR3; ++id)
        if (input_state_cb(port, retro::kDeviceJoypad, 0, id)) mask |= 1u << id;
    return mask;
}

// RetroPad to pad bits (A, B, Select, Start, Up, Down, Left, Right); X and Y are turbo A and B.
uint8_t padBits(uint32_t m, bool turboOn) {
    auto has = [m](unsigned id) { return (m >> id) & 1; };
    uint8_t bits = 0;
    if (has(retro::kDeviceIdJoypadA) || (turboOn && has(retro::kDeviceIdJoypadX))) bits |= 1 << kButtonA;
    if (has(retro::kDeviceIdJoypadB) || (turboOn && has(retro::kDeviceIdJoypadY))) bits |= 1 << kButtonB;
    if (has(retro::kDeviceIdJoypadSelect)) bits |= 1 << kButtonSelect;
    if (has(retro::kDeviceIdJoypadStart)) bits |= 1 << kButtonStart;
    if (has(retro::kDeviceIdJoypadUp)) bits |= 1 << kButtonUp;
    if (has(retro::kDeviceIdJoypadDown)) bits |= 1 << kButtonDown;
    if (has(retro::kDeviceIdJoypadLeft)) bits |= 1 << kButtonLeft;
    if (has(retro::kDeviceIdJoypadRight)) bits |= 1 << kButtonRight;
    return bits;
}

void setInputDescriptors() {
    static const retro::InputDescriptor descriptors[] = {
#define KAPLOR_PAD_DESCRIPTORS(port)                                                 \
    {port, retro::kDeviceJoypad, 0, retro::kDeviceIdJoypadLeft, "D-Pad Left"},       \
        {port, retro::kDeviceJoypad, 0, retro::kDeviceIdJoypadUp, "D-Pad Up"},       \
        {port, retro::kDeviceJoypad, 0, retro::kDeviceIdJoypadDown, "D-Pad Down"},   \
        {port, retro::kDeviceJoypad, 0, retro::kDeviceIdJoypadRight, "D-Pad Right"}, \
        {port, retro::kDeviceJoypad, 0, retro::kDeviceIdJoypadA, "A"},               \
        {port, retro::kDeviceJoypad, 0, retro::kDeviceIdJoypadB, "B"},               \
        {port, retro::kDeviceJoypad, 0, retro::kDeviceIdJoypadX, "Turbo A"},         \
        {port, retro::kDeviceJoypad, 0, retro::kDeviceIdJoypadY, "Turbo B"},         \
        {port, retro::kDeviceJoypad, 0, retro::kDeviceIdJoypadSelect, "Select"},     \
        {port, retro::kDeviceJoypad, 0, retro::kDeviceIdJoypadStart, "Start"}
        KAPLOR_PAD_DESCRIPTORS(0),
        {0, retro::kDeviceJoypad, 0, retro::kDeviceIdJoypadL, "Disk: previous side"},
        {0, retro::kDeviceJoypad, 0, retro::kDeviceIdJoypadR, "Disk: next side"},
        {0, retro::kDeviceJoypad, 0, retro::kDeviceIdJoypadL2, "Disk: eject / insert"},
        KAPLOR_PAD_DESCRIPTORS(1),
        KAPLOR_PAD_DESCRIPTORS(2),
        KAPLOR_PAD_DESCRIPTORS(3),
#undef KAPLOR_PAD_DESCRIPTORS
        {0, 0, 0, 0, nullptr},
    };
    environ_cb(retro::kEnvSetInputDescriptors, const_cast<retro::InputDescriptor*>(descriptors));
}

// --- disk control ----------------------------------------------------------------------------------

bool diskLoaded() { return core && core->loaded && rom.kind == kImageDisk; }

bool diskSetEject(bool ejected) {
    if (!diskLoaded()) return false;
    if (diskInserted() == ejected) diskToggleInsert();
    return true;
}
bool diskGetEject() { return diskLoaded() && !diskInserted(); }
unsigned diskGetIndex() { return diskLoaded() ? static_cast<unsigned>(diskSideNumber()) : 0; }
unsigned diskCount() { return diskLoaded() ? static_cast<unsigned>(rom.diskSides) : 0; }
// Turns to side `index`; the drive stays as it was (empty while the front end swaps).
bool diskSetIndex(unsigned index) {
    if (!diskLoaded() || index >= diskCount()) return false;
    const bool wasInserted = diskInserted();
    for (unsigned guard = 0; guard < diskCount() && diskGetIndex() < index; ++guard) diskNextSide();
    for (unsigned guard = 0; guard < diskCount() && diskGetIndex() > index; ++guard) diskPreviousSide();
    if (wasInserted != diskInserted()) diskToggleInsert();
    return diskGetIndex() == index;
}
bool diskReplace(unsigned, const retro::GameInfo*) { return false; }
bool diskAdd() { return false; }

const retro::DiskControlCallback kDiskControl = {diskSetEject, diskGetEject, diskGetIndex, diskSetIndex,
                                                 diskCount,    diskReplace,  diskAdd};

// --- video ---------------------------------------------------------------------------------------

// Colour numbers to XRGB8888, row by row. Processors with AVX2 look up eight pixels at once.
__attribute__((target("avx2"))) void convertPictureAvx2(const uint8_t* rows, unsigned lines, const uint32_t* lut,
                                                        uint32_t* out) {
    for (unsigned y = 0; y < lines; ++y, rows += kFrameBufferPitch, out += kWidth) {
        for (int x = 0; x < kWidth; x += 8) {
            const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows + x));
            const __m256i index = _mm256_cvtepu8_epi32(eight);
            const __m256i colour = _mm256_i32gather_epi32(reinterpret_cast<const int*>(lut), index, 4);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), colour);
        }
    }
}

void convertPicturePlain(const uint8_t* rows, unsigned lines, const uint32_t* lut, uint32_t* out) {
    for (unsigned y = 0; y < lines; ++y, rows += kFrameBufferPitch, out += kWidth) {
#pragma GCC unroll 16
        for (int x = 0; x < kWidth; ++x) out[x] = lut[rows[x]];
    }
}

const bool haveAvx2 = __builtin_cpu_supports("avx2");

void convertPicture(const uint8_t* rows, unsigned lines, const uint32_t* lut, uint32_t* out) {
    if (haveAvx2)
        convertPictureAvx2(rows, lines, lut, out);
    else
        convertPicturePlain(rows, lines, lut, out);
}

void sendPicture() {
    const unsigned first = core->options.cropOverscan ? kCropLines : 0;
    const unsigned lines = visibleLines();
    if (!core->tune) {
        convertPicture(mem.frameBuffer + first * kFrameBufferPitch + 8, lines, core->lut, core->video);
        // Lines drawn with colour emphasis (the accurate machine only) again through their table.
        if (frameEmphasis)
            for (unsigned y = 0; y < lines; ++y)
                if (const int set = lineEmphasis[first + y] >> 5)
                    convertPicturePlain(mem.frameBuffer + (first + y) * kFrameBufferPitch + 8, 1, core->emphasisLut[set],
                                        core->video + y * kWidth);
        video_cb(core->video, kWidth, lines, kWidth * sizeof(uint32_t));
    } else {
        video_cb(core->video + first * kWidth, kWidth, lines, kWidth * sizeof(uint32_t));
    }
}

// The tune's picture: its texts and the song number, redrawn when the song changes.
void drawTunePicture() {
    const NsfTune& tune = nsfTune();
    const int song = tune.currentSong.load();
    if (song == core->drawnSong) return;
    core->drawnSong = song;
    gdImagePtr image = gdImageCreateTrueColor(kWidth, kHeight);
    if (!image) return;
    const int background = gdTrueColor(0x10, 0x18, 0x30);
    const int text = gdTrueColor(0xF0, 0xF0, 0xF0);
    const int dim = gdTrueColor(0x90, 0xA0, 0xC0);
    gdImageFilledRectangle(image, 0, 0, kWidth - 1, kHeight - 1, background);
    auto line = [&](int y, const std::string& s, int colour) {
        std::string shown = s.substr(0, 40);
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
        gdImageString(image, gdFontGetSmall(), 16, y, reinterpret_cast<unsigned char*>(shown.data()), colour);
    };
    const NsfHeader& h = tune.header;
    line(40, "NSF", dim);
    line(64, h.name, text);
    line(80, h.artist, text);
    line(96, h.copyright, dim);
    line(136, "Song " + std::to_string(song) + " / " + std::to_string(h.totalSongs), text);
    line(176, "Left / Right: song", dim);
    line(192, "A: play the song again", dim);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            core->video[y * kWidth + x] = static_cast<uint32_t>(gdImageTrueColorPixel(image, x, y)) & 0xFFFFFF;
    gdImageDestroy(image);
}

void sendAudio(const std::vector<int16_t>& mono) {
    core->stereo.resize(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) core->stereo[2 * i] = core->stereo[2 * i + 1] = mono[i];
    for (size_t done = 0; done < mono.size();) {
        const size_t taken = audio_batch_cb(core->stereo.data() + 2 * done, mono.size() - done);
        if (taken == 0) break;
        done += taken;
    }
}

// --- memory map ---------------------------------------------------------------------------------

void setMemoryMaps() {
    static retro::MemoryDescriptor descriptors[2];
    unsigned count = 0;
    // Work RAM, repeated four times through $0000-$1FFF.
    descriptors[count++] = {retro::kMemDescSystemRam, mem.cpu, 0, 0x0000, 0xE000, 0x1800, 0x800, nullptr};
    // Cartridge RAM at $6000-$7FFF, or the disk system's RAM at $6000-$DFFF.
    const BatteryMemory battery = batteryMemory();
    const bool savesHere = battery.data == mem.cpu + 0x6000;
    if (rom.kind == kImageDisk)
        descriptors[count++] = {0, mem.cpu, 0x6000, 0x6000, 0, 0, 0x8000, nullptr};
    else
        descriptors[count++] = {savesHere ? retro::kMemDescSaveRam : 0, mem.cpu, 0x6000, 0x6000, 0xE000, 0, 0x2000, nullptr};
    retro::MemoryMap map{descriptors, count};
    environ_cb(retro::kEnvSetMemoryMaps, &map);
}

// --- running ------------------------------------------------------------------------------------

void runTuneFrame(uint32_t buttons) {
    const uint32_t pressed = buttons & ~core->previousTuneButtons;
    core->previousTuneButtons = static_cast<uint8_t>(buttons);
    const NsfTune& tune = nsfTune();
    const int song = tune.currentSong.load(), total = tune.header.totalSongs;
    if (total > 0) {
        if (pressed & (1u << kButtonRight)) nsfStartSong(song % total + 1);
        if (pressed & (1u << kButtonLeft)) nsfStartSong(song <= 1 ? total : song - 1);
        if (pressed & (1u << kButtonA)) nsfRestartSong(tune.currentSong.load());
    }
    drawTunePicture();
    core->mono.clear();
    if (!nsfRenderChunk(core->mono)) core->mono.assign(static_cast<size_t>(samplesPerChunk), 0);
    sendPicture();
    sendAudio(core->mono);
}

void runGameFrame(const uint32_t (&ports)[kPorts]) {
    // The disk buttons of pad 1, on their presses.
    const uint32_t pressed = ports[0] & ~core->previousPort0;
    core->previousPort0 = ports[0];
    if (rom.kind == kImageDisk) {
        if (pressed & (1u << retro::kDeviceIdJoypadL)) core->runner.perform(kActionDiskPrevious);
        if (pressed & (1u << retro::kDeviceIdJoypadR)) core->runner.perform(kActionDiskNext);
        if (pressed & (1u << retro::kDeviceIdJoypadL2)) core->runner.perform(kActionDiskInsert);
    }
    // Turbo buttons: two frames pressed, two released.
    const bool turboOn = (core->frame & 2) == 0;
    PadInput input;
    for (int p = 0; p < kPorts; ++p) input.pads[p] = padBits(ports[p], turboOn);
    core->runner.runFrame(input);
    core->frame += 1;
    core->mono.clear();
    soundRenderFrameChunk(core->mono);
    sendPicture();
    sendAudio(core->mono);
}

std::string systemFolder() {
    const char* dir = nullptr;
    if (environ_cb && environ_cb(retro::kEnvGetSystemDirectory, &dir) && dir && *dir) {
        std::string folder = dir;
        if (folder.back() != '/') folder += '/';
        return folder;
    }
    return "";
}

void unloadGame() {
    if (!core || !core->loaded) return;
    core->runner.close();
    core->loaded = false;
    core->tune = false;
    core->stateSize = 0;
}

// The snapshot as the front end stores it: magic, length, snapshot, zeros up to stateSize.
bool serializeInto(uint8_t* out, size_t size) {
    if (!core->loaded || core->tune || size < core->stateSize) return false;
    const std::vector<uint8_t> bytes = core->runner.snapshot();
    if (kStateHeader + bytes.size() > core->stateSize) return false;
    const uint32_t header[2] = {kStateMagic, static_cast<uint32_t>(bytes.size())};
    std::memcpy(out, header, kStateHeader);
    std::memcpy(out + kStateHeader, bytes.data(), bytes.size());
    std::memset(out + kStateHeader + bytes.size(), 0, core->stateSize - kStateHeader - bytes.size());
    return true;
}

}  // namespace
}  // namespace kaplor

using namespace kaplor;

KAPLOR_RETRO_EXPORT unsigned retro_api_version() { return retro::kApiVersion; }

KAPLOR_RETRO_EXPORT void retro_set_environment(retro::EnvironmentFn cb) {
    environ_cb = cb;
    environ_cb(retro::kEnvSetVariables, const_cast<retro::Variable*>(kVariables));
    static const retro::ControllerDescription pads[] = {{"Pad", retro::kDeviceJoypad}};
    static const retro::ControllerInfo ports[] = {{pads, 1}, {pads, 1}, {pads, 1}, {pads, 1}, {nullptr, 0}};
    environ_cb(retro::kEnvSetControllerInfo, const_cast<retro::ControllerInfo*>(ports));
    retro::LogCallback logging{nullptr};
    log_cb = environ_cb(retro::kEnvGetLogInterface, &logging) ? logging.log : nullptr;
}
KAPLOR_RETRO_EXPORT void retro_set_video_refresh(retro::VideoRefreshFn cb) { video_cb = cb; }
KAPLOR_RETRO_EXPORT void retro_set_audio_sample(retro::AudioSampleFn) {}
KAPLOR_RETRO_EXPORT void retro_set_audio_sample_batch(retro::AudioSampleBatchFn cb) { audio_batch_cb = cb; }
KAPLOR_RETRO_EXPORT void retro_set_input_poll(retro::InputPollFn cb) { input_poll_cb = cb; }
KAPLOR_RETRO_EXPORT void retro_set_input_state(retro::InputStateFn cb) { input_state_cb = cb; }
KAPLOR_RETRO_EXPORT void retro_set_controller_port_device(unsigned, unsigned) {}

KAPLOR_RETRO_EXPORT void retro_init() {
    if (!core) core = std::make_unique<Core>();
}

KAPLOR_RETRO_EXPORT void retro_deinit() {
    unloadGame();
    core.reset();
    log_cb = nullptr;
}

KAPLOR_RETRO_EXPORT void retro_get_system_info(retro::SystemInfo* info) {
    std::memset(info, 0, sizeof *info);
    info->library_name = "KAPLOR";
    info->library_version = KAPLOR_VERSION;
    info->valid_extensions = "nes|fds|nsf";
    // The runner reads the image (and the disk BIOS) itself; archives are the front end's.
    info->need_fullpath = true;
    info->block_extract = false;
}

KAPLOR_RETRO_EXPORT void retro_get_system_av_info(retro::SystemAvInfo* info) {
    info->geometry = geometry();
    info->timing.fps = kConsoleFps;
    // One frame's chunk (rate / 60 samples) every frame of the console's rate.
    const int rate = core ? core->outputRate : 44100;
    info->timing.sample_rate = static_cast<double>(chunkSamplesFor(rate, 0)) * kConsoleFps;
}

KAPLOR_RETRO_EXPORT bool retro_load_game(const retro::GameInfo* game) {
    if (!core) retro_init();
    unloadGame();
    if (!game || !game->path || !*game->path) {
        logLine(retro::kLogError, "no game file given");
        return false;
    }
    retro::PixelFormat format = retro::kPixelXrgb8888;
    if (!environ_cb(retro::kEnvSetPixelFormat, &format)) {
        logLine(retro::kLogError, "the front end cannot show 32-bit pixels");
        return false;
    }
    // The answer is the call's result; front ends differ in whether they write the flag as well.
    bitmasks = environ_cb(retro::kEnvGetInputBitmasks, nullptr);
    const std::string path = game->path;
    const std::string system = systemFolder();
    core->options = readOptions();
    core->outputRate = core->options.rate;
    if (!system.empty()) loadUserPalettes(system);

    int32_t kind = kImageNone;
    gameImageProblem(path, &kind);
    RunnerSettings s;
    s.use = kind == kImageNsf ? RunnerUse::tune : RunnerUse::headless;
    s.programDir = system;
    s.biosPath = system.empty() ? "" : system + "disksys.rom";
    s.batteryFiles = false;
    s.cheatFile = false;
    s.skip = {1, 5};
    s.sound = true;
    s.soundEngine = core->options.engine;
    s.soundEffect = core->options.softFilter ? 0 : 1;
    s.soundRate = core->outputRate;
    s.chunkSamples = chunkSamplesFor(s.soundRate, 0);
    s.sprites8 = core->options.spriteLimit;
    s.display8 = !core->options.cropOverscan;
    s.keyboard = s.joystick = false;
    s.machine = core->options.accurate ? MachineChoice::accurate : MachineChoice::classic;
    std::string why = core->runner.open(path, s);
    if (!why.empty()) {
        // The probe's sentence says more than the loader's (a missing file, a folder).
        if (const std::string problem = gameImageProblem(path); !problem.empty()) why = problem;
        logLine(retro::kLogError, path + ": " + why);
        tellUser("KAPLOR: " + why);
        return false;
    }
    core->loaded = true;
    core->tune = kind == kImageNsf;
    core->frame = 0;
    core->drawnSong = -1;
    core->previousTuneButtons = 0;
    core->previousPort0 = 0;
    applyOptions(core->options, true);
    setInputDescriptors();
    if (!core->tune) {
        core->stateSize = kStateHeader + core->runner.snapshotSizeLimit();
        environ_cb(retro::kEnvSetDiskControlInterface, const_cast<retro::DiskControlCallback*>(&kDiskControl));
        setMemoryMaps();
    }
    logLine(retro::kLogInfo, "loaded " + path);
    return true;
}

KAPLOR_RETRO_EXPORT bool retro_load_game_special(unsigned, const retro::GameInfo*, size_t) { return false; }

KAPLOR_RETRO_EXPORT void retro_unload_game() { unloadGame(); }

KAPLOR_RETRO_EXPORT unsigned retro_get_region() { return retro::kRegionNtsc; }

KAPLOR_RETRO_EXPORT void retro_reset() {
    if (!core || !core->loaded) return;
    if (core->tune) {
        nsfRestartSong(nsfTune().currentSong.load());
        return;
    }
    core->runner.perform(kActionReset);
}

KAPLOR_RETRO_EXPORT void retro_run() {
    if (!core || !core->loaded) return;
    bool updated = false;
    if (environ_cb(retro::kEnvGetVariableUpdate, &updated) && updated) applyOptions(readOptions(), false);
    if (input_poll_cb) input_poll_cb();
    uint32_t ports[kPorts] = {};
    for (int p = 0; p < kPorts; ++p) ports[p] = portButtons(static_cast<unsigned>(p));
    if (core->tune)
        runTuneFrame(padBits(ports[0], false));
    else
        runGameFrame(ports);
}

KAPLOR_RETRO_EXPORT size_t retro_serialize_size() { return core ? core->stateSize : 0; }

KAPLOR_RETRO_EXPORT bool retro_serialize(void* data, size_t size) {
    return core && data && serializeInto(static_cast<uint8_t*>(data), size);
}

KAPLOR_RETRO_EXPORT bool retro_unserialize(const void* data, size_t size) {
    if (!core || !core->loaded || core->tune || !data || size < kStateHeader) return false;
    uint32_t header[2];
    std::memcpy(header, data, kStateHeader);
    if (header[0] != kStateMagic || header[1] > size - kStateHeader) {
        logLine(retro::kLogWarn, "not a state of this core");
        return false;
    }
    std::string why;
    if (!core->runner.restore(static_cast<const uint8_t*>(data) + kStateHeader, header[1], &why)) {
        logLine(retro::kLogWarn, "state refused: " + why);
        return false;
    }
    return true;
}

KAPLOR_RETRO_EXPORT void retro_cheat_reset() {
    if (!core) return;
    core->runner.codes().clear();
    core->cheatEntries.clear();
}

// Each entry is a code or several joined by '+'; a barcode (7 or 11 digits, or with their check
// digit) swipes it through the barcode reader instead.
KAPLOR_RETRO_EXPORT void retro_cheat_set(unsigned index, bool enabled, const char* code) {
    if (!core || !core->loaded || !code) return;
    const std::string text = code;
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        const std::string digits = text.size() == 8 || text.size() == 12 ? text.substr(0, text.size() - 1) : text;
        if (enabled && writeBarcodeSignal(digits))
            logLine(retro::kLogInfo, "barcode " + barcodeWithCheckDigit(digits) + " swiped");
        else if (enabled)
            logLine(retro::kLogWarn, "a barcode has 7 or 11 digits (and its check digit): " + text);
        return;
    }
    if (index >= 4096) return;
    if (core->cheatEntries.size() <= index) core->cheatEntries.resize(index + 1);
    core->cheatEntries[index] = enabled ? text : "";
    // Rebuild from every enabled entry so that a changed entry replaces its old codes.
    core->runner.codes().clear();
    for (const std::string& entry : core->cheatEntries) {
        if (entry.empty()) continue;
        std::vector<GameCode> list;
        std::string bad;
        if (parseGameCodeList(entry, list, &bad))
            core->runner.codes().add(list);
        else
            logLine(retro::kLogWarn, "not a Game Genie or raw code: " + bad);
    }
}

KAPLOR_RETRO_EXPORT void* retro_get_memory_data(unsigned id) {
    if (!core || !core->loaded || core->tune) return nullptr;
    if (id == retro::kMemorySaveRam) return batteryMemory().data;
    if (id == retro::kMemorySystemRam) return mem.cpu;
    return nullptr;
}

KAPLOR_RETRO_EXPORT size_t retro_get_memory_size(unsigned id) {
    if (!core || !core->loaded || core->tune) return 0;
    if (id == retro::kMemorySaveRam) return batteryMemory().data ? batteryMemory().size : 0;
    if (id == retro::kMemorySystemRam) return mem.cpu ? 0x800 : 0;
    return 0;
}
