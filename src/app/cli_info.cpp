// kaplor-cli info IMAGE: the parsed header, one field per line.
#include <cstdio>

#include "app/cli.h"
#include "boards/mapper.h"
#include "core/rom_image.h"
#include "persist/image_file.h"

namespace kaplor::cli {

static const char* kindName(int kind) {
    switch (kind) {
    case kImageCartridge: return "ines";
    case kImageDisk: return "disk";
    case kImageNsf: return "nsf";
    default: return "none";
    }
}

int runInfo(const Args& args) {
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
        return badInput(args.size() == 1 ? args[0] : "", "usage: kaplor-cli info IMAGE");
    std::string path = args[0];
    int status = 0;
    if (!checkImageReadable(path, status)) return status;
    parseImage(path);
    if (rom.kind == kImageNone) return badInput(path, "unrecognised header");
    std::printf("kind: %s\n", kindName(rom.kind));
    if (rom.kind == kImageNsf) {
        std::printf("size: %u\n", rom.imageSize);
        return 0;
    }
    std::printf("mapper: %d\n", rom.mapper);
    std::printf("mirroring: %s\n", rom.mirroring == 2 ? "vertical" : "horizontal");
    std::printf("prg: %d\n", rom.prgCount);
    std::printf("chr: %d\n", rom.chrCount);
    std::printf("battery: %s\n", rom.hasBattery ? "yes" : "no");
    std::printf("trainer: %s\n", rom.hasTrainer ? "yes" : "no");
    std::printf("four-screen: %s\n", rom.fourScreen ? "yes" : "no");
    std::printf("crc: %08x\n", rom.crc);
    std::printf("supported: %s\n", isMapperSupported() ? "yes" : "no");
    return 0;
}

}  // namespace kaplor::cli
