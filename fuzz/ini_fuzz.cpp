// The configuration file: every key read from it as the program does at start, and a key written
// into the document and read back.
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/ini_file.h"
#include "settings/config.h"

using namespace kaplor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::inputFile(data, size, "kaplorJ.INI");
    Configuration cfg;
    ReadConfiguration(path, cfg, "/program/");
    IniDocument doc = iniLoad(path);
    iniSetInt(doc, "Emulation", "Fuzz Key", 1234);
    iniSetString(doc, "New Section", "Folder", "/a/b/");
    if (iniGetInt(doc, "Emulation", "Fuzz Key", 0) != 1234) std::abort();
    if (iniGetText(doc, "new section", "folder", "") != "/a/b/") std::abort();
    return 0;
}
