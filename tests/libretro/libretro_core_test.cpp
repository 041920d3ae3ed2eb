// The libretro core as a front end uses it: loaded with dlopen into a small front end of our own
// (libretro_host.h), compared with kaplor-cli, states, save RAM, codes, disks, tunes and refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "libretro_host.h"
#include "support/cli_runner.h"
#include "support/png_info.h"
#include "support/test_image.h"
#include "tools/game_codes.h"

using namespace kaplor;
using namespace kaplor::test;

namespace {

const std::string kDemo = std::string(KAPLOR_ASSET_DIR) + "/demo.nes";

// RetroPad bit of each pad button name of the input scripts.
uint16_t retroPadBits(const std::string& names) {
    static const std::map<std::string, unsigned> ids = {
        {"A", retro::kDeviceIdJoypadA},       {"B", retro::kDeviceIdJoypadB},         {"SELECT", retro::kDeviceIdJoypadSelect},
        {"START", retro::kDeviceIdJoypadStart}, {"UP", retro::kDeviceIdJoypadUp},     {"DOWN", retro::kDeviceIdJoypadDown},
        {"LEFT", retro::kDeviceIdJoypadLeft}, {"RIGHT", retro::kDeviceIdJoypadRight}};
    uint16_t bits = 0;
    std::stringstream in(names);
    for (std::string name; std::getline(in, name, '+');)
        if (ids.count(name)) bits = static_cast<uint16_t>(bits | (1u << ids.at(name)));
    return bits;
}

// The changes of an input script of kaplor-cli (FRAME PAD BUTTONS), by frame.
std::multimap<int, std::pair<int, uint16_t>> readScript(const std::string& path) {
    std::multimap<int, std::pair<int, uint16_t>> changes;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream fields(line);
        int frame = 0, pad = 0;
        std::string buttons;
        if (fields >> frame >> pad >> buttons) changes.insert({frame, {pad - 1, retroPadBits(buttons)}});
    }
    return changes;
}

// Runs `frames` frames from `first` on, pressing what the script says at each frame.
void runScripted(LibretroHost& host, const std::multimap<int, std::pair<int, uint16_t>>& script, int first, int frames) {
    for (int f = first; f < first + frames; ++f) {
        for (auto [it, end] = script.equal_range(f); it != end; ++it) host.buttons[it->second.first] = it->second.second;
        host.run();
    }
}

// The held buttons at frame `frame` (every change before it applied).
void holdScriptedButtons(LibretroHost& host, const std::multimap<int, std::pair<int, uint16_t>>& script, int frame) {
    std::memset(host.buttons, 0, sizeof host.buttons);
    for (const auto& [f, change] : script)
        if (f < frame) host.buttons[change.first] = change.second;
}

uint32_t pictureChecksum(const LibretroHost& host) {
    uint32_t sum = 2166136261u;
    for (uint32_t p : host.picture) sum = (sum ^ (p & 0xFFFFFF)) * 16777619u;
    return sum;
}

// A 32 KB NROM image with battery RAM running `code` from $C000.
std::string programImage(const std::string& name, std::vector<uint8_t> code, bool battery,
                         std::vector<std::pair<uint16_t, std::vector<uint8_t>>> data = {}) {
    ImageSpec spec;
    spec.mapper = 0;
    spec.prg16 = 2;
    spec.battery = battery;
    spec.code = {{0xC000, std::move(code)}};
    for (auto& d : data) spec.code.push_back(std::move(d));
    return writeTempFile(name, buildImage(spec));
}

void replayFromState(const std::string& image, const std::multimap<int, std::pair<int, uint16_t>>& script);

#define REQUIRE_HOST(host) \
    LibretroHost host;     \
    ASSERT_TRUE(host.ready()) << host.error()

TEST(LibretroCore, DescribesItselfAndItsTiming) {
    REQUIRE_HOST(host);
    EXPECT_EQ(host.api_version(), retro::kApiVersion);
    retro::SystemInfo info{};
    host.get_system_info(&info);
    EXPECT_STREQ(info.library_name, "KAPLOR");
    EXPECT_STREQ(info.valid_extensions, "nes|fds|nsf");
    EXPECT_TRUE(info.need_fullpath);
    ASSERT_TRUE(host.load(kDemo));
    retro::SystemAvInfo av{};
    host.get_system_av_info(&av);
    EXPECT_NEAR(av.timing.fps, 60.0988, 0.0001);
    // One chunk of 735 samples per frame at the console's rate.
    EXPECT_NEAR(av.timing.sample_rate, 735 * av.timing.fps, 0.01);
    EXPECT_EQ(av.geometry.base_width, 256u);
    EXPECT_EQ(av.geometry.base_height, 224u);  // overscan cropped by default
    EXPECT_EQ(av.geometry.max_height, 240u);
    EXPECT_EQ(host.pixelFormat, retro::kPixelXrgb8888);
    for (const char* key : {"kaplor_palette", "kaplor_sound_engine", "kaplor_soft_filter", "kaplor_sample_rate",
                            "kaplor_sprite_limit", "kaplor_crop_overscan", "kaplor_aspect", "kaplor_machine"})
        EXPECT_NE(std::find(host.declaredVariables.begin(), host.declaredVariables.end(), key), host.declaredVariables.end())
            << key;
    // Button names for every pad.
    int descriptorsOfPad4 = 0;
    for (const auto& d : host.inputDescriptors) descriptorsOfPad4 += d.port == 3;
    EXPECT_GE(descriptorsOfPad4, 8);
    host.runFrames(3);
    EXPECT_EQ(host.audio.size(), 3u * 735 * 2);
}

// The picture after a scripted run equals kaplor-cli's screenshot of the same run, pixel for pixel,
// cropped and whole, for the demo and (when present) a test ROM.
TEST(LibretroCore, PictureEqualsTheCliScreenshot) {
    struct Case {
        std::string image;
        std::string script;
        int frames;
        bool crop;
    };
    std::vector<Case> cases = {
        {kDemo, KAPLOR_SOURCE_DIR "/assets/demo_input.txt", 600, true},
        {kDemo, KAPLOR_SOURCE_DIR "/assets/demo_input.txt", 480, false},
    };
    for (const char* rom : {"games/scroll.nes", "games/DROPOFF7.NES"})
        if (const std::string path = testRom(rom); !path.empty()) cases.push_back({path, "", 300, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image + (c.crop ? " cropped" : " whole"));
        REQUIRE_HOST(host);
        host.options["kaplor_crop_overscan"] = c.crop ? "on" : "off";
        ASSERT_TRUE(host.load(c.image));
        runScripted(host, c.script.empty() ? decltype(readScript("")){} : readScript(c.script), 0, c.frames);
        const std::string png = tempDir() + "libretro_cli.png";
        std::string args = "run \"" + c.image + "\" --frames " + std::to_string(c.frames) + " --png " + png;
        if (!c.script.empty()) args += " --input " + c.script;
        if (!c.crop) args += " --display8 --tall";
        const CliResult r = runCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const PngInfo shot = readPng(png);
        ASSERT_TRUE(shot.valid);
        ASSERT_EQ(host.width, static_cast<unsigned>(shot.width));
        ASSERT_EQ(host.height, static_cast<unsigned>(shot.height));
        size_t differing = 0;
        for (size_t i = 0; i < host.picture.size(); ++i) differing += (host.picture[i] & 0xFFFFFF) != shot.pixels[i];
        EXPECT_EQ(differing, 0u);
    }
}

// What run-ahead and rewind do: save, run, load, run again: the same pictures and samples, with a
// state size that never changes (the demo, and when present a sampled-sound demo and an MMC3 game).
TEST(LibretroCore, StatesReplayBitForBit) {
    std::vector<std::string> images = {kDemo};
    for (const char* rom : {"games/PCM.demo.wgraphics.nes", "games/DROPOFF7.NES"})
        if (const std::string path = testRom(rom); !path.empty()) images.push_back(path);
    // The test ROMs get a press of Start in the replayed part, so that their pictures move.
    std::multimap<int, std::pair<int, uint16_t>> start = {{150, {0, retroPadBits("START")}}, {156, {0, 0}}};
    for (const std::string& image : images) {
        SCOPED_TRACE(image);
        replayFromState(image, image == kDemo ? readScript(KAPLOR_SOURCE_DIR "/assets/demo_input.txt") : start);
    }
}

void replayFromState(const std::string& image, const std::multimap<int, std::pair<int, uint16_t>>& script) {
    REQUIRE_HOST(host);
    ASSERT_TRUE(host.load(image));
    const size_t size = host.serialize_size();
    ASSERT_GT(size, 0u);
    runScripted(host, script, 0, 100);
    holdScriptedButtons(host, script, 100);
    const std::vector<uint8_t> state = host.saveState();
    ASSERT_EQ(state.size(), size);

    auto record = [&](std::vector<uint32_t>& sums) {
        host.audio.clear();
        for (int f = 100; f < 400; ++f) {
            runScripted(host, script, f, 1);
            sums.push_back(pictureChecksum(host));
            EXPECT_EQ(host.serialize_size(), size) << "frame " << f;
        }
        return host.audio;
    };
    std::vector<uint32_t> first, second;
    const std::vector<int16_t> firstAudio = record(first);
    ASSERT_TRUE(host.unserialize(state.data(), state.size()));
    holdScriptedButtons(host, script, 100);
    const std::vector<int16_t> secondAudio = record(second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(firstAudio, secondAudio);
    // The run moved the picture or made sound: the replay compared something.
    const bool pictureMoved = std::any_of(first.begin(), first.end(), [&](uint32_t sum) { return sum != first.front(); });
    const bool soundVaried =
        std::any_of(firstAudio.begin(), firstAudio.end(), [&](int16_t v) { return v != firstAudio.front(); });
    EXPECT_TRUE(pictureMoved || soundVaried);

    // A state saved again at the same point has the same bytes.
    ASSERT_TRUE(host.unserialize(state.data(), state.size()));
    EXPECT_EQ(host.saveState(), state);
    // Bytes that are not a state of this core are refused and the game runs on.
    std::vector<uint8_t> bad = state;
    bad[0] ^= 0xFF;
    EXPECT_FALSE(host.unserialize(bad.data(), bad.size()));
    std::vector<uint8_t> cut(state.begin(), state.begin() + 100);
    EXPECT_FALSE(host.unserialize(cut.data(), cut.size()));
    EXPECT_FALSE(host.serialize(bad.data(), size - 1));
    host.runFrames(1);
}

// A state taken in one copy of the core runs on in another copy loaded at other addresses, as a
// front end's second instance for run-ahead does, and as a state file does in a later session:
// the same pictures and samples in both from there on.
TEST(LibretroCore, StatesCarryOverToAnotherCopyOfTheCore) {
    const std::string copy = tempDir() + "kaplor_libretro_copy.so";
    std::filesystem::copy_file(KAPLOR_LIBRETRO_PATH, copy, std::filesystem::copy_options::overwrite_existing);
    // Each image on the classic machine, and the demo on the accurate one too.
    std::vector<std::pair<std::string, std::string>> runs = {{kDemo, "classic"}, {kDemo, "accurate"}};
    if (const std::string path = testRom("games/PCM.demo.wgraphics.nes"); !path.empty()) runs.push_back({path, "classic"});
    for (const auto& [image, machine] : runs) {
        SCOPED_TRACE(image + " on the " + machine + " machine");
        const auto script = image == kDemo ? readScript(KAPLOR_SOURCE_DIR "/assets/demo_input.txt")
                                           : std::multimap<int, std::pair<int, uint16_t>>{};
        REQUIRE_HOST(first);
        BasicLibretroHost<1> second(copy);
        ASSERT_TRUE(second.ready()) << second.error();
        first.options["kaplor_machine"] = second.options["kaplor_machine"] = machine;
        ASSERT_TRUE(first.load(image));
        ASSERT_TRUE(second.load(image));
        second.runFrames(37);  // somewhere else entirely
        runScripted(first, script, 0, 150);
        const std::vector<uint8_t> state = first.saveState();
        ASSERT_FALSE(state.empty());
        ASSERT_TRUE(second.unserialize(state.data(), state.size()));
        holdScriptedButtons(first, script, 150);
        std::memcpy(second.buttons, first.buttons, sizeof first.buttons);
        first.audio.clear();
        second.audio.clear();
        for (int f = 150; f < 450; ++f) {
            for (auto [it, end] = script.equal_range(f); it != end; ++it)
                first.buttons[it->second.first] = second.buttons[it->second.first] = it->second.second;
            first.run();
            second.run();
            ASSERT_EQ(first.picture, second.picture) << "frame " << f;
        }
        EXPECT_EQ(first.audio, second.audio);
    }
}

// The game's battery RAM is the front end's to keep: visible after a run and put back before the
// first frame of the next load, as a front end does with its .srm file.
TEST(LibretroCore, SaveRamIsVisibleAndRestoredOnTheNextLoad) {
    // LDA $6000; CLC; ADC #1; STA $6000; loop: JMP loop (one boot = one count).
    const std::string image = programImage(
        "libretro_battery.nes", {0xAD, 0x00, 0x60, 0x18, 0x69, 0x01, 0x8D, 0x00, 0x60, 0x4C, 0x09, 0xC0}, true);
    std::vector<uint8_t> srm;
    {
        REQUIRE_HOST(host);
        ASSERT_TRUE(host.load(image));
        ASSERT_EQ(host.get_memory_size(retro::kMemorySaveRam), 8192u);
        ASSERT_NE(host.memory(retro::kMemorySaveRam), nullptr);
        const uint8_t before = host.memory(retro::kMemorySaveRam)[0];
        host.runFrames(2);
        EXPECT_EQ(host.memory(retro::kMemorySaveRam)[0], static_cast<uint8_t>(before + 1));
        srm.assign(host.memory(retro::kMemorySaveRam), host.memory(retro::kMemorySaveRam) + 8192);
        // The memory map names work RAM and the battery RAM.
        ASSERT_EQ(host.memoryMap.size(), 2u);
        EXPECT_EQ(host.memoryMap[0].flags, retro::kMemDescSystemRam);
        EXPECT_EQ(host.memoryMap[0].len, 0x800u);
        EXPECT_EQ(host.memoryMap[1].start, 0x6000u);
        EXPECT_EQ(host.memoryMap[1].flags, retro::kMemDescSaveRam);
        EXPECT_EQ(static_cast<uint8_t*>(host.memoryMap[1].ptr) + host.memoryMap[1].offset,
                  host.memory(retro::kMemorySaveRam));
        host.unload_game();
        // No battery file was written beside the image: saves are the front end's.
        EXPECT_FALSE(std::filesystem::exists(tempDir() + "libretro_battery.sav"));
    }
    REQUIRE_HOST(host);
    ASSERT_TRUE(host.load(image));
    std::memcpy(host.memory(retro::kMemorySaveRam), srm.data(), srm.size());
    host.runFrames(1);
    EXPECT_EQ(host.memory(retro::kMemorySaveRam)[0], static_cast<uint8_t>(srm[0] + 1));

    // An image without battery has no save RAM.
    ASSERT_TRUE(host.load(kDemo));
    EXPECT_EQ(host.get_memory_size(retro::kMemorySaveRam), 0u);
    EXPECT_EQ(host.get_memory_size(retro::kMemorySystemRam), 0x800u);
}

// Codes change what the program reads: an operand fetch, a data read (with a compare that matches
// and one that does not), work RAM, several codes in one entry; cheat_reset puts the ROM back.
TEST(LibretroCore, CodesChangeWhatTheProgramReads) {
    // loop: LDA #$11; STA $00; LDA $D000; STA $01; LDA $10; STA $02; JMP loop. $D000 holds $22.
    const std::string image = programImage(
        "libretro_codes.nes",
        {0xA9, 0x11, 0x85, 0x00, 0xAD, 0x00, 0xD0, 0x85, 0x01, 0xA5, 0x10, 0x85, 0x02, 0x4C, 0x00, 0xC0}, false,
        {{0xD000, {0x22}}});
    struct Case {
        std::string code;
        uint8_t ram0, ram1, ram2;  // expected $00, $01, $02 (0xFF: whatever RAM $10 holds)
    };
    const std::vector<Case> cases = {
        {encodeGameGenie({0xC001, 0x5A, -1}), 0x5A, 0x22, 0xFF},  // 6 letters: the operand of LDA #
        {encodeGameGenie({0xD000, 0x6B, 0x22}), 0x11, 0x6B, 0xFF},
        {encodeGameGenie({0xD000, 0x6B, 0x23}), 0x11, 0x22, 0xFF},  // compare does not match
        {"0010:99", 0x11, 0x22, 0x99},
        {"C001?11:33", 0x33, 0x22, 0xFF},
        {"0010:44+D000:55", 0x11, 0x55, 0x44},
    };
    REQUIRE_HOST(host);
    ASSERT_TRUE(host.load(image));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        host.cheat_reset();
        host.runFrames(1);
        const uint8_t* ram = host.memory(retro::kMemorySystemRam);
        ASSERT_EQ(ram[0], 0x11);
        ASSERT_EQ(ram[1], 0x22);
        host.cheat_set(0, true, c.code.c_str());
        host.runFrames(2);
        EXPECT_EQ(ram[0], c.ram0);
        EXPECT_EQ(ram[1], c.ram1);
        if (c.ram2 != 0xFF) {
            EXPECT_EQ(ram[2], c.ram2);
        }
        // Switched off, the entry's codes are gone again.
        host.cheat_set(0, false, c.code.c_str());
        host.runFrames(1);
        EXPECT_EQ(ram[0], 0x11);
        EXPECT_EQ(ram[1], 0x22);
    }
    host.cheat_set(1, true, "NOT-A-CODE");
    EXPECT_TRUE(host.logged("NOT-A-CODE"));
}

// Images that cannot run fail to load with the reason in the log; the core stays usable.
TEST(LibretroCore, RefusesWhatCannotRunWithAReason) {
    std::vector<uint8_t> random(40000);
    for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    std::vector<uint8_t> truncated = buildImage(ImageSpec{});
    truncated.resize(truncated.size() / 2);
    std::vector<uint8_t> disk(16 + 65500, 0);
    std::memcpy(disk.data(), "FDS\x1A", 4);
    disk[4] = 1;
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {writeTempFile("libretro_random.nes", random), "not a game image"},
        {writeTempFile("libretro_empty.nes", {}), "not a game image"},
        {writeTempFile("libretro_truncated.nes", truncated), "shorter than its header"},
        {writeTempFile("libretro_nobios.fds", disk), "disk BIOS"},
        {tempDir() + "libretro_missing.nes", "no such file"},
    };
    REQUIRE_HOST(host);
    host.systemDir = tempDir() + "libretro_empty_system";
    std::filesystem::create_directories(host.systemDir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        host.logs.clear();
        EXPECT_FALSE(host.load(c.path));
        EXPECT_TRUE(host.logged(c.reason)) << (host.logs.empty() ? "" : host.logs.back());
        EXPECT_EQ(host.serialize_size(), 0u);
        host.run();  // nothing loaded: nothing happens
    }
    EXPECT_FALSE(host.messages.empty());
    EXPECT_TRUE(host.load(kDemo));
}

// A disk image with the BIOS in the system folder: its sides are the front end's disk list.
TEST(LibretroCore, DiskSidesAreTheFrontEndsDiskList) {
    std::vector<uint8_t> bios(8192, 0xEA);
    const uint8_t loop[] = {0x4C, 0x00, 0xE0};  // JMP $E000
    std::memcpy(bios.data(), loop, sizeof loop);
    bios[0x1FFC] = 0x00;
    bios[0x1FFD] = 0xE0;
    const std::string system = tempDir() + "libretro_system/";
    std::filesystem::create_directories(system);
    std::ofstream(system + "disksys.rom", std::ios::binary).write(reinterpret_cast<const char*>(bios.data()), bios.size());
    std::vector<uint8_t> disk(16 + 3 * 65500, 0x11);
    std::memcpy(disk.data(), "FDS\x1A", 4);
    disk[4] = 3;
    REQUIRE_HOST(host);
    host.systemDir = system;
    ASSERT_TRUE(host.load(writeTempFile("libretro_disk.fds", disk)));
    ASSERT_TRUE(host.diskInterface);
    EXPECT_EQ(host.disk.get_num_images(), 3u);
    EXPECT_EQ(host.disk.get_image_index(), 0u);
    EXPECT_FALSE(host.disk.get_eject_state());
    // The front end's swap: eject, choose a side, insert.
    EXPECT_TRUE(host.disk.set_eject_state(true));
    EXPECT_TRUE(host.disk.get_eject_state());
    EXPECT_TRUE(host.disk.set_image_index(2));
    EXPECT_EQ(host.disk.get_image_index(), 2u);
    EXPECT_TRUE(host.disk.get_eject_state());
    EXPECT_TRUE(host.disk.set_eject_state(false));
    EXPECT_FALSE(host.disk.get_eject_state());
    EXPECT_FALSE(host.disk.set_image_index(3));
    host.runFrames(2);
    // Pad 1's L button turns to the previous side (leaving the drive empty), L2 inserts it.
    host.buttons[0] = 1u << retro::kDeviceIdJoypadL;
    host.runFrames(2);
    EXPECT_EQ(host.disk.get_image_index(), 1u);
    EXPECT_TRUE(host.disk.get_eject_state());
    host.buttons[0] = 1u << retro::kDeviceIdJoypadL2;
    host.runFrames(1);
    EXPECT_FALSE(host.disk.get_eject_state());
    EXPECT_EQ(host.disk.get_image_index(), 1u);
    // The state grows with written disk bytes, so its size leaves room for them.
    EXPECT_GT(host.serialize_size(), 3u * 65500);
    EXPECT_EQ(host.saveState().size(), host.serialize_size());
}

// A tune plays; Right changes the song (this one is silent), and the picture says which.
TEST(LibretroCore, TunesPlayAndChangeSongs) {
    std::vector<uint8_t> nsf(128, 0);
    std::memcpy(nsf.data(), "NESM\x1A\x01\x02\x01\x00\x80\x00\x80\x00\x81", 14);
    std::memcpy(nsf.data() + 0x0E, "Core Tune", 9);
    std::vector<uint8_t> code(0x200, 0);
    const uint8_t init[] = {0x85, 0x00, 0x60};  // STA $00; RTS
    const uint8_t play[] = {0xA5, 0x00, 0xD0, 0x15,        // LDA $00; BNE quiet
                            0xA9, 0x01, 0x8D, 0x15, 0x40,  // pulse 1 on
                            0xA9, 0xBF, 0x8D, 0x00, 0x40,  // volume 15, duty 2
                            0xA9, 0x40, 0x8D, 0x02, 0x40,  // period low
                            0xA9, 0x01, 0x8D, 0x03, 0x40,  // period high
                            0x60,
                            0xA9, 0x00, 0x8D, 0x15, 0x40, 0x60};  // quiet: all voices off
    std::memcpy(code.data(), init, sizeof init);
    std::memcpy(code.data() + 0x100, play, sizeof play);
    nsf.insert(nsf.end(), code.begin(), code.end());
    REQUIRE_HOST(host);
    ASSERT_TRUE(host.load(writeTempFile("libretro_tune.nsf", nsf)));
    EXPECT_EQ(host.serialize_size(), 0u);
    host.runFrames(30);
    auto loudness = [&]() {
        long sum = 0;
        for (size_t i = host.audio.size() / 2; i < host.audio.size(); ++i) sum += std::abs(host.audio[i] - host.audio[i - 1]);
        return sum;
    };
    EXPECT_GT(loudness(), 0);
    const uint32_t songOne = pictureChecksum(host);
    EXPECT_EQ(host.height, 224u);
    host.buttons[0] = 1u << retro::kDeviceIdJoypadRight;
    host.runFrames(1);
    host.buttons[0] = 0;
    host.runFrames(30);
    host.audio.clear();
    host.runFrames(30);
    EXPECT_EQ(loudness(), 0);
    EXPECT_NE(pictureChecksum(host), songOne);
}

// Options taken while running: the palette changes the picture, crop changes its height.
TEST(LibretroCore, OptionsTakeEffectWhileRunning) {
    REQUIRE_HOST(host);
    ASSERT_TRUE(host.load(kDemo));
    host.runFrames(60);
    const uint32_t before = pictureChecksum(host);
    host.options["kaplor_palette"] = "2";
    host.options["kaplor_crop_overscan"] = "off";
    host.optionsChanged = true;
    host.runFrames(1);
    EXPECT_EQ(host.height, 240u);
    EXPECT_NE(pictureChecksum(host), before);
}

}  // namespace
