// Palette tables, palette files and the installation of a palette for the display.
#include "video/palette.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "persist/file_io.h"
#include "ppu/ppu.h"

namespace kaplor {

namespace {

// Built-in tables 2-11, 0xRRGGBB per colour number.
constexpr uint32_t kBuiltIn[10][kPaletteColours] = {
    {
        // table 2
        0x686868, 0x004080, 0x000080, 0x400080, 0x800080, 0x800040, 0x800000, 0x550000,  // 00-07
        0x404000, 0x335000, 0x005000, 0x005000, 0x004040, 0x000000, 0x000000, 0x000000,  // 08-0F
        0x989898, 0x0080C0, 0x4040C0, 0x8000C0, 0xC000C0, 0xC00080, 0xC02020, 0xC04000,  // 10-17
        0x808000, 0x558000, 0x008000, 0x338033, 0x008080, 0x000000, 0x000000, 0x000000,  // 18-1F
        0xD0D0D0, 0x40C0FF, 0x8080FF, 0xC040FF, 0xFF00FF, 0xFF40C0, 0xFF5050, 0xFF8040,  // 20-27
        0xC0C000, 0x80C000, 0x00C000, 0x55C055, 0x00C0C0, 0x333333, 0x000000, 0x000000,  // 28-2F
        0xFFFFFF, 0x80FFFF, 0xC0C0FF, 0xFF80FF, 0xFF40FF, 0xFF80FF, 0xFF8080, 0xFFC080,  // 30-37
        0xFFFF40, 0xC0FF40, 0x40FF40, 0xAAFFAA, 0x40FFFF, 0x999999, 0x000000, 0x000000,  // 38-3F
    },
    {
        // table 3
        0x949494, 0x1454F4, 0x1434F4, 0x5434F4, 0xF414F4, 0xF41454, 0xF41404, 0xD41404,  // 00-07
        0xB45404, 0x047404, 0x049404, 0x047414, 0x045454, 0x000000, 0x000000, 0x000000,  // 08-0F
        0xB4B4B4, 0x0474F4, 0x0454F4, 0x5454F4, 0xF434F4, 0xF43454, 0xF43404, 0xF45404,  // 10-17
        0x949404, 0x04B404, 0x04D404, 0x14D454, 0x04B4F4, 0x000000, 0x000000, 0x000000,  // 18-1F
        0xD4D4D4, 0x0494F4, 0x7474F4, 0x9474F4, 0xF474F4, 0xF45494, 0xF47454, 0xF4B404,  // 20-27
        0xD4D404, 0xB4F414, 0x74F434, 0x54F494, 0x34D4F4, 0x747474, 0x000000, 0x000000,  // 28-2F
        0xF4F4F4, 0x74B4F4, 0xB4B4F4, 0xD4B4F4, 0xF494F4, 0xF494B4, 0xF4B474, 0xF4B434,  // 30-37
        0xF4B454, 0xD4F474, 0xB4F4B4, 0xB4F4D4, 0x94D4F4, 0xF4D4F4, 0x000000, 0x000000,  // 38-3F
    },
    {
        // table 4
        0x757575, 0x271B8F, 0x0000AB, 0x47009F, 0x8F0077, 0xAB0013, 0xA70000, 0x7F0B00,  // 00-07
        0x432F00, 0x004700, 0x005100, 0x003F17, 0x1B3F5F, 0x000000, 0x000000, 0x000000,  // 08-0F
        0xBCBCBC, 0x0073EF, 0x233BEF, 0x8300F3, 0xBF00BF, 0xE7005B, 0xDB2B00, 0xCB4F0F,  // 10-17
        0x8B7300, 0x009700, 0x00AB00, 0x00933B, 0x00838B, 0x000000, 0x000000, 0x000000,  // 18-1F
        0xFFFFFF, 0x3FBFFF, 0x5F97FF, 0xA78BFD, 0xF77BFF, 0xFF77B7, 0xFF7763, 0xFF9B3B,  // 20-27
        0xF3BF3F, 0x83D313, 0x4FDF4B, 0x58F898, 0x00EBDB, 0x000000, 0x000000, 0x000000,  // 28-2F
        0xFFFFFF, 0xABE7FF, 0xC7D7FF, 0xD7CBFF, 0xFFC7FF, 0xFFC7DB, 0xFFBFB3, 0xFFDBAB,  // 30-37
        0xFFE7A3, 0xE3FFA3, 0xABF3BF, 0xB3FFCF, 0x9FFFF3, 0x000000, 0x000000, 0x000000,  // 38-3F
    },
    {
        // table 5
        0x808080, 0x002060, 0x000080, 0x200060, 0x400040, 0x600020, 0x800000, 0x602000,  // 00-07
        0x404000, 0x206000, 0x008000, 0x006020, 0x004040, 0x000000, 0x000000, 0x000000,  // 08-0F
        0xC0C0C0, 0x4060A0, 0x4040C0, 0x6040A0, 0x804080, 0xA04060, 0xC04040, 0xA06040,  // 10-17
        0x808040, 0x60A040, 0x40C040, 0x40A060, 0x408080, 0x404040, 0x404040, 0x404040,  // 18-1F
        0xFFFFFF, 0x80A0E0, 0x8080FF, 0xA080E0, 0xC080C0, 0xE080A0, 0xFF8080, 0xE0A080,  // 20-27
        0xC0C080, 0xA0E080, 0x80FF80, 0x80E0A0, 0x80C0C0, 0x808080, 0x808080, 0x808080,  // 28-2F
        0xFFFFFF, 0xC0E0FF, 0xC0C0FF, 0xE0C0FF, 0xFFC0FF, 0xFFC0E0, 0xFFC0C0, 0xFFE0C0,  // 30-37
        0xFFFFC0, 0xE0FFC0, 0xC0FFC0, 0xC0FFE0, 0xC0FFFF, 0xC0C0C0, 0xC0C0C0, 0x000000,  // 38-3F
    },
    {
        // table 6
        0x5B5B5B, 0x0000B4, 0x0000A0, 0x3D00B1, 0x690074, 0x5B0000, 0x5F0000, 0x411800,  // 00-07
        0x102F00, 0x084A08, 0x006700, 0x004212, 0x00286D, 0x000000, 0x000000, 0x000000,  // 08-0F
        0xE7D5C4, 0x0040FF, 0x220EDC, 0x6B47FF, 0x9F00D7, 0xD70A68, 0xBC1900, 0xB15400,  // 10-17
        0x5B6A00, 0x038C00, 0x00AB00, 0x00882C, 0x0072A4, 0x000000, 0x000000, 0x000000,  // 18-1F
        0xF8F8F8, 0x3CABFF, 0x8179FF, 0xC55BFF, 0xF248FF, 0xFF49DF, 0xFF6D47, 0xF78C00,  // 20-27
        0xFFE000, 0x75E300, 0x2BF403, 0x2EB878, 0x18E2E5, 0x787878, 0x000000, 0x000000,  // 28-2F
        0xFFFFFF, 0xBEF2FF, 0xB8B8F8, 0xD8B8F8, 0xFFB6FF, 0xFFC3FF, 0xFFD1C7, 0xFFDA9A,  // 30-37
        0xF8ED88, 0xDDFF83, 0xB8F8B8, 0xACF8F5, 0xB0FFFF, 0xF8D8F8, 0x000000, 0x000000,  // 38-3F
    },
    {
        // table 7
        0x7F7F7F, 0x0000FF, 0x0000BF, 0x472BBF, 0x970087, 0xAB0023, 0xAB1300, 0x8B1700,  // 00-07
        0x533000, 0x007800, 0x006B00, 0x005B00, 0x004358, 0x000000, 0x000000, 0x000000,  // 08-0F
        0xBFBFBF, 0x0078F8, 0x0058F8, 0x6B47FF, 0xDB00CD, 0xE7005B, 0xF83800, 0xE75F13,  // 10-17
        0xAF7F00, 0x00B800, 0x00AB00, 0x00AB47, 0x008B8B, 0x000000, 0x000000, 0x000000,  // 18-1F
        0xF8F8F8, 0x3FBFFF, 0x6B88FF, 0x9878F8, 0xF878F8, 0xF85898, 0xF87858, 0xFFA347,  // 20-27
        0xF8B800, 0xB8F818, 0x5BDB57, 0x58F898, 0x00EBDB, 0x787878, 0x000000, 0x000000,  // 28-2F
        0xFFFFFF, 0xA7E7FF, 0xB8B8F8, 0xD8B8F8, 0xF8B8F8, 0xFBA7C3, 0xF0D0B0, 0xFFE3AB,  // 30-37
        0xFBDB7B, 0xD8F878, 0xB8F8B8, 0xB8F8D8, 0x00FFFF, 0xF8D8F8, 0x000000, 0x000000,  // 38-3F
    },
    {
        // table 8
        0x808080, 0x0020A0, 0x0000A0, 0x4020A0, 0x802080, 0xA02040, 0x802020, 0x602000,  // 00-07
        0x404000, 0x204000, 0x006000, 0x004020, 0x004080, 0x000000, 0x000000, 0x000000,  // 08-0F
        0xC0C0C0, 0x4060E0, 0x4040E0, 0x6020E0, 0xA040A0, 0xC04060, 0xC04040, 0xA06020,  // 10-17
        0x808000, 0x408000, 0x00A000, 0x008060, 0x0080A0, 0x000000, 0x000000, 0x000000,  // 18-1F
        0xE0E0E0, 0x80A0FF, 0x8080FF, 0xA060FF, 0xE080E0, 0xFF80C0, 0xE08060, 0xE0A040,  // 20-27
        0xC0C000, 0x80C000, 0x20C020, 0x00C080, 0x00C0E0, 0x606060, 0x000000, 0x000000,  // 28-2F
        0xFFFFFF, 0xC0E0FF, 0xC0C0FF, 0xE0A0FF, 0xFFC0FF, 0xFFC0E0, 0xFFC0A0, 0xFFE080,  // 30-37
        0xFFFF80, 0xC0FF80, 0x80FF80, 0x80FFC0, 0x80E0FF, 0x808080, 0x000000, 0x000000,  // 38-3F
    },
    {
        // table 9
        0x555555, 0x2C2C2C, 0x282828, 0x363636, 0x363636, 0x252525, 0x2C2C2C, 0x232323,  // 00-07
        0x272727, 0x3A3A3A, 0x535353, 0x343434, 0x292929, 0x000000, 0x000000, 0x000000,  // 08-0F
        0xD7D7D7, 0x555555, 0x383838, 0x666666, 0x5D5D5D, 0x646464, 0x545454, 0x6A6A6A,  // 10-17
        0x5D5D5D, 0x6D6D6D, 0x878787, 0x6D6D6D, 0x646464, 0x000000, 0x000000, 0x000000,  // 18-1F
        0xF5F5F5, 0x9C9C9C, 0x888888, 0x8A8A8A, 0x929292, 0x949494, 0x969696, 0xA1A1A1,  // 20-27
        0xDDDDDD, 0xBEBEBE, 0xC1C1C1, 0x999999, 0xBFBFBF, 0x757575, 0x000000, 0x000000,  // 28-2F
        0xFFFFFF, 0xE5E5E5, 0xBBBBBB, 0xC2C2C2, 0xCDCDCD, 0xD6D6D6, 0xDBDBDB, 0xDCDCDC,  // 30-37
        0xE3E3E3, 0xEFEFEF, 0xE2E2E2, 0xE4E4E4, 0xEDEDED, 0xDFDFDF, 0x000000, 0x000000,  // 38-3F
    },
    {
        // table 10
        0x7F7F7F, 0xFFA347, 0x0000BF, 0x472BBF, 0x970087, 0xF85898, 0xAB1300, 0xF8B8F8,  // 00-07
        0xBF0000, 0x007800, 0x006B00, 0x005B00, 0xFFFFFF, 0x9878F8, 0x000000, 0x000000,  // 08-0F
        0xBFBFBF, 0x0078F8, 0xAB1300, 0x6B47FF, 0x00AE00, 0xE7005B, 0xF83800, 0x7777FF,  // 10-17
        0xAF7F00, 0x00B800, 0x00AB00, 0x00AB47, 0x008B8B, 0x000000, 0x000000, 0x472BBF,  // 18-1F
        0xF8F8F8, 0xFFE3AB, 0xF87858, 0x9878F8, 0x0078F8, 0xF85898, 0xBFBFBF, 0xFFA347,  // 20-27
        0xC800C8, 0xB8F818, 0x7F7F7F, 0x007800, 0x00EBDB, 0x000000, 0x000000, 0xFFFFFF,  // 28-2F
        0xFFFFFF, 0xA7E7FF, 0x5BDB57, 0xE75F13, 0x004358, 0x0000FF, 0xE7005B, 0x00B800,  // 30-37
        0xFBDB7B, 0xD8F878, 0x8B1700, 0xFFE3AB, 0x00FFFF, 0xAB0023, 0x000000, 0x000000,  // 38-3F
    },
    {
        // table 11
        0x626A00, 0x0000FF, 0x006A77, 0x472BBF, 0x970087, 0xAB0023, 0xAB1300, 0xB74800,  // 00-07
        0xA2A2A2, 0x007800, 0x006B00, 0x005B00, 0xFFD599, 0xFFFF00, 0x009900, 0x000000,  // 08-0F
        0xFF66FF, 0x0078F8, 0x0058F8, 0x6B47FF, 0x000000, 0xE7005B, 0xF83800, 0xE75F13,  // 10-17
        0xAF7F00, 0x00B800, 0x5173FF, 0x00AB47, 0x008B8B, 0x000000, 0x91FF88, 0x000088,  // 18-1F
        0xF8F8F8, 0x3FBFFF, 0x6B0000, 0x4855F8, 0xF878F8, 0xF85898, 0x595958, 0xFF009D,  // 20-27
        0x002F2F, 0xB8F818, 0x5BDB57, 0x58F898, 0x00EBDB, 0x787878, 0x000000, 0x000000,  // 28-2F
        0xFFFFFF, 0xA7E7FF, 0x590400, 0xBB0000, 0xF8B8F8, 0xFBA7C3, 0xFFFFFF, 0x00E3E1,  // 30-37
        0xFBDB7B, 0xFFAE00, 0xB8F8B8, 0xB8F8D8, 0x00FF00, 0xF8D8F8, 0xFFAAAA, 0x004000,  // 38-3F
    },
};

constexpr PaletteEntry entryOf(uint32_t rgb) {
    return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 0};
}

bool isUserTable(int table) { return table == 0 || table == 1; }
bool isTable(int table) { return table >= 0 && table < kPaletteTableCount; }

constexpr PaletteTableSet initialTables() {
    PaletteTableSet t{};
    for (int n = 2; n < kPaletteTableCount; ++n)
        for (int c = 0; c < kPaletteColours; ++c) t[n][c] = entryOf(kBuiltIn[n - 2][c]);
    return t;
}

}  // namespace

// Constant-initialised, so the tables are ready before any code runs.
constinit PaletteTableSet PaletteTables = initialTables();

uint32_t builtInColour(int table, int colour) {
    if (table < 2 || table >= kPaletteTableCount || colour < 0 || colour >= kPaletteColours) return 0;
    return kBuiltIn[table - 2][colour];
}

int validPaletteNumber(int n) { return isTable(n) ? n : kDefaultPaletteNumber; }

// --- palette files

bool readPaletteFile(const std::string& path, int table) {
    if (!isTable(table)) return false;
    std::FILE* f = openRegularFile(path);
    if (!f) return false;
    uint8_t bytes[kPaletteFileSize];
    const size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    // Only whole triples are taken; colours past the end of a short file keep their values.
    const size_t colours = got / 3;
    for (size_t c = 0; c < colours; ++c) {
        PaletteEntry& e = PaletteTables[table][c];
        e.red = bytes[3 * c];
        e.green = bytes[3 * c + 1];
        e.blue = bytes[3 * c + 2];
    }
    return colours > 0;
}

bool writePaletteFile(const std::string& path, int table) {
    if (!isTable(table)) return false;
    uint8_t bytes[kPaletteFileSize];
    for (int c = 0; c < kPaletteColours; ++c) {
        const PaletteEntry& e = PaletteTables[table][c];
        bytes[3 * c] = e.red;
        bytes[3 * c + 1] = e.green;
        bytes[3 * c + 2] = e.blue;
    }
    return writeFileAtomic(path, bytes, sizeof bytes);
}

void loadUserPalettes(const std::string& folder) {
    readPaletteFile(folder + "user0.pal", 0);
    readPaletteFile(folder + "user1.pal", 1);
}

void saveUserPalettes(const std::string& folder) {
    writePaletteFile(folder + "user0.pal", 0);
    writePaletteFile(folder + "user1.pal", 1);
}

void copyPalette(int from, int to) {
    if (!isTable(from) || !isUserTable(to) || from == to) return;
    for (int c = 0; c < kPaletteColours; ++c) {
        PaletteTables[to][c].red = PaletteTables[from][c].red;
        PaletteTables[to][c].green = PaletteTables[from][c].green;
        PaletteTables[to][c].blue = PaletteTables[from][c].blue;
    }
}

void setPaletteComponent(int table, int colour, int component, uint8_t value) {
    if (!isUserTable(table) || colour < 0 || colour >= kPaletteColours) return;
    PaletteEntry& e = PaletteTables[table][colour];
    switch (component) {
    case 0: e.red = value; break;
    case 1: e.green = value; break;
    case 2: e.blue = value; break;
    default: break;
    }
}

// --- installation

int32_t colourBase = 0;
int32_t colourMode = kColourModeNone;
int32_t installedPaletteNumber = kDefaultPaletteNumber;
uint16_t DirectColour16[kPaletteColours];
uint32_t DirectColour32[kPaletteColours];
uint16_t EmphasisColour16[8][kPaletteColours];
uint32_t EmphasisColour32[8][kPaletteColours];
PixelFormat pixelFormat = {0xFF0000, 0x00FF00, 0x0000FF, 32};
PixelMasks pixelMasks;

namespace {

// A channel of a pixel format: its lowest bit and the number of contiguous bits from there.
struct Channel {
    int shift;
    int bits;
};

Channel channelOf(uint32_t mask) {
    if (mask == 0) return {0, 0};
    const int shift = std::countr_zero(mask);
    return {shift, std::countr_one(mask >> shift)};
}

uint32_t channelValue(uint8_t component, uint32_t mask) {
    const Channel ch = channelOf(mask);
    if (ch.bits == 0) return 0;
    // A channel wider than 8 bits takes the component's bits at its top.
    const uint32_t v = ch.bits <= 8 ? static_cast<uint32_t>(component) >> (8 - ch.bits)
                                    : static_cast<uint32_t>(component) << (ch.bits - 8);
    return v << ch.shift;
}

// PaletteColours holds pixel values; when the colour base changes, move them with it so the
// picture keeps its colours without the game rewriting palette RAM.
void moveColourBase(int32_t newBase) {
    const int32_t oldBase = frameBufferColourOffset();
    if (newBase == oldBase) return;
    for (uint8_t& p : PaletteColours) p = static_cast<uint8_t>(p - oldBase + newBase);
}

}  // namespace

uint32_t rgbToPixel(uint8_t red, uint8_t green, uint8_t blue) {
    return channelValue(red, pixelFormat.redMask) + channelValue(green, pixelFormat.greenMask) +
           channelValue(blue, pixelFormat.blueMask);
}

void computePixelMasks() {
    uint32_t half = 0, quarter = 0, low = 0;
    for (const uint32_t mask : {pixelFormat.redMask, pixelFormat.greenMask, pixelFormat.blueMask}) {
        if (mask == 0) continue;
        const int s = std::countr_zero(mask);
        const uint32_t m = mask >> s;
        half |= (m >> 1) << (s + 1);
        quarter |= (m >> 2) << (s + 2);
        low |= 1u << s;
    }
    PixelMasks& pm = pixelMasks;
    pm.halfMask = half;
    pm.quarterMask = quarter;
    pm.lowBitMask = low;
    pm.halfMask2 = half * 0x10001u;
    pm.quarterMask2 = quarter * 0x10001u;
    pm.lowBitMask2 = low * 0x10001u;
    pm.halfMask4 = (static_cast<uint64_t>(pm.halfMask2) << 32) | pm.halfMask2;
    pm.quarterMask4 = (static_cast<uint64_t>(pm.quarterMask2) << 32) | pm.quarterMask2;
    pm.lowBitMask4 = (static_cast<uint64_t>(pm.lowBitMask2) << 32) | pm.lowBitMask2;
}

void installIndexedPalette(int paletteNumber, const PaletteEntry* system, int reserved,
                           PaletteEntry logical[256]) {
    installedPaletteNumber = validPaletteNumber(paletteNumber);
    PaletteTable& t = PaletteTables[installedPaletteNumber];
    for (PaletteEntry& e : t) e.flags = 4;  // no-collapse
    std::memset(logical, 0, 256 * sizeof(PaletteEntry));
    int base = 0;
    if (system) {
        // Half of the reserved entries sit at the bottom of the palette, half at the top; the
        // 64 colours must fit between them.
        if (reserved < 0) reserved = 0;
        if (reserved > 256 - 2 * kPaletteColours) reserved = 256 - 2 * kPaletteColours;
        base = reserved / 2;
        std::memcpy(logical, system, 256 * sizeof(PaletteEntry));
        for (int i = 0; i < base; ++i) logical[i].flags = 0;
        for (int i = 256 - base; i < 256; ++i) logical[i].flags = 0;
    }
    for (int i = 0; i < kPaletteColours; ++i) {
        logical[base + i] = t[i];
        ColourLut[i] = static_cast<uint8_t>(base + i);
    }
    moveColourBase(base);
    colourBase = base;
    colourMode = kColourModeIndexed;
}

// The picture signal's emphasis attenuates the other colours' phases by about a quarter
// (0.746 of their level), which on an RGB palette dims the two channels not emphasised.
uint8_t emphasisChannel(uint8_t value, int set, int own) {
    if ((set & 7 & ~own) == 0) return value;
    return static_cast<uint8_t>((value * 191 + 128) >> 8);
}

void installDirectPalette(int paletteNumber, const PixelFormat& format) {
    installedPaletteNumber = validPaletteNumber(paletteNumber);
    const PaletteTable& t = PaletteTables[installedPaletteNumber];
    pixelFormat = format;
    for (int i = 0; i < kPaletteColours; ++i) {
        ColourLut[i] = static_cast<uint8_t>(i);
        const uint32_t pixel = rgbToPixel(t[i].red, t[i].green, t[i].blue);
        DirectColour16[i] = static_cast<uint16_t>(pixel);
        DirectColour32[i] = pixel;
        for (int e = 0; e < 8; ++e) {
            const uint32_t dimmed = rgbToPixel(emphasisChannel(t[i].red, e, 1), emphasisChannel(t[i].green, e, 2),
                                               emphasisChannel(t[i].blue, e, 4));
            EmphasisColour16[e][i] = static_cast<uint16_t>(dimmed);
            EmphasisColour32[e][i] = dimmed;
        }
    }
    if (format.bitsPerPixel == 16) computePixelMasks();
    moveColourBase(0);
    colourMode = kColourModeDirect;  // colourBase keeps its last value; readers check the mode
}

}  // namespace kaplor
