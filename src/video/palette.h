// Palettes: the RGB value of every NES colour number in twelve selectable tables (two of them
// editable and kept in files), and the step that makes one table current for the display.
//
// Installing a palette produces `ColourLut` (ppu/ppu.h), the pixel value the renderer stores for
// each colour number, and `colourBase`, the pixel value of colour 0. On a palette-indexed (8-bit)
// display the 64 colours sit after the system's low reserved entries, so every frame-buffer byte
// is colour number + `colourBase`; on a direct-colour display the frame buffer holds plain colour
// numbers and the blitter converts them through `DirectColour16`/`DirectColour32`.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kaplor {

// One palette entry: red, green, blue and a flag byte that matters only to an 8-bit display
// palette (4 = the entry must not be collapsed onto a system colour).
struct PaletteEntry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
};

constexpr int kPaletteTableCount = 12;
constexpr int kPaletteColours = 64;
constexpr int kPaletteFileSize = kPaletteColours * 3;  // 192 bytes: R, G, B per colour, no header
// The palette used when a configured number is outside 0-11.
constexpr int kDefaultPaletteNumber = 7;

// Tables 0 and 1 are the user palettes (all black until loaded); 2-11 are built in. Table 10 and
// 11 are not offered by the settings dialog and are reached only through the configuration.
using PaletteTable = std::array<PaletteEntry, kPaletteColours>;
using PaletteTableSet = std::array<PaletteTable, kPaletteTableCount>;
extern PaletteTableSet PaletteTables;

// The built-in RGB values of table n (2-11) as 0xRRGGBB, for tests and for restoring a table.
uint32_t builtInColour(int table, int colour);

// A configured palette number made safe: n when it names a table, else the default.
int validPaletteNumber(int n);

// --- palette files ("user0.pal", "user1.pal" and the editor's files)
// Reads up to 192 bytes into the RGB of `table` (flag bytes untouched). A missing file changes
// nothing; a short file fills only the complete triples it holds. False when nothing was read.
bool readPaletteFile(const std::string& path, int table);
// Writes the 64 RGB triples of `table`. False (and no file) when it cannot be written.
bool writePaletteFile(const std::string& path, int table);
// "user0.pal" into table 0 and "user1.pal" into table 1, from `folder` (ends with '/').
void loadUserPalettes(const std::string& folder);
void saveUserPalettes(const std::string& folder);
// The editor's copy buttons: RGB of all 64 entries of `from` into user table `to` (0 or 1).
void copyPalette(int from, int to);
// One red (0), green (1) or blue (2) byte of user table 0 or 1; other tables are never changed.
void setPaletteComponent(int table, int colour, int component, uint8_t value);

// --- installation
// Where the display keeps each channel: contiguous bit masks of a 16-, 24- or 32-bit pixel.
struct PixelFormat {
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    int bitsPerPixel;
};

// Masks that halve or quarter every channel of a 16-bit pixel without a bit crossing into the
// neighbouring channel: (pixel & halfMask) >> 1, (pixel & quarterMask) >> 2. The doubled values
// cover two pixels packed in 32 bits, the quadrupled ones four pixels in 64 bits.
struct PixelMasks {
    uint32_t halfMask;
    uint32_t quarterMask;
    uint32_t lowBitMask;
    uint32_t halfMask2;
    uint32_t quarterMask2;
    uint32_t lowBitMask2;
    uint64_t halfMask4;
    uint64_t quarterMask4;
    uint64_t lowBitMask4;
};

// 0 before the first installation, 1 after installing for a palette-indexed display, 2 after
// installing for a direct-colour display.
enum ColourMode : int32_t { kColourModeNone = 0, kColourModeIndexed = 1, kColourModeDirect = 2 };

extern int32_t colourBase;  // pixel value of colour 0 on a palette-indexed display
extern int32_t colourMode;
// The table made current by the last installation (what screenshots are drawn with); the
// default table before any.
extern int32_t installedPaletteNumber;
extern uint16_t DirectColour16[kPaletteColours];
extern uint32_t DirectColour32[kPaletteColours];
// The same colours under each set of emphasis bits (index = $2001 bits 5-7 shifted down: 1 red,
// 2 green, 4 blue; set 0 is the plain table). An emphasis bit dims the other two channels.
extern uint16_t EmphasisColour16[8][kPaletteColours];
extern uint32_t EmphasisColour32[8][kPaletteColours];
// A channel value dimmed by the emphasis bits `set` (0-7) that are not the channel's own
// (`own`: 1 red, 2 green, 4 blue).
uint8_t emphasisChannel(uint8_t value, int set, int own);
extern PixelFormat pixelFormat;  // the current direct-colour display's format
extern PixelMasks pixelMasks;

// The offset to take from a frame-buffer byte to get its colour number.
inline int frameBufferColourOffset() { return colourMode == kColourModeIndexed ? colourBase : 0; }

// The pixel value of an RGB colour in `pixelFormat`: each channel keeps its top bits, as many as
// its mask has, shifted to the mask's position.
uint32_t rgbToPixel(uint8_t red, uint8_t green, uint8_t blue);
// Fills `pixelMasks` from `pixelFormat`.
void computePixelMasks();

// Makes table `paletteNumber` current for a palette-indexed display and builds its 256-entry
// logical palette in `logical`. `system` holds the screen's 256 system palette entries and
// `reserved` the number of them the system keeps (half at the bottom, half at the top); pass
// nullptr when the screen has no static colours, and the 64 colours then start at entry 0.
// The flag bytes of the table become 4. `PaletteColours` is moved to the new colour base.
void installIndexedPalette(int paletteNumber, const PaletteEntry* system, int reserved,
                           PaletteEntry logical[256]);
// Makes table `paletteNumber` current for a direct-colour display of `format`: fills the direct
// colour tables (and the 16-bit masks) and moves `PaletteColours` back to plain colour numbers.
void installDirectPalette(int paletteNumber, const PixelFormat& format);

}  // namespace kaplor
