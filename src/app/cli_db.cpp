// kaplor-cli db: decode, encode and build the ROM database (Game.DB) and the ROM list (Game.LST).
//   db decode FILE [--list]          prints the plain text
//   db encode TEXT OUT [--list]      the reverse
//   db build FOLDER OUT [--dat DAT]  a Game.DB for every image under FOLDER
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli.h"
#include "core/rom_image.h"
#include "persist/image_file.h"
#include "library/dat_file.h"
#include "library/rom_database.h"
#include "library/rom_list.h"
#include "persist/file_io.h"

namespace kaplor::cli {

namespace {

constexpr const char* kUsage = "usage: kaplor-cli db decode FILE [--list] | db encode TEXT OUT [--list] | db "
                               "build FOLDER OUT [--dat DATFILE]";

bool readFile(const std::string& path, std::string& text) {
    std::vector<uint8_t> bytes;
    bool truncated = false;
    if (!readFileLimited(path, kMaxRomFileBytes, bytes, &truncated) || truncated) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

// Splits the words after the subcommand into positional arguments and the recognised options.
bool splitArgs(const Args& args, bool allowList, bool allowDat, std::vector<std::string>& positional,
               bool& list, std::string& dat) {
    list = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (allowList && a == "--list") {
            list = true;
        } else if (allowDat && a == "--dat" && i + 1 < args.size()) {
            dat = args[++i];
        } else if (!a.empty() && a[0] != '-') {
            positional.push_back(a);
        } else {
            return false;
        }
    }
    return true;
}

int runDecode(const Args& args) {
    std::vector<std::string> pos;
    bool list;
    std::string dat;
    if (!splitArgs(args, true, false, pos, list, dat) || pos.size() != 1) return badInput("", kUsage);
    std::string file;
    if (!readFile(pos[0], file)) return badInput(pos[0], "cannot read (missing, or larger than 256 MB)");
    std::string text;
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    if (!decipherRomFile(bytes, keySetOf(list ? RomFileLayout::List : RomFileLayout::Database), text))
        return badInput(pos[0], std::string("checksum mismatch: not a ") + (list ? "Game.LST" : "Game.DB") +
                                    " made with this program's keys, or damaged");
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

// Non-empty lines of a plain text, counted the way the reader splits them.
size_t lineCountOf(const std::string& text) {
    size_t lines = 0;
    bool inLine = false;
    for (char c : text) {
        const bool isBreak = c == '\r' || c == '\n';
        if (!isBreak && !inLine) ++lines;
        inLine = !isBreak;
    }
    return lines;
}

int writeRomFile(const std::string& out, const std::string& text, RomFileLayout layout) {
    const std::vector<uint8_t> bytes = encipherRomFile(text, keySetOf(layout));
    if (bytes.size() != text.size() + 4) return badInput(out, "the cipher is not available");
    if (!writeFileAtomic(out, bytes.data(), bytes.size())) return badInput(out, "cannot write");
    return 0;
}

int runEncode(const Args& args) {
    std::vector<std::string> pos;
    bool list;
    std::string dat;
    if (!splitArgs(args, true, false, pos, list, dat) || pos.size() != 2) return badInput("", kUsage);
    std::string text;
    if (!readFile(pos[0], text)) return badInput(pos[0], "cannot read (missing, or larger than 256 MB)");
    const RomFileLayout layout = list ? RomFileLayout::List : RomFileLayout::Database;
    const size_t records = parseRomFileText(text, layout).size();
    const size_t lines = lineCountOf(text);
    if (const int status = writeRomFile(pos[1], text, layout)) return status;
    if (records != lines)
        std::fprintf(stderr,
                     "%s: warning: %zu of %zu lines will not load (too few '%%' or over 1023 bytes)\n",
                     pos[0].c_str(), lines - records, lines);
    std::printf("wrote %s (%zu records)\n", pos[1].c_str(), records);
    return 0;
}

// A title as the file format can hold it: '%', CR, LF and NUL become blanks.
std::string fileText(std::string text) {
    for (char& c : text)
        if (c == '%' || c == '\r' || c == '\n' || c == '\0') c = ' ';
    return text;
}

int runBuild(const Args& args) {
    std::vector<std::string> pos;
    bool list;
    std::string datPath;
    if (!splitArgs(args, false, true, pos, list, datPath) || pos.size() != 2) return badInput("", kUsage);
    const std::string& folder = pos[0];
    const std::string& out = pos[1];
    DatTitles dat;
    if (!datPath.empty() && !readDatTitles(datPath, dat)) return badInput(datPath, dat.error);

    std::vector<ROMDATABASE> found;
    ScanRomFolder(found, folder, {});
    std::vector<ROMDATABASE> records;
    for (const ROMDATABASE& entry : found) {
        parseImage(entry.FileName);
        if (rom.kind != kImageCartridge && rom.kind != kImageDisk) {
            std::fprintf(stderr, "%s: skipped: not a cartridge or disk image\n", entry.FileName.c_str());
            freeImage();
            continue;
        }
        ROMDATABASE r;
        r.Crc = rom.crc;
        r.Mapper = rom.mapper;
        r.Mirror = rom.mirroring;
        r.PRGnum = rom.prgCount;
        r.CHRnum = rom.chrCount;
        r.IsSave = rom.hasBattery;
        r.Trainer = rom.hasTrainer;
        r.IsFour = rom.fourScreen;
        r.RomType = rom.kind;
        freeImage();
        if (const auto it = dat.byCrc.find(r.Crc); it != dat.byCrc.end()) {
            r.EngName = fileText(it->second);
        } else {
            r.EngName = fileText(romBaseNameOf(entry.FileName));
        }
        // Keep the line within what the reader accepts.
        while (!r.EngName.empty() && !recordFitsRomFile(r, RomFileLayout::Database))
            r.EngName.pop_back();
        records.push_back(std::move(r));
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const ROMDATABASE& a, const ROMDATABASE& b) { return a.Crc < b.Crc; });
    // Copies of one image under several names make one record.
    records.erase(std::unique(records.begin(), records.end(),
                              [](const ROMDATABASE& a, const ROMDATABASE& b) { return a.Crc == b.Crc; }),
                  records.end());
    std::string text;
    size_t fromDat = 0;
    for (const ROMDATABASE& r : records) {
        text += formatRomRecord(r, RomFileLayout::Database);
        fromDat += dat.byCrc.count(r.Crc);
    }
    if (const int status = writeRomFile(out, text, RomFileLayout::Database)) return status;
    std::printf("wrote %s (%zu records, %zu titles from the DAT file)\n", out.c_str(), records.size(),
                fromDat);
    return 0;
}

} // namespace

int runDb(const Args& args) {
    if (args.empty()) return badInput("", kUsage);
    if (args[0] == "decode") return runDecode(args);
    if (args[0] == "encode") return runEncode(args);
    if (args[0] == "build") return runBuild(args);
    return badInput("", kUsage);
}

} // namespace kaplor::cli
