// kaplor-cli db: decode, encode and build the ROM database (Game.DB) and the ROM list (Game.LST).
//   db decode FILE [--list]          prints the plain text
//   db encode TEXT OUT [--list]      the reverse
//   db build FOLDER OUT [--dat DAT] [--merge]
//                                    a Game.DB for every image under FOLDER (and inside its
//                                    archives), titled from the DAT file; --merge keeps OUT's
//                                    records and completes them
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli.h"
#include "core/rom_image.h"
#include "library/dat_file.h"
#include "library/rom_database.h"
#include "library/rom_list.h"
#include "persist/file_io.h"

namespace kaplor::cli {

namespace {

constexpr const char* kUsage = "usage: kaplor-cli db decode FILE [--list] | db encode TEXT OUT [--list] | db "
                               "build FOLDER OUT [--dat DATFILE] [--merge]";

bool readFile(const std::string& path, std::string& text) {
    std::vector<uint8_t> bytes;
    bool truncated = false;
    if (!readFileLimited(path, kMaxRomFileBytes, bytes, &truncated) || truncated) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

// Splits the words after the subcommand into positional arguments and the recognised options
// (--merge goes with --dat).
bool splitArgs(const Args& args, bool allowList, bool allowDat, std::vector<std::string>& positional,
               bool& list, std::string& dat, bool& merge) {
    list = merge = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (allowList && a == "--list") {
            list = true;
        } else if (allowDat && a == "--merge") {
            merge = true;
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
    bool list, merge;
    std::string dat;
    if (!splitArgs(args, true, false, pos, list, dat, merge) || pos.size() != 1) return badInput("", kUsage);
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
    bool list, merge;
    std::string dat;
    if (!splitArgs(args, true, false, pos, list, dat, merge) || pos.size() != 2) return badInput("", kUsage);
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

int runBuild(const Args& args) {
    std::vector<std::string> pos;
    bool list, merge;
    std::string datPath;
    if (!splitArgs(args, false, true, pos, list, datPath, merge) || pos.size() != 2) return badInput("", kUsage);
    const std::string& folder = pos[0];
    const std::string& out = pos[1];
    DatTitles dat;
    if (!datPath.empty() && !readDatTitles(datPath, dat)) return badInput(datPath, dat.error);

    std::vector<ROMDATABASE> records;
    if (merge) {
        std::string text;
        if (!readRomFileText(out, RomFileLayout::Database, text))
            return badInput(out, "cannot merge: not a Game.DB made with this program's keys, or damaged");
        records = parseRomFileText(text, RomFileLayout::Database);
    }
    std::vector<ROMDATABASE> found;
    ScanRomFolder(found, folder, {}, ScanHooks{nullptr, nullptr, {}, [](const std::string& archive, const std::string& why) {
                      std::fprintf(stderr, "%s: skipped: %s\n", archive.c_str(), why.c_str());
                  }});
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (const ROMDATABASE& entry : found)
        paths.push_back(entry.FileName);
    const DatImportResult result = importDat(dat, paths, records);
    for (const std::string& skipped : result.skipped)
        std::fprintf(stderr, "skipped: %s\n", skipped.c_str());
    std::string text;
    for (const ROMDATABASE& r : records)
        text += formatRomRecord(r, RomFileLayout::Database);
    if (const int status = writeRomFile(out, text, RomFileLayout::Database)) return status;
    std::printf("wrote %s (%zu records, %zu titles from the DAT file)\n", out.c_str(), records.size(),
                result.titledRecords);
    if (!datPath.empty()) {
        std::printf("matched %zu of %zu images (%zu by the CRC after the header)\n", result.matched, result.images,
                    result.matchedWithoutHeader);
        for (const std::string& path : result.unmatched)
            std::printf("not in the DAT file: %s\n", path.c_str());
    }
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
