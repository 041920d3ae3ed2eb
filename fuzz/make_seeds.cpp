// Writes the seed corpora of the fuzz targets from the project's own fixtures: small images of a
// few boards, their save states and battery files, NSF tunes, the default configuration file,
// built-in palettes and input scripts. Run: kaplor_fuzz_seeds fuzz/corpus
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boards/mapper.h"
#include "fuzz_support.h"
#include "persist/save_state.h"
#include "platform/ini_file.h"
#include "settings/config.h"
#include "video/palette.h"

using namespace kaplor;
namespace fs = std::filesystem;

namespace {

std::string root;

void seed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(root + target);
    std::ofstream(root + target + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> tune(uint8_t songs, uint16_t load, const std::vector<uint8_t>& code, const uint8_t* banks = nullptr) {
    std::vector<uint8_t> f(128, 0);
    std::memcpy(f.data(), "NESM\x1A\x01", 6);
    f[6] = songs;
    f[7] = 1;
    f[8] = static_cast<uint8_t>(load);
    f[9] = static_cast<uint8_t>(load >> 8);
    f[0x0A] = f[8];
    f[0x0B] = f[9];
    f[0x0C] = static_cast<uint8_t>(load + 3);
    f[0x0D] = static_cast<uint8_t>((load + 3) >> 8);
    std::memcpy(f.data() + 0x0E, "Seed Tune", 9);
    if (banks) std::memcpy(f.data() + 0x70, banks, 8);
    f.insert(f.end(), code.begin(), code.end());
    return f;
}

// An archive (zip, or 7z when `sevenZip`) of the named entries, written in memory.
std::vector<uint8_t> archiveOf(bool sevenZip, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
    std::vector<uint8_t> out(4u << 20);
    size_t used = 0;
    archive* a = archive_write_new();
    if (sevenZip)
        archive_write_set_format_7zip(a);
    else
        archive_write_set_format_zip(a);
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto& [name, bytes] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
        archive_write_header(a, e);
        archive_write_data(a, bytes.data(), bytes.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kaplor_fuzz_seeds CORPUS_FOLDER\n");
        return 2;
    }
    root = std::string(argv[1]) + "/";

    // Images: one 16 KB + 8 KB image per board family of interest, and a small disk.
    const int mappers[] = {0, 1, 4, 16, 19, 23, 69, 85};
    for (int m : mappers) seed("image", "mapper" + std::to_string(m) + ".ines.bin", fuzz::buildImage(m, 1, 1, m == 16));
    seed("image", "disk.fds", fuzz::buildDiskImage(1, 4096));

    // States: a few boards after a few frames; the first byte selects the board in the table.
    for (int m : {0, 1, 4, 19, 20}) {
        int index = 0;
        while (boardTable[index].mapper != m) ++index;
        const std::string path = m == 20 ? fuzz::inputFile(fuzz::buildDiskImage(2), "seed.fds")
                                         : fuzz::inputFile(fuzz::buildImage(m, 8, 8, true), "seed.nes");
        if (!fuzz::openHeadless(path).empty()) return 1;
        fuzz::runFrames(3);
        std::vector<uint8_t> s{static_cast<uint8_t>(index)};
        const std::vector<uint8_t> state = saveStateToBytes();
        s.insert(s.end(), state.begin(), state.end());
        seed("state", "mapper" + std::to_string(m) + ".state", s);
        fuzz::unloadAll();
    }

    // Battery files: cartridge RAM, the Bandai EEPROM, a disk change list of three bytes.
    std::vector<uint8_t> sav{0};
    for (int i = 0; i < 8192; ++i) sav.push_back(static_cast<uint8_t>(i * 5));
    seed("battery", "cart-sav.bin", sav);
    std::vector<uint8_t> eeprom{1};
    for (int i = 0; i < 256; ++i) eeprom.push_back(static_cast<uint8_t>(255 - i));
    seed("battery", "eeprom-sav.bin", eeprom);
    seed("battery", "disk-sad.bin", {2, 3, 0, 0, 0, 5, 0, 0, 0, 0x12, 0xE8, 0x03, 0, 0, 0x34, 0xFF, 0xFF, 0, 0, 0x56});

    // Tunes: init and play as single returns; one writing the VRC6 and Namco registers; one banked.
    seed("nsf", "plain.nsf", tune(3, 0x8000, {0x60, 0xEA, 0xEA, 0x60}));
    seed("nsf", "chips.nsf",
         tune(2, 0x8000,
              {0x60, 0xEA, 0xEA, 0xA9, 0x3F, 0x8D, 0x00, 0x90, 0xA9, 0x80, 0x8D, 0x02, 0x90, 0xA9, 0x01, 0x8D, 0x00,
               0xF8, 0x8D, 0x00, 0x48, 0xA9, 0x0F, 0x8D, 0x15, 0x40, 0x60}));
    const uint8_t banks[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    std::vector<uint8_t> banked(8192, 0x60);
    banked[0x1000] = 0xA9;  // bank 1: LDA #1; STA $5FF9; RTS
    banked[0x1001] = 0x01;
    banked[0x1002] = 0x8D;
    banked[0x1003] = 0xF9;
    banked[0x1004] = 0x5F;
    seed("nsf", "banked.nsf", tune(4, 0x8000, banked, banks));
    seed("nsf", "header_only.nsf", tune(1, 0x8000, {}));

    // Configuration: the file the program writes with its defaults, and a hand-made odd one.
    const std::string ini = fuzz::scratchFolder() + "seedJ.INI";
    WriteConfiguration(ini, Configuration{});
    seed("ini", "defaults.ini", fileBytes(ini));
    seed("ini", "odd.ini", bytesOf("[Emulation]\r\nSound Frequency = -44100\r\n[Folder\nRomDir=\n=5\n[]\nKey\n"));

    // Palettes: a built-in table in each user table, and a short file.
    for (int t : {2, 7}) {
        const std::string pal = fuzz::scratchFolder() + "seed.pal";
        writePaletteFile(pal, t);
        std::vector<uint8_t> p{static_cast<uint8_t>(t == 2 ? 0 : 3)};
        const std::vector<uint8_t> body = fileBytes(pal);
        p.insert(p.end(), body.begin(), body.end());
        seed("palette", "table" + std::to_string(t) + ".pal", p);
    }
    seed("palette", "short.pal", {4, 0xFF, 0x00, 0x80, 0x10});

    // Input scripts: the demo's, and one with every disk operation and comment form.
    const fs::path demo = fs::path(KAPLOR_SOURCE_DIR) / "assets" / "demo_input.txt";
    seed("input_script", "demo.txt", fileBytes(demo.string()));
    seed("input_script", "disk.txt",
         bytesOf("# disk\r\n0 DISK INSERT\n  10 disk next\n20 2 a+b+select+start\n30 4 -\n\t# end\n5 1 UP+DOWN+LEFT+RIGHT\n"));

    // Archives: one image, several with a folder and a text file, and a path trick.
    const std::vector<uint8_t> small = fuzz::buildImage(0, 1, 1);
    for (const bool sevenZip : {false, true}) {
        const std::string ext = sevenZip ? ".7z" : ".zip";
        seed("archive", "one" + ext, archiveOf(sevenZip, {{"game.nes", small}}));
        seed("archive", "several" + ext,
             archiveOf(sevenZip, {{"b.nes", fuzz::buildImage(1, 1, 1)}, {"readme.txt", bytesOf("hi")},
                                  {"sub/a.fds", fuzz::buildDiskImage(1, 4096)}}));
    }
    seed("archive", "up.zip", archiveOf(false, {{"../up.nes", small}}));
    return 0;
}
