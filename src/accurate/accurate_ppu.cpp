// The accurate machine's picture processor, dot by dot: 341 dots on each of 262 lines, the
// pre-render line's last dot skipped on odd frames while rendering is on.
//
// Per rendering line (lines 0-239 and the pre-render line 261, rendering on):
//   dots 1-256    background fetches in groups of eight (nametable, attribute, pattern low and
//                 high on dots 1, 3, 5, 7 of the group), one pixel per dot; sprite evaluation for
//                 the next line on dots 65-256 (one OAM byte every two dots, with the hardware's
//                 overflow search that steps the byte index along with the sprite index)
//   dot 256/257   vertical step of v / horizontal bits copied from t
//   dots 257-320  the eight sprite fetches (garbage nametable and attribute, pattern low, high)
//   dots 321-336  the first two tiles of the next line; 337 and 339 two more nametable fetches
//   dots 280-304  of the pre-render line: vertical bits copied from t
// The vertical blank flag rises at dot 1 of line 241 and falls (with sprite-0 hit and overflow)
// at dot 1 of line 261.
//
// appuSyncTo runs the dots the CPU has caught up with in runs rather than dot by dot. A catch-up
// across a whole visible line (no board watching the fetches) takes it in one step: the sprite
// evaluation worked out at once when fewer than eight sprites are in range, the line's tiles
// painted a tile at a time (eight colours from a table per tile, four tiles to each attribute
// byte, in place or through a wider row when finely scrolled), the sprite pixels merged into the
// eight-column groups they touch, then the line's tail (without the board counter: the sprites
// placed and the two prefetched tiles straight into the shifters and latches). The shifters and
// latches are not worked out along such a line: its tail replaces them all. Shorter runs: whole
// tile groups a tile at a time with the state they leave, a partial group's fetches at their own
// dot counts with its pixels from the shifters, the sprite fetches slot by slot, the evaluation's
// steps in stretches, blank lines and lines 240-260 at once. Nothing the CPU or a board can see
// differs from single dots: within one catch-up no register changes, a board that latches on
// fetches sees each at its own dot count, and A12 moves for the board counter at the dot of each
// fetch. The dots with an event of their own (the flags at dot 1 of lines 241 and 261, the odd-
// frame skip) go one by one. A $2002 read skips the catch-up while the dots up to it cannot change
// what it sees (appuStatusSteady).
#include <algorithm>
#include <bit>
#include <cstring>

#include "accurate/accurate.h"
#include "accurate/accurate_parts.h"
#include "boards/mapper.h"
#include "core/machine.h"
#include "ppu/ppu.h"

namespace kaplor {

APpu appu;
int32_t appuFrameEnded = 0;

namespace {

// Sprite pixels of the line being drawn: 0 none, else bits 0-3 palette entry (low 4 bits of the
// sprite palette index), bit 6 behind the background, bit 7 from sprite 0.
// Eight bytes more than the line, always 0, so that any eight pixels can be read as one word.
alignas(8) uint8_t lineSprites[256 + 8];
// Bit g: columns 8g to 8g + 7 of lineSprites may hold sprite pixels (none set: it is all 0), so
// that drawing and clearing visit only those groups.
uint64_t lineSpriteGroups = 0;

// The palette RAM's contents at power-on, as read from a console.
constexpr uint8_t kPowerPalette[32] = {0x09, 0x01, 0x00, 0x01, 0x00, 0x02, 0x02, 0x0D, 0x08, 0x10, 0x08,
                                       0x24, 0x00, 0x00, 0x04, 0x2C, 0x09, 0x01, 0x34, 0x03, 0x00, 0x04,
                                       0x00, 0x14, 0x08, 0x3A, 0x00, 0x02, 0x00, 0x20, 0x2C, 0x08};

// A latch bit left undriven reads back as 0 after about 600 ms (36 frames).
constexpr uint32_t kLatchDecayFrames = 36;
// A12 must have been low longer than three CPU cycles (9 dots) for a rise to clock the counter:
// the 9 dots between the last prefetch and the first pattern fetch of a line do not count.
constexpr uint64_t kA12LowDots = 10;

inline uint8_t* palette() { return mem.ppu + 0x3F00; }

inline uint8_t paletteIndex(uint16_t a) {
    uint8_t i = a & 0x1F;
    if ((i & 0x13) == 0x10) i &= 0x0F;  // $3F10/$14/$18/$1C mirror $3F00/$04/$08/$0C
    return i;
}

inline bool renderingOn() { return (appu.mask & 0x18) != 0; }

// The output colour of each palette index as the picture shows it (with the greyscale bit), for
// the background (index & 3 == 0 shows the backdrop) and the sprites: rebuilt before the next
// pixel after the palette, the greyscale bit or the colour table may have changed (palette
// writes, $2001 writes, the start of each picture).
uint8_t indexColour[32];
// Two background pixels at once: entry a | b << 4 holds the colours of indices a and b, in the
// order they are stored.
uint16_t pairColour[256];
// The same for two sprite pixels: entry a | b << 4 holds the colours of sprite palette entries a
// and b (indices 16 + a and 16 + b).
uint16_t spritePairColour[256];
// Four background pixels at once: entry [a][l << 4 | h] holds the colours of the pixels whose
// pattern bits are the nibbles l (low plane) and h (high plane), leftmost in the lowest byte,
// with attribute a.
uint32_t quadColour[4][256];
bool indexColourStale = true;
bool indexColourBuilt = false;  // the tables hold the colours of indexColour
// Moves on whenever OAM's contents or the sprite height may have changed (a $2004 or $2000
// write, a state load), so that what was worked out from them is worked out again.
uint32_t oamGeneration = 1;
// Where a $2002 read stops being answerable without a catch-up (appuStatusSteady): worked out at
// the first read after the PPU's state has moved or been written.
bool statusKnown = false;
uint64_t statusChangesAt = 0;

void rebuildIndexColours() {
    const uint8_t grey = (appu.mask & 0x01) ? 0x30 : 0x3F;
    const uint8_t* pal = mem.ppu + 0x3F00;
    uint8_t colours[32];
    for (int i = 0; i < 32; ++i) colours[i] = ColourLut[pal[(i & 3) ? i : 0] & grey];
    indexColourStale = false;
    // Most pictures start with the colours of the last one: the tables from them stay.
    if (indexColourBuilt && std::memcmp(colours, indexColour, sizeof colours) == 0) return;
    indexColourBuilt = true;
    std::memcpy(indexColour, colours, sizeof colours);
    for (int i = 0; i < 256; ++i) {
        const uint8_t pair[2] = {indexColour[i & 15], indexColour[i >> 4]};
        std::memcpy(&pairColour[i], pair, sizeof pair);
    }
    for (int i = 0; i < 256; ++i)
        spritePairColour[i] =
            static_cast<uint16_t>(indexColour[16 + (i & 15)] | (indexColour[16 + (i >> 4)] << 8));
    for (int a = 0; a < 4; ++a) {
        // Two pixels from two bits of each plane, then four from two such pairs.
        uint16_t two[16];
        for (int i = 0; i < 16; ++i) {
            const int l = i >> 2, h = i & 3;
            const int first = a << 2 | (l >> 1) | ((h >> 1) << 1);
            const int second = a << 2 | (l & 1) | ((h & 1) << 1);
            two[i] = static_cast<uint16_t>(indexColour[first] | (indexColour[second] << 8));
        }
        for (int i = 0; i < 256; ++i) {
            const int l = i >> 4, h = i & 15;
            quadColour[a][i] = two[(l >> 2) << 2 | (h >> 2)] | (uint32_t{two[(l & 3) << 2 | (h & 3)]} << 16);
        }
    }
}

// Stores the first n (1-8) bytes of `colours` (pixel j in byte j) at out, with no byte beyond.
inline void storePixels(uint8_t* out, uint64_t colours, int n) {
    if (n == 8) {
        std::memcpy(out, &colours, 8);
    } else if (n >= 4) {
        // Two four-byte stores that overlap in the middle.
        const uint32_t head = static_cast<uint32_t>(colours);
        const uint32_t tail = static_cast<uint32_t>(colours >> (8 * (n - 4)));
        std::memcpy(out, &head, 4);
        std::memcpy(out + n - 4, &tail, 4);
    } else if (n >= 2) {
        const uint16_t head = static_cast<uint16_t>(colours);
        const uint16_t tail = static_cast<uint16_t>(colours >> (8 * (n - 2)));
        std::memcpy(out, &head, 2);
        std::memcpy(out + n - 2, &tail, 2);
    } else {
        out[0] = static_cast<uint8_t>(colours);
    }
}

// Eight pixels' bits of one shifter byte side by side: byte j of entry b is bit 7 - j of b
// (kSpread), or bit j of b for a sprite drawn flipped (kSpreadReversed).
struct SpreadTable {
    uint64_t v[256];
};
constexpr SpreadTable spreadTable(bool reversed) {
    SpreadTable t{};
    for (int b = 0; b < 256; ++b)
        for (int j = 0; j < 8; ++j)
            if ((b >> (reversed ? j : 7 - j)) & 1) t.v[b] |= uint64_t{1} << (8 * j);
    return t;
}
constexpr SpreadTable kSpread = spreadTable(false);
constexpr SpreadTable kSpreadReversed = spreadTable(true);

constexpr uint64_t kBytes1 = 0x0101010101010101;

inline void updateNmi() { appu.nmiOutput = (appu.vbl && (appu.ctrl & 0x80)) ? 1 : 0; }

inline uint8_t readNametable(uint16_t a) { return ppuMap.nametable[(a >> 10) & 3][a & 0x3FF]; }

// A12 driven high or low at dot count `at`: a rise after it was low long enough clocks the
// board counter; a board that counts every rise hears of each.
inline void driveA12(bool high, uint64_t at) {
    if (high) {
        if (!appu.a12) {
            appu.a12 = 1;
            if (at - appu.a12LowSince >= kA12LowDots) ammc3Clock();
            if (ammc3.everyRise) aboardA12Rise();
        }
    } else if (appu.a12) {
        appu.a12 = 0;
        appu.a12LowSince = at;
    }
}

// A latching board, or one that counts every rise of A12, must see each background fetch at its
// own dot: the fetches of whole tile groups at once serve neither.
inline bool fetchesSeenOneByOne() { return hooks.onPpuAddress != nullptr || ammc3.everyRise; }

// With A12 low and the background at $1000, the next tile's pattern fetch raises A12 after long
// enough low to clock the board counter: such fetches go at their own dots.
inline bool patternFetchMayClock() { return ammc3.active && (appu.ctrl & 0x10) && !appu.a12; }

inline void watchA12(uint16_t address) { driveA12((address & 0x1000) != 0, appu.dots); }

inline uint8_t readPattern(uint16_t a) {
    if (ammc3.active) watchA12(a);
    const uint8_t v = ppuMap.pattern[(a >> 10) & 7][a & 0x3FF];
    // Latching boards switch their banks on the fetch itself, after the byte was read.
    if (hooks.onPpuAddress) hooks.onPpuAddress(a);
    return v;
}

inline void nametableBusCycle() {
    if (ammc3.active) watchA12(0x2000);
}

void incrementX() {
    if ((appu.v & 0x1F) == 31) {
        appu.v = static_cast<uint16_t>((appu.v & ~0x1F) ^ 0x400);
    } else {
        appu.v += 1;
    }
}

void incrementY() {
    uint16_t v = appu.v;
    if ((v & 0x7000) != 0x7000) {
        v += 0x1000;
    } else {
        v &= ~0x7000;
        int y = (v & 0x3E0) >> 5;
        if (y == 29) {
            y = 0;
            v ^= 0x800;
        } else if (y == 31) {
            y = 0;
        } else {
            y += 1;
        }
        v = static_cast<uint16_t>((v & ~0x3E0) | (y << 5));
    }
    appu.v = v;
}

inline void copyX() { appu.v = static_cast<uint16_t>((appu.v & ~0x041F) | (appu.t & 0x041F)); }
inline void copyY() { appu.v = static_cast<uint16_t>((appu.v & ~0x7BE0) | (appu.t & 0x7BE0)); }

inline void loadShifters() {
    appu.bgLo = static_cast<uint16_t>((appu.bgLo & 0xFF00) | appu.patLo);
    appu.bgHi = static_cast<uint16_t>((appu.bgHi & 0xFF00) | appu.patHi);
    appu.atLo = static_cast<uint16_t>((appu.atLo & 0xFF00) | ((appu.atByte & 1) ? 0xFF : 0x00));
    appu.atHi = static_cast<uint16_t>((appu.atHi & 0xFF00) | ((appu.atByte & 2) ? 0xFF : 0x00));
}

inline void shiftBackground() {
    appu.bgLo <<= 1;
    appu.bgHi <<= 1;
    appu.atLo <<= 1;
    appu.atHi <<= 1;
}

// The background fetches and shifts of a rendering line.
inline void backgroundDot(int dot) {
    if ((dot >= 2 && dot <= 257) || (dot >= 322 && dot <= 337)) {
        shiftBackground();
        if ((dot & 7) == 1) loadShifters();
    }
    if ((dot >= 1 && dot <= 256) || (dot >= 321 && dot <= 336)) {
        switch (dot & 7) {
        case 1:
            nametableBusCycle();
            appu.ntByte = readNametable(static_cast<uint16_t>(0x2000 | (appu.v & 0x0FFF)));
            break;
        case 3: {
            const uint16_t v = appu.v;
            nametableBusCycle();
            const uint8_t at =
                readNametable(static_cast<uint16_t>(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 0x07)));
            appu.atByte = (at >> (((v >> 4) & 4) | (v & 2))) & 3;
            break;
        }
        case 5:
            appu.patLo = readPattern(
                static_cast<uint16_t>(((appu.ctrl & 0x10) << 8) | (appu.ntByte << 4) | ((appu.v >> 12) & 7)));
            break;
        case 7:
            appu.patHi = readPattern(
                static_cast<uint16_t>(((appu.ctrl & 0x10) << 8) | (appu.ntByte << 4) | ((appu.v >> 12) & 7) | 8));
            break;
        case 0: incrementX(); break;
        default: break;
        }
        if (dot == 256) incrementY();
    } else if (dot == 257) {
        copyX();
    } else if (dot == 337 || dot == 339) {
        nametableBusCycle();
        appu.ntByte = readNametable(static_cast<uint16_t>(0x2000 | (appu.v & 0x0FFF)));
    }
}

inline int spriteHeight() { return (appu.ctrl & 0x20) ? 16 : 8; }

// One step of sprite evaluation (every odd dot 65-255): one OAM byte read and handled.
inline void evaluationStep(int line) {
    const uint8_t* oam = mem.spriteRam;
    if (appu.evalDone) {
        // Evaluation has finished: the byte index keeps stepping through OAM, copies fail.
        appu.evalN = (appu.evalN + 1) & 63;
        appu.evalLatch = oam[appu.evalN * 4];
        return;
    }
    const uint8_t value = oam[(appu.evalN * 4 + appu.evalM) & 0xFF];
    appu.evalLatch = value;
    if (appu.evalFound < 8) {
        if (appu.evalM == 0) {
            appu.secondary[appu.evalFound * 4] = value;
            const int row = line - value;
            if (row >= 0 && row < spriteHeight()) {
                appu.evalM = 1;
                if (appu.evalN == 0) appu.evalSprite0 = 1;
            } else {
                appu.evalN = (appu.evalN + 1) & 63;
                if (appu.evalN == 0) appu.evalDone = 1;
            }
        } else {
            appu.secondary[appu.evalFound * 4 + appu.evalM] = value;
            appu.evalM += 1;
            if (appu.evalM == 4) {
                appu.evalM = 0;
                appu.evalFound += 1;
                appu.evalN = (appu.evalN + 1) & 63;
                if (appu.evalN == 0) appu.evalDone = 1;
            }
        }
        return;
    }
    // Eight sprites found: the overflow search, which steps m along with n (the hardware bug).
    if (appu.evalCopying) {
        appu.evalCopying -= 1;
        appu.evalM = (appu.evalM + 1) & 3;
        if (appu.evalM == 0) appu.evalN = (appu.evalN + 1) & 63;
        if (appu.evalCopying == 0) appu.evalDone = 1;
        return;
    }
    const int row = line - value;
    if (row >= 0 && row < spriteHeight()) {
        appu.spriteOverflow = 1;
        appu.evalCopying = 3;
    } else {
        appu.evalN = (appu.evalN + 1) & 63;
        appu.evalM = (appu.evalM + 1) & 3;
        if (appu.evalN == 0) appu.evalDone = 1;
    }
}

// The sprite fetches of dots 257-320 for the next line: slot i on dots 257 + 8i to 264 + 8i
// (phases 0 and 2 nametable cycles, 4 and 6 pattern low and high; slots beyond the sprites found
// fetch tile $FF).

// Dot 257: the line's sprite pixels start empty.
inline void beginSpriteFetches(int line) {
    for (uint64_t groups = lineSpriteGroups; groups; groups &= groups - 1)
        std::memset(lineSprites + 8 * std::countr_zero(groups), 0, 8);
    lineSpriteGroups = 0;
    appu.lineSpriteCount = line == 261 ? 0 : appu.evalFound;
    appu.lineSprite0 = line == 261 ? 0 : appu.evalSprite0;
}

// The pattern address (low plane) of slot i.
inline uint16_t spritePatternAddress(int line, int i) {
    const bool real = i < appu.lineSpriteCount;
    const uint8_t* s = appu.secondary + i * 4;
    const uint8_t tile = real ? s[1] : 0xFF;
    const uint8_t attr = real ? s[2] : 0xFF;
    int row = real ? line - s[0] : 0;
    const int height = spriteHeight();
    if (row < 0 || row >= height) row = 0;
    if (attr & 0x80) row = height - 1 - row;
    if (height == 8) return static_cast<uint16_t>(((appu.ctrl & 0x08) << 9) | (tile << 4) | row);
    return static_cast<uint16_t>(((tile & 1) << 12) | ((tile & 0xFE) << 4) | ((row & 8) << 1) | (row & 7));
}

// Slot i's pixels, from its two pattern bytes, into the line's sprite pixels (a lower slot's
// opaque pixel stays in front; pixels past column 255 are dropped).
inline void placeSprite(int i, uint8_t lo, uint8_t hi) {
    if (i >= appu.lineSpriteCount) return;
    const uint8_t* s = appu.secondary + i * 4;
    const uint8_t attr = s[2];
    // Byte j: pixel j's two pattern bits.
    const uint64_t pixels = (attr & 0x40) ? kSpreadReversed.v[lo] | (kSpreadReversed.v[hi] << 1)
                                          : kSpread.v[lo] | (kSpread.v[hi] << 1);
    const int x0 = s[3];
    const uint8_t tag = static_cast<uint8_t>(((attr & 3) << 2) | ((attr & 0x20) ? 0x40 : 0) |
                                             ((i == 0 && appu.lineSprite0) ? 0x80 : 0));
    uint64_t opaque = (pixels | (pixels >> 1)) & kBytes1;
    if (x0 > 248) opaque &= (uint64_t{1} << (8 * (256 - x0))) - 1;
    if (!opaque) return;
    uint64_t line;
    std::memcpy(&line, lineSprites + x0, sizeof line);
    const uint64_t taken = (line | (line >> 1)) & kBytes1;
    line |= ((opaque & ~taken) * 0xFF) & (pixels | (tag * kBytes1));
    std::memcpy(lineSprites + x0, &line, sizeof line);
    lineSpriteGroups |= (uint64_t{1} << (x0 >> 3)) | (uint64_t{1} << ((x0 + 7) >> 3));
}

inline void spriteFetchDot(int line, int dot) {
    appu.oamAddr = 0;
    const int i = (dot - 257) >> 3;
    const int phase = (dot - 257) & 7;
    if (phase == 0) {
        if (i == 0) beginSpriteFetches(line);
        nametableBusCycle();
        return;
    }
    if (phase == 2) {
        nametableBusCycle();
        return;
    }
    if (phase != 4 && phase != 6) return;
    const uint16_t addr = spritePatternAddress(line, i);
    if (phase == 4) {
        appu.patLo = readPattern(addr);  // the background latches are free during these dots
        return;
    }
    placeSprite(i, appu.patLo, readPattern(static_cast<uint16_t>(addr | 8)));
}

inline void putPixel(int line, int x, uint8_t colour) {
    if (appu.mask & 0x01) colour &= 0x30;
    mem.frameBuffer[line * kFrameBufferPitch + 8 + x] = ColourLut[colour & 0x3F];
}

inline void renderPixel(int line, int x) {
    uint8_t bg = 0;
    if ((appu.mask & 0x08) && (x >= 8 || (appu.mask & 0x02))) {
        const int bit = 15 - appu.fineX;
        bg = static_cast<uint8_t>(((appu.bgLo >> bit) & 1) | (((appu.bgHi >> bit) & 1) << 1));
        if (bg) bg |= static_cast<uint8_t>((((appu.atLo >> bit) & 1) | (((appu.atHi >> bit) & 1) << 1)) << 2);
    }
    uint8_t sp = 0;
    if ((appu.mask & 0x10) && (x >= 8 || (appu.mask & 0x04))) sp = lineSprites[x];
    uint8_t index = bg;
    if (sp) {
        if (bg && (sp & 0x80) && x != 255) appu.spriteZeroHit = 1;
        if (!bg || !(sp & 0x40)) index = static_cast<uint8_t>(0x10 | (sp & 0x0F));
    }
    putPixel(line, x, palette()[(index & 3) ? index : 0]);
}

// A pixel while rendering is off: the backdrop, or the palette entry v points at.
inline void blankPixel(int line, int x) {
    const uint16_t v = appu.v & 0x3FFF;
    putPixel(line, x, (v >= 0x3F00) ? palette()[paletteIndex(v)] : palette()[0]);
}

// Sprite evaluation starts at dot 65 from the sprite the OAM address names.
inline void beginEvaluation() {
    appu.evalN = appu.oamAddr >> 2;
    appu.evalM = appu.oamAddr & 3;
    appu.evalFound = 0;
    appu.evalDone = 0;
    appu.evalSprite0 = 0;
    appu.evalCopying = 0;
}

inline void renderingLineDot(int line, int dot) {
    const bool visible = line < 240;
    backgroundDot(dot);
    if (visible) {
        if (dot >= 1 && dot <= 256) renderPixel(line, dot - 1);
        if (dot >= 65 && dot <= 256) {
            if (dot == 65) {
                beginEvaluation();
            }
            if (dot & 1) evaluationStep(line);
        } else if (dot == 64) {
            std::memset(appu.secondary, 0xFF, sizeof appu.secondary);
        }
    } else if (dot >= 280 && dot <= 304) {
        copyY();
    }
    if (dot >= 257 && dot <= 320) spriteFetchDot(line, dot);
}

// The emphasis bits a visible line begins with, for the display.
inline void noteLineEmphasis(int line) {
    const uint8_t bits = appu.mask & 0xE0;
    lineEmphasis[line] = bits;
    frameEmphasis = line == 0 ? bits : static_cast<uint8_t>(frameEmphasis | bits);
}

inline void stepDot() {
    if (appu.dot == 340 && appu.scanline == 261 && (appu.frame & 1) && appu.skipArmed) {
        // Odd frames skip the pre-render line's last dot when rendering was on at dot 338.
        appu.scanline = 0;
        appu.dot = 0;
        appu.frame += 1;
        noteLineEmphasis(0);
        indexColourStale = true;  // the colour table may have changed between pictures
    }
    const int line = appu.scanline;
    const int dot = appu.dot;
    if (line == 261 && dot == 338) appu.skipArmed = renderingOn();  // the odd-frame skip looks here
    if (line < 240) {
        if (renderingOn())
            renderingLineDot(line, dot);
        else if (dot >= 1 && dot <= 256)
            blankPixel(line, dot - 1);
    } else if (line == 261) {
        if (dot == 1) {
            appu.vbl = 0;
            appu.spriteZeroHit = 0;
            appu.spriteOverflow = 0;
            updateNmi();
        }
        if (renderingOn()) renderingLineDot(line, dot);
    } else if (line == 241 && dot == 1) {
        if (!appu.suppressVbl) appu.vbl = 1;
        appu.suppressVbl = 0;
        updateNmi();
    }
    appu.dots += 1;
    int next = dot + 1;
    if (next > 340) {
        next = 0;
        int nl = line + 1;
        if (nl > 261) {
            nl = 0;
            appu.frame += 1;
            indexColourStale = true;
        }
        appu.scanline = nl;
        if (nl == 240) appuFrameEnded = 1;
        if (nl < 240) noteLineEmphasis(nl);
    }
    appu.dot = next;
}

// The background fetches of dots a to b - 1 of the tile group starting at dot d (d <= a < b <=
// d + 8) of a rendering line: nametable at d, attribute at d + 2, pattern low and high at d + 4
// and d + 6, each at its own dot count so that a board watching A12 sees it when it happens; the
// horizontal step of v at d + 7 (and the vertical one after dot 256). Their results reach the
// shifters at the next group only.
inline void tileFetches(int a, int b, int d) {
    const uint64_t base = appu.dots;
    if (a == d) {
        nametableBusCycle();
        appu.ntByte = readNametable(static_cast<uint16_t>(0x2000 | (appu.v & 0x0FFF)));
    }
    if (a <= d + 2 && d + 2 < b) {
        appu.dots = base + static_cast<uint64_t>(d + 2 - a);
        nametableBusCycle();
        const uint16_t v = appu.v;
        const uint8_t at =
            readNametable(static_cast<uint16_t>(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 0x07)));
        appu.atByte = (at >> (((v >> 4) & 4) | (v & 2))) & 3;
    }
    if (a <= d + 6 && d + 4 < b) {
        const uint16_t pattern =
            static_cast<uint16_t>(((appu.ctrl & 0x10) << 8) | (appu.ntByte << 4) | ((appu.v >> 12) & 7));
        if (a <= d + 4) {
            appu.dots = base + static_cast<uint64_t>(d + 4 - a);
            appu.patLo = readPattern(pattern);
        }
        if (d + 6 < b) {
            appu.dots = base + static_cast<uint64_t>(d + 6 - a);
            appu.patHi = readPattern(static_cast<uint16_t>(pattern | 8));
        }
    }
    appu.dots = base;
    if (d + 7 < b) {
        incrementX();
        if (d == 249) incrementY();
    }
}

// The fetches of a whole tile group when no board latches on them and they cannot clock its
// counter: the same reads and steps of v without each fetch's dot count and A12 watch.
inline void tileFetchesUnwatched(int d) {
    const uint16_t v = appu.v;
    const uint8_t nt = readNametable(static_cast<uint16_t>(0x2000 | (v & 0x0FFF)));
    appu.ntByte = nt;
    const uint8_t at =
        readNametable(static_cast<uint16_t>(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 0x07)));
    appu.atByte = (at >> (((v >> 4) & 4) | (v & 2))) & 3;
    const uint16_t pattern = static_cast<uint16_t>(((appu.ctrl & 0x10) << 8) | (nt << 4) | ((v >> 12) & 7));
    const uint8_t* bank = ppuMap.pattern[(pattern >> 10) & 7];
    appu.patLo = bank[pattern & 0x3FF];
    appu.patHi = bank[(pattern | 8) & 0x3FF];
    incrementX();
    if (d == 249) incrementY();
}

// Bit n of entry y: sprite n's Y puts it on line y (0-239), as the evaluation during line y
// sees it (the sprite is drawn on line y + 1). Worked out again when OAM or the sprite height may
// have changed (oamGeneration), with two answers for the $2002 shortcut: from each line l on,
// the first line whose pixels may show sprite 0 (its Y in range of the line before) and the
// first whose evaluation may find eight sprites (240: none). spritesOnLineCount[y] counts the
// bits of entry y.
uint64_t spritesOnLine[240];
uint8_t spritesOnLineCount[240];
uint8_t firstSprite0Line[241];
uint8_t firstCrowdedLine[241];
uint32_t spritesOnLineGeneration = 0;

[[gnu::noinline]] void rebuildSpritesOnLines() {
    spritesOnLineGeneration = oamGeneration;
    std::memset(spritesOnLine, 0, sizeof spritesOnLine);
    uint8_t* const count = spritesOnLineCount;
    std::memset(count, 0, sizeof spritesOnLineCount);
    const int height = spriteHeight();
    for (int n = 0; n < 64; ++n) {
        const int y = mem.spriteRam[n * 4];
        const int end = std::min(y + height, 240);
        for (int line = y; line < end; ++line) {
            spritesOnLine[line] |= uint64_t{1} << n;
            count[line] += 1;
        }
    }
    firstSprite0Line[240] = firstCrowdedLine[240] = 240;
    for (int l = 239; l >= 0; --l) {
        firstSprite0Line[l] =
            (l >= 1 && (spritesOnLine[l - 1] & 1)) ? static_cast<uint8_t>(l) : firstSprite0Line[l + 1];
        firstCrowdedLine[l] = count[l] >= 8 ? static_cast<uint8_t>(l) : firstCrowdedLine[l + 1];
    }
}

inline const uint64_t* spritesOnLines() {
    if (spritesOnLineGeneration != oamGeneration) [[unlikely]]
        rebuildSpritesOnLines();
    return spritesOnLine;
}

// Sprite evaluation over dots a to b - 1 of a visible line: the secondary OAM cleared at dot 64,
// one step on each odd dot 65-255.
inline void evaluateSprites(int line, int a, int b) {
    int k = a;
    if (k <= 64) {
        std::memset(appu.secondary, 0xFF, sizeof appu.secondary);
        k = 65;
    }
    k |= 1;
    const uint8_t* oam = mem.spriteRam;
    if (k == 65 && b == 257 && appu.oamAddr == 0) {
        const uint64_t found = spritesOnLines()[line];
        const int count = spritesOnLineCount[line];
        if (count < 8) {
            // The whole evaluation from sprite 0 with fewer than eight sprites in range: each of
            // the 64 takes a step (its Y copied to the next free slot) and each one in range three
            // more (its other bytes); the evaluation then ends and the steps left of the 96 only
            // move the byte index. The free slot after the last one found keeps the last Y tested
            // there.
            int slot = 0;
            for (uint64_t rest = found; rest; rest &= rest - 1) {
                std::memcpy(appu.secondary + 4 * slot, oam + 4 * std::countr_zero(rest), 4);
                slot += 1;
            }
            if (!(found >> 63)) appu.secondary[4 * count] = oam[4 * 63];
            appu.evalFound = static_cast<uint8_t>(count);
            appu.evalSprite0 = static_cast<uint8_t>(found & 1);
            appu.evalM = 0;
            appu.evalCopying = 0;
            appu.evalDone = 1;
            appu.evalN = static_cast<uint8_t>((32 - 3 * count) & 63);
            appu.evalLatch = oam[appu.evalN * 4];
            return;
        }
    }
    for (; k < b; k += 2) {
        if (k == 65) beginEvaluation();
        if (appu.evalDone) {
            // Evaluation has finished: the rest of the steps only move the byte index.
            appu.evalN = static_cast<uint8_t>((appu.evalN + (b - k + 1) / 2) & 63);
            appu.evalLatch = oam[appu.evalN * 4];
            return;
        }
        if (appu.evalM == 0 && appu.evalFound < 8) {
            // The common steps: one sprite's Y after another copied and tested, until one is in
            // range, OAM ends or the run does; the sprites on the line say at once which.
            const int n = appu.evalN;
            const int steps = (b - k + 1) / 2;  // this one and those left in the run
            const int toEnd = 64 - n;
            const uint64_t ahead = spritesOnLines()[line] >> n;
            const int found = ahead ? std::countr_zero(ahead) : 64;
            int last;  // the sprite whose Y the last step read
            if (found < toEnd && found < steps) {
                last = n + found;
                appu.evalM = 1;
                if (last == 0) appu.evalSprite0 = 1;
                appu.evalN = static_cast<uint8_t>(last);
                k += 2 * found;
            } else if (toEnd <= steps) {
                last = 63;
                appu.evalDone = 1;
                appu.evalN = 0;
                k += 2 * (toEnd - 1);
            } else {
                last = n + steps - 1;
                appu.evalN = static_cast<uint8_t>(n + steps);
                k += 2 * (steps - 1);
            }
            const uint8_t y = oam[last * 4];
            appu.evalLatch = y;
            appu.secondary[appu.evalFound * 4] = y;
            continue;
        }
        if (appu.evalFound < 8) {
            // A sprite in range: its other three bytes copied, one a step, as far as the run goes.
            const int n = appu.evalN;
            int m = appu.evalM;
            const int copies = std::min(4 - m, (b - k + 1) / 2);
            uint8_t value = 0;
            for (int c = 0; c < copies; ++c, ++m) {
                value = oam[(n * 4 + m) & 0xFF];
                appu.secondary[appu.evalFound * 4 + m] = value;
            }
            appu.evalLatch = value;
            k += 2 * (copies - 1);
            if (m == 4) {
                appu.evalM = 0;
                appu.evalFound += 1;
                appu.evalN = static_cast<uint8_t>((n + 1) & 63);
                if (appu.evalN == 0) appu.evalDone = 1;
            } else {
                appu.evalM = static_cast<uint8_t>(m);
            }
            continue;
        }
        if (!appu.evalCopying) {
            // Eight found: the overflow search, which steps m along with n, one byte a step until
            // one reads in range, OAM ends or the run does.
            const unsigned height = static_cast<unsigned>(spriteHeight());
            int n = appu.evalN, m = appu.evalM;
            for (;;) {
                const uint8_t value = oam[(n * 4 + m) & 0xFF];
                appu.evalLatch = value;
                if (static_cast<unsigned>(line - value) < height) {
                    appu.spriteOverflow = 1;
                    appu.evalCopying = 3;
                    break;
                }
                n = (n + 1) & 63;
                m = (m + 1) & 3;
                if (n == 0) {
                    appu.evalDone = 1;
                    break;
                }
                if (k + 2 >= b) break;
                k += 2;
            }
            appu.evalN = static_cast<uint8_t>(n);
            appu.evalM = static_cast<uint8_t>(m);
            continue;
        }
        evaluationStep(line);
    }
}

// The eight background indices (pattern bits 0-1, attribute bits 2-3, pixel j in byte j) of
// the shifters' bytes of one tile.
inline uint64_t tileIndices(uint8_t lo, uint8_t hi, uint8_t atLo, uint8_t atHi) {
    return kSpread.v[lo] | (kSpread.v[hi] << 1) | (kSpread.v[atLo] << 2) | (kSpread.v[atHi] << 3);
}

// The colours of eight background indices (pixel j in byte j).
inline uint64_t indexColours(uint64_t px) {
    const uint64_t q = px | (px >> 4);  // byte 2i: pixels 2i and 2i + 1
    return uint64_t{pairColour[q & 0xFF]} | (uint64_t{pairColour[(q >> 16) & 0xFF]} << 16) |
           (uint64_t{pairColour[(q >> 32) & 0xFF]} << 32) | (uint64_t{pairColour[(q >> 48) & 0xFF]} << 48);
}

// The colours of a tile's eight pixels from its pattern bytes and attribute bits.
inline uint64_t patternColours(uint32_t lo, uint32_t hi, uint32_t attribute) {
    const uint32_t* quad = quadColour[attribute];
    return quad[(lo & 0xF0) | (hi >> 4)] | (uint64_t{quad[((lo & 0x0F) << 4) | (hi & 0x0F)]} << 32);
}

// The coarse X of v moved on by `tiles` tiles along the row, into the next horizontal nametable
// past its right edge (tiles <= 32).
inline uint16_t stepAlongRow(uint16_t v, int tiles) {
    int cx = (v & 0x1F) + tiles;
    if (cx >= 32) {
        cx -= 32;
        v ^= 0x400;
    }
    return static_cast<uint16_t>((v & ~0x1F) | cx);
}

// The attribute bits of the tile v points at.
inline uint32_t attributeBits(uint16_t v) {
    const uint8_t at =
        readNametable(static_cast<uint16_t>(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 0x07)));
    return (at >> (((v >> 4) & 4) | (v & 2))) & 3;
}

// The background fetches of the tile v points at, as a tile group makes them: its pattern low
// byte, high byte << 8, attribute bits << 16 and nametable byte << 24.
inline uint32_t fetchWholeTile(uint16_t v) {
    const uint8_t nt = readNametable(static_cast<uint16_t>(0x2000 | (v & 0x0FFF)));
    const uint32_t attribute = attributeBits(v);
    const uint16_t pattern = static_cast<uint16_t>(((appu.ctrl & 0x10) << 8) | (nt << 4) | ((v >> 12) & 7));
    const uint8_t* bank = ppuMap.pattern[pattern >> 10];
    return bank[pattern & 0x3FF] | (bank[(pattern | 8) & 0x3FF] << 8) | (attribute << 16) |
           (uint32_t{nt} << 24);
}

// A walk along a nametable row, painting whole tiles: the row's names and attribute bytes in the
// current nametable, the pattern table (its four 1 KB banks, their first plus the fine Y when
// they follow each other in memory), the tile at coarse X cx and the index j of the next tile,
// whose colours go to out + 8j and (when kept) its pattern bytes to lo[j] and hi[j].
struct RowWalk {
    const uint8_t* names;
    const uint8_t* attributes;
    const uint8_t* base;
    const uint8_t* const* banks;
    uint8_t* lo;
    uint8_t* hi;
    uint8_t* out;
    int attributeShift;
    int fineY;
    int cx;
    int j;
};

template <bool Contiguous, bool Keep>
inline void paintTile(RowWalk& w, uint32_t attribute) {
    const size_t nt = w.names[w.cx];
    const uint8_t* pattern =
        Contiguous ? w.base + (nt << 4) : w.banks[nt >> 6] + (((nt & 0x3F) << 4) | w.fineY);
    const uint32_t lo = pattern[0], hi = pattern[8];
    if constexpr (Keep) {
        w.lo[w.j] = static_cast<uint8_t>(lo);
        w.hi[w.j] = static_cast<uint8_t>(hi);
    }
    const uint64_t colours = patternColours(lo, hi, attribute);
    std::memcpy(w.out + 8 * w.j, &colours, 8);
    w.j += 1;
    w.cx += 1;
}

// The tiles up to index `to`, within one nametable: four at a time where they share one
// attribute byte (from a coarse X that is a multiple of four), two of them to each of its fields.
template <bool Contiguous, bool Keep>
inline void paintTiles(RowWalk& w, int to) {
    auto attribute = [&] {
        return static_cast<uint32_t>((w.attributes[w.cx >> 2] >> (w.attributeShift | (w.cx & 2))) & 3);
    };
    while (w.j < to && (w.cx & 3)) paintTile<Contiguous, Keep>(w, attribute());
    while (w.j + 4 <= to) {
        const uint32_t fields = w.attributes[w.cx >> 2] >> w.attributeShift;
        paintTile<Contiguous, Keep>(w, fields & 3);
        paintTile<Contiguous, Keep>(w, fields & 3);
        paintTile<Contiguous, Keep>(w, (fields >> 2) & 3);
        paintTile<Contiguous, Keep>(w, (fields >> 2) & 3);
    }
    while (w.j < to) paintTile<Contiguous, Keep>(w, attribute());
}

// The colours and pattern bytes of `count` tiles along the row from the one v points at (the
// fetches of whole tile groups without their effects on the fetch latches and v): tile j's at
// out + 8j, lo[j] and hi[j] (Keep). Contiguous: the four 1 KB banks of the pattern table follow
// each other in memory.
template <bool Contiguous, bool Keep>
[[gnu::noinline]] void paintRow(uint16_t v, int count, uint8_t* out, uint8_t* lo, uint8_t* hi) {
    RowWalk w;
    w.fineY = (v >> 12) & 7;
    w.banks = ppuMap.pattern + ((appu.ctrl & 0x10) >> 2);
    w.base = w.banks[0] + w.fineY;
    w.attributeShift = (v >> 4) & 4;
    w.lo = lo;
    w.hi = hi;
    w.out = out;
    w.cx = v & 0x1F;
    w.j = 0;
    const int rowOffset = v & 0x3E0, attributeOffset = 0x3C0 | ((v >> 4) & 0x38);
    while (w.j < count) {
        // Along one nametable up to its right edge, then on in the next.
        const uint8_t* table = ppuMap.nametable[(v >> 10) & 3];
        w.names = table + rowOffset;
        w.attributes = table + attributeOffset;
        paintTiles<Contiguous, Keep>(w, std::min(count, w.j + 32 - w.cx));
        w.cx = 0;
        v ^= 0x400;
    }
}

// Eight pixels with sprite pixels among them, over the background colours already at out: the
// opaque background pixels (bit 7 - j for pixel j), the sprite pixels (as lineSprites holds
// them), the first at column x0. Raises the sprite-0 hit where an opaque sprite-0 pixel meets an
// opaque background pixel (not on column 255).
inline void mergeSprites(uint8_t* out, int x0, uint8_t bgOpaqueBits, uint64_t sprites) {
    const uint64_t bgOpaque = kSpread.v[bgOpaqueBits];
    const uint64_t spOpaque = (sprites | (sprites >> 1)) & kBytes1;
    uint64_t hit = bgOpaque & spOpaque & (sprites >> 7);
    if (x0 == 248) hit &= ~(uint64_t{0xFF} << 56);
    if (hit) appu.spriteZeroHit = 1;
    // A sprite pixel shows where it is opaque, unless it is behind an opaque background pixel.
    const uint64_t show = (spOpaque & ~(bgOpaque & (sprites >> 6))) * 0xFF;
    // Byte 2i: the palette entries of pixels 2i and 2i + 1.
    const uint64_t q = (sprites & (kBytes1 * 0x0F)) | ((sprites >> 4) & (kBytes1 * 0xF0));
    const uint64_t colours = uint64_t{spritePairColour[q & 0xFF]} |
                             (uint64_t{spritePairColour[(q >> 16) & 0xFF]} << 16) |
                             (uint64_t{spritePairColour[(q >> 32) & 0xFF]} << 32) |
                             (uint64_t{spritePairColour[(q >> 48) & 0xFF]} << 48);
    uint64_t background;
    std::memcpy(&background, out, 8);
    const uint64_t merged = (colours & show) | (background & ~show);
    std::memcpy(out, &merged, 8);
}

// Whether a shifter's low byte holds one tile's attribute bit whole.
inline bool wholeAttribute(uint16_t shifter) {
    const uint8_t low = static_cast<uint8_t>(shifter);
    return low == 0x00 || low == 0xFF;
}

// The tiles of n whole tile groups from dot d of a visible line as wholeGroups numbers them:
// tile 0 (the shifters' high bytes after the first group's first dot, its attribute bytes as they
// stand), tile 1 (pattern low byte, high byte << 8, attribute bits << 16) and the tiles the
// groups fetch from v on.
struct GroupTiles {
    uint8_t lo0, hi0, atLo0, atHi0;
    uint32_t tile1;
    uint16_t v;
};

// Draws n whole tile groups from dot d of a visible line, background and sprites, and raises the
// sprite-0 hit where it happens. Tile k's pixels lie at columns 8k - fine to 8k - fine + 7 of the
// run. Without a fine scroll they are painted in place; otherwise the tiles shown are painted
// whole, in a row eight columns wider on each side, and the run's columns copied from there.
// Returns whether the background is shown; then, where the run has sprite pixels or keepNext
// asks for them, the pattern bytes of tiles 0 to n (to n + 1 with keepNext) are left in lo and
// hi.
bool paintGroups(int line, int d, int n, const GroupTiles& t, uint8_t* lo, uint8_t* hi, bool keepNext) {
    const bool lineStart = d == 1;
    const int fine = appu.fineX;
    const bool bgShown = (appu.mask & 0x08) != 0;
    uint8_t* const out = mem.frameBuffer + line * kFrameBufferPitch + 8 + (d - 1);
    // The groups of the run with sprite pixels (d - 1 is a multiple of 8).
    const uint64_t spriteGroups =
        (appu.mask & 0x10) ? (lineSpriteGroups >> ((d - 1) >> 3)) & ((uint64_t{1} << n) - 1) : 0;
    if (bgShown) {
        // Tiles 2 to n are shown (tile n only with a fine scroll); tile n + 1 is fetched when kept.
        const bool inPlace = fine == 0 && !keepNext;
        const int fetched = inPlace ? n - 2 : keepNext ? n : n - 1;
        alignas(8) uint8_t row[8 + 8 * 34];
        uint8_t* const at = inPlace ? out : row + 8 - fine;
        const uint64_t first = indexColours(tileIndices(t.lo0, t.hi0, t.atLo0, t.atHi0));
        std::memcpy(at, &first, 8);
        lo[0] = t.lo0;
        hi[0] = t.hi0;
        lo[n] = hi[n] = 0;  // not fetched in place, where tile n is not shown
        if (n > 1 || !inPlace) {
            const uint64_t second = patternColours(t.tile1 & 0xFF, (t.tile1 >> 8) & 0xFF, t.tile1 >> 16);
            std::memcpy(at + 8, &second, 8);
            lo[1] = static_cast<uint8_t>(t.tile1);
            hi[1] = static_cast<uint8_t>(t.tile1 >> 8);
        }
        const uint8_t* const* banks = ppuMap.pattern + ((appu.ctrl & 0x10) >> 2);
        const bool contiguous =
            banks[1] == banks[0] + 0x400 && banks[2] == banks[0] + 0x800 && banks[3] == banks[0] + 0xC00;
        // The pattern bytes are wanted for the tiles kept and where sprites are drawn.
        const bool keep = keepNext || spriteGroups;
        if (fetched > 0) {
            if (contiguous && keep) {
                paintRow<true, true>(t.v, fetched, at + 16, lo + 2, hi + 2);
            } else if (contiguous) {
                paintRow<true, false>(t.v, fetched, at + 16, lo + 2, hi + 2);
            } else if (keep) {
                paintRow<false, true>(t.v, fetched, at + 16, lo + 2, hi + 2);
            } else {
                paintRow<false, false>(t.v, fetched, at + 16, lo + 2, hi + 2);
            }
        }
        if (!inPlace) std::memcpy(out, row + 8, static_cast<size_t>(8 * n));
    } else {
        std::memset(out, indexColour[0], static_cast<size_t>(8 * n));
    }
    // The leftmost eight columns may hide the background, the sprites or both.
    const bool clipBackground = lineStart && !(appu.mask & 0x02);
    const bool clipSprites = lineStart && !(appu.mask & 0x04);
    if (clipBackground) std::memset(out, indexColour[0], 8);
    // The groups with sprite pixels, over the background.
    const int x0 = d - 1;
    uint64_t groups = spriteGroups;
    if (clipSprites) groups &= ~uint64_t{1};
    for (; groups; groups &= groups - 1) {
        const int i = std::countr_zero(groups);
        uint64_t sprites;
        std::memcpy(&sprites, lineSprites + x0 + 8 * i, sizeof sprites);
        uint8_t bits = 0;
        if (bgShown && !(i == 0 && clipBackground)) {
            const int opaque = (lo[i] | hi[i]) << 8 | lo[i + 1] | hi[i + 1];
            bits = static_cast<uint8_t>((opaque << fine) >> 8);
        }
        mergeSprites(out + 8 * i, x0 + 8 * i, bits, sprites);
    }
    return bgShown;
}

// A12 as n whole tile groups (or the two prefetched tiles) from dot count `dots` leave it for the
// board counter: it falls at each nametable fetch; with the background at $1000 it rises again at
// the pattern fetch four dots later, too soon to clock the counter.
inline void tileGroupsA12(int n, uint64_t dots) {
    if (!ammc3.active) return;
    if (appu.ctrl & 0x10) {
        appu.a12LowSince = dots + static_cast<uint64_t>(8 * (n - 1));
    } else if (appu.a12) {
        appu.a12LowSince = dots;
        appu.a12 = 0;
    }
}

// Whole tile groups from dot d (d = 1 + 8i, d + 8 <= b <= 257) of a rendering line, while no
// board latches on the fetches and they cannot clock its counter (see renderRun): the shifters'
// work done a tile at a time. At each group's first dot the shifters' high bytes hold the tile
// before and their low bytes take the tile fetched one group earlier (on dot 1 they neither
// shift nor load: they hold the two tiles the last line prefetched, whose attribute bytes must be
// whole), so the group's eight pixels are bytes fineX to fineX + 7 of the two tiles' pixels side
// by side. Returns the dot after the last group; the shifters, v and the fetch latches are left
// as the dots leave them.
template <bool Visible>
[[gnu::noinline]] int wholeGroups(int line, int d, int b, uint16_t& bgLo, uint16_t& bgHi, uint16_t& atLo,
                                  uint16_t& atHi, uint64_t& dots) {
    const int n = (b - d) >> 3;
    // Tile 0 is in the shifters' high bytes after the shift on the first group's first dot (its
    // attribute bytes need not be whole); tile 1 is the one fetched before the first group and
    // tile i + 2 the one group i fetches. Group i shows tiles i and i + 1.
    const bool lineStart = d == 1;
    const int high = lineStart ? 8 : 7;
    GroupTiles t;
    t.lo0 = static_cast<uint8_t>(bgLo >> high);
    t.hi0 = static_cast<uint8_t>(bgHi >> high);
    t.atLo0 = static_cast<uint8_t>(atLo >> high);
    t.atHi0 = static_cast<uint8_t>(atHi >> high);
    t.tile1 = lineStart ? (bgLo & 0xFF) | ((bgHi & 0xFF) << 8) | ((atLo & 1) << 16) | ((atHi & 1) << 17)
                        : appu.patLo | (appu.patHi << 8) | (appu.atByte << 16);
    t.v = appu.v;
    const uint16_t v = t.v;
    // Tiles n - 1 to n + 1 as the shifters and latches keep them: pattern low byte, high byte << 8,
    // attribute bits << 16 and (tile n + 1) nametable byte << 24.
    uint32_t kept[3];
    bool painted = false;
    if constexpr (Visible) {
        // The pattern bytes of tiles 0 to n + 1.
        uint8_t lo[34], hi[34];
        if (paintGroups(line, d, n, t, lo, hi, true)) {
            // The kept tiles from the pattern bytes fetched, their attribute bits and the last
            // nametable byte read again.
            for (int k = n - 1; k <= n + 1; ++k) {
                if (k < 2) continue;
                const uint16_t vk = stepAlongRow(v, k - 2);
                kept[k - n + 1] = lo[k] | (hi[k] << 8) | (attributeBits(vk) << 16);
            }
            const uint16_t vNext = stepAlongRow(v, n - 1);
            kept[2] |= uint32_t{readNametable(static_cast<uint16_t>(0x2000 | (vNext & 0x0FFF)))} << 24;
            painted = true;
        }
    }
    if (!painted) {
        for (int k = n - 1; k <= n + 1; ++k)
            if (k >= 2) kept[k - n + 1] = fetchWholeTile(stepAlongRow(v, k - 2));
    }
    // The fetches leave v past tile n + 1, tile n + 1 in the latches, and tile n behind tile
    // n - 1 in the shifters, shifted seven times since.
    auto fetched = [&](int k) { return k == 1 ? t.tile1 : kept[k - n + 1]; };
    const uint32_t next = fetched(n + 1);
    const uint32_t last = fetched(n);
    appu.v = stepAlongRow(v, n);
    appu.ntByte = static_cast<uint8_t>(next >> 24);
    appu.patLo = static_cast<uint8_t>(next);
    appu.patHi = static_cast<uint8_t>(next >> 8);
    appu.atByte = static_cast<uint8_t>((next >> 16) & 3);
    tileGroupsA12(n, dots);
    uint8_t pLo = t.lo0, pHi = t.hi0, pAtLo = t.atLo0, pAtHi = t.atHi0;
    if (n > 1) {
        const uint32_t before = fetched(n - 1);
        pLo = static_cast<uint8_t>(before);
        pHi = static_cast<uint8_t>(before >> 8);
        pAtLo = (before & 0x10000) ? 0xFF : 0;
        pAtHi = (before & 0x20000) ? 0xFF : 0;
    }
    bgLo = static_cast<uint16_t>((pLo << 8 | (last & 0xFF)) << 7);
    bgHi = static_cast<uint16_t>((pHi << 8 | ((last >> 8) & 0xFF)) << 7);
    atLo = static_cast<uint16_t>((pAtLo << 8 | ((last & 0x10000) ? 0xFF : 0)) << 7);
    atHi = static_cast<uint16_t>((pAtHi << 8 | ((last & 0x20000) ? 0xFF : 0)) << 7);
    dots += static_cast<uint64_t>(8 * n);
    d += 8 * n;
    if (d == 257) incrementY();
    return d;
}

// Dots a to b - 1 (1 <= a < b <= 257, or 321 <= a < b <= 337 for the next line's first two
// tiles) of a rendering line, all at once: the same work as single calls of stepDot in the same
// order of effects. Within one catch-up no register changes, so each tile group's pixels come
// from the shifters as they stand after its first dot of the run. `visible` is false on the
// pre-render line and for the prefetch (fetches and shifts, no pixels, no evaluation).
void renderRun(int line, int a, int b, bool visible) {
    if (visible && b > 64) evaluateSprites(line, a, b);
    if (visible && indexColourStale) rebuildIndexColours();
    const uint8_t mask = appu.mask;
    const bool bgOn = (mask & 0x08) != 0;
    const bool spOn = (mask & 0x10) != 0;
    const int down = 8 - appu.fineX;
    uint8_t* const row = mem.frameBuffer + line * kFrameBufferPitch + 8;
    const bool latching = fetchesSeenOneByOne();
    // The shifters and the dot count in locals for the run (nothing else reads them meanwhile).
    uint16_t bgLo = appu.bgLo, bgHi = appu.bgHi, atLo = appu.atLo, atHi = appu.atHi;
    uint64_t dots = appu.dots;
    int k = a;
    while (k < b) {
        const int d = ((k - 1) & ~7) + 1;
        if (k == d && d + 8 <= b && b <= 257 && !latching && !patternFetchMayClock() &&
            (d != 1 || (visible && wholeAttribute(atLo) && wholeAttribute(atHi)))) {
            k = visible ? wholeGroups<true>(line, d, b, bgLo, bgHi, atLo, atHi, dots)
                        : wholeGroups<false>(line, d, b, bgLo, bgHi, atLo, atHi, dots);
            continue;
        }
        const int e = d + 8 < b ? d + 8 : b;
        if (k != 1 && k != 321) {  // the shifters rest on the first dot of a line and of the prefetch
            bgLo = static_cast<uint16_t>(bgLo << 1);
            bgHi = static_cast<uint16_t>(bgHi << 1);
            atLo = static_cast<uint16_t>(atLo << 1);
            atHi = static_cast<uint16_t>(atHi << 1);
            if (k == d) {
                bgLo = static_cast<uint16_t>((bgLo & 0xFF00) | appu.patLo);
                bgHi = static_cast<uint16_t>((bgHi & 0xFF00) | appu.patHi);
                atLo = static_cast<uint16_t>((atLo & 0xFF00) | ((appu.atByte & 1) ? 0xFF : 0x00));
                atHi = static_cast<uint16_t>((atHi & 0xFF00) | ((appu.atByte & 2) ? 0xFF : 0x00));
            }
        }
        if (k == d && e == d + 8 && !latching && !patternFetchMayClock()) {
            // A whole tile whose fetches cannot clock the board counter: A12 falls at the
            // nametable fetch if it was high, and with the background at $1000 rises again at
            // the pattern fetch, only four dots later.
            if (ammc3.active && appu.a12) {
                appu.a12LowSince = dots;
                appu.a12 = (appu.ctrl & 0x10) ? 1 : 0;
            }
            tileFetchesUnwatched(d);
        } else {
            appu.dots = dots;
            tileFetches(k, e, d);
        }
        const int n = e - k;
        if (visible) {
            // Byte j of px is pixel j's background index (pattern bits 0-1, attribute bits 2-3).
            const int x0 = k - 1;
            uint64_t px = 0;
            if (bgOn && (x0 >= 8 || (mask & 0x02))) {
                px = kSpread.v[static_cast<uint8_t>(bgLo >> down)] |
                     (kSpread.v[static_cast<uint8_t>(bgHi >> down)] << 1) |
                     (kSpread.v[static_cast<uint8_t>(atLo >> down)] << 2) |
                     (kSpread.v[static_cast<uint8_t>(atHi >> down)] << 3);
            }
            uint8_t* out = row + x0;
            uint64_t sprites = 0;
            if (spOn && (x0 >= 8 || (mask & 0x04))) {
                static_assert(std::endian::native == std::endian::little, "pixel j is byte j of the word");
                std::memcpy(&sprites, lineSprites + x0, sizeof sprites);
                if (n < 8) sprites &= (uint64_t{1} << (8 * n)) - 1;
            }
            if (sprites == 0) {
                // No sprite pixel here: the background alone.
                // Byte 2i of q holds pixels 2i and 2i + 1.
                const uint64_t q = px | (px >> 4);
                const uint64_t colours = uint64_t{pairColour[q & 0xFF]} |
                                         (uint64_t{pairColour[(q >> 16) & 0xFF]} << 16) |
                                         (uint64_t{pairColour[(q >> 32) & 0xFF]} << 32) |
                                         (uint64_t{pairColour[(q >> 48) & 0xFF]} << 48);
                storePixels(out, colours, n);
            } else {
                for (int j = 0; j < n; ++j) {
                    const int x = x0 + j;
                    uint8_t index = static_cast<uint8_t>((px >> (8 * j)) & 15);
                    if (!(index & 3)) index = 0;
                    const uint8_t sp = static_cast<uint8_t>(sprites >> (8 * j));
                    if (sp) {
                        if (index && (sp & 0x80) && x != 255) appu.spriteZeroHit = 1;
                        if (!index || !(sp & 0x40)) index = static_cast<uint8_t>(0x10 | (sp & 0x0F));
                    }
                    out[j] = indexColour[index];
                }
            }
        }
        // The shifts of dots k + 1 to e - 1.
        const int rest = n - 1;
        bgLo = static_cast<uint16_t>(bgLo << rest);
        bgHi = static_cast<uint16_t>(bgHi << rest);
        atLo = static_cast<uint16_t>(atLo << rest);
        atHi = static_cast<uint16_t>(atHi << rest);
        dots += static_cast<uint64_t>(n);
        k = e;
    }
    appu.bgLo = bgLo;
    appu.bgHi = bgHi;
    appu.atLo = atLo;
    appu.atHi = atHi;
    appu.dots = dots;
    appu.dot = b;
}

// The frame in which the latch was last checked for decay: a bit decays only when the frame
// count moves on (a bit driven since then was refreshed in this very frame), so one check per
// frame suffices. Forgotten when the PPU's record is replaced.
uint32_t latchCheckedFrame = 0;
bool latchChecked = false;

void decayLatchBits() {
    latchChecked = true;
    latchCheckedFrame = appu.frame;
    for (int b = 0; b < 8; ++b)
        if ((appu.ioLatch >> b) & 1)
            if (appu.frame - appu.latchRefresh[b] > kLatchDecayFrames) appu.ioLatch &= static_cast<uint8_t>(~(1 << b));
}

inline void decayLatch() {
    if (!latchChecked || latchCheckedFrame != appu.frame) decayLatchBits();
}

void driveLatch(uint8_t value, uint8_t bits) {
    appu.ioLatch = static_cast<uint8_t>((appu.ioLatch & ~bits) | (value & bits));
    const uint32_t frame = appu.frame;
    if (bits == 0xFF) {
        for (uint32_t& refresh : appu.latchRefresh) refresh = frame;
    } else if (bits == 0xE0) {
        appu.latchRefresh[5] = appu.latchRefresh[6] = appu.latchRefresh[7] = frame;
    } else {
        for (int b = 0; b < 8; ++b)
            if ((bits >> b) & 1) appu.latchRefresh[b] = frame;
    }
}

inline bool renderingActive() { return renderingOn() && (appu.scanline < 240 || appu.scanline == 261); }

void advanceAfterAccess() {
    if (renderingActive()) {
        // Accesses through $2007 while rendering step v as the fetches do.
        incrementX();
        incrementY();
    } else {
        appu.v = static_cast<uint16_t>((appu.v + ((appu.ctrl & 0x04) ? 32 : 1)) & 0x7FFF);
        if (ammc3.active) appuA12(appu.v);
    }
}

uint8_t readVram(uint16_t a) {
    a &= 0x3FFF;
    if (a < 0x2000) return readPattern(a);
    return readNametable(a);
}

void writeVram(uint16_t a, uint8_t value) {
    a &= 0x3FFF;
    if (a >= 0x3F00) {
        const uint8_t i = paletteIndex(a);
        palette()[i] = value & 0x3F;
        if ((i & 3) == 0) palette()[i | 0x10] = value & 0x3F;
        PaletteColours[i] = ColourLut[value & 0x3F];
        indexColourStale = true;
    } else if (a >= 0x2000) {
        const int slot = (a >> 10) & 3;
        if (!state.ntFromRom[slot]) ppuMap.nametable[slot][a & 0x3FF] = value;
    } else {
        if (ammc3.active) appuA12(a);
        if (hooks.onPpuAddress) hooks.onPpuAddress(a);
        if (state.chrRamWritable) ppuMap.pattern[a >> 10][a & 0x3FF] = value;
    }
}

uint8_t readOamPort() {
    if (renderingActive()) {
        const int dot = appu.dot;
        if (appu.scanline < 240 && dot >= 1 && dot <= 64) return 0xFF;
        if (appu.scanline < 240 && dot >= 65 && dot <= 256) return appu.evalLatch;
        if (dot >= 257 && dot <= 320) {
            const int i = (dot - 257) >> 3;
            const int phase = (dot - 257) & 7;
            return appu.secondary[i * 4 + (phase < 3 ? phase : 3)];
        }
        return appu.secondary[0];
    }
    uint8_t v = mem.spriteRam[appu.oamAddr];
    if ((appu.oamAddr & 3) == 2) v &= 0xE3;  // the attribute byte has no bits 2-4
    return v;
}

}  // namespace

void appuA12(uint16_t address) { watchA12(address); }

namespace {

// Dots from the current position to (line, dot), in the frame's order (0 when there).
inline uint64_t dotsUntil(int line, int dot) {
    const int here = appu.scanline * 341 + appu.dot;
    const int there = line * 341 + dot;
    return static_cast<uint64_t>(there >= here ? there - here : there + 262 * 341 - here);
}

// A counted A12 rise needs A12 low for kA12LowDots first, so two counted rises are at least
// one dot more apart.
constexpr uint64_t kDotsPerCounterClock = kA12LowDots + 1;

void planNextEvent() {
    statusKnown = false;
    uint64_t next = dotsUntil(240, 0);
    if (ammc3.active && ammc3.enabled && !acpu.boardIrq) {
        // The counter's IRQ can rise no sooner than its count of clocks allows.
        // A counter of 0 or one to be reloaded takes the latch at the next clock first.
        const uint64_t clocks = (ammc3.reload || ammc3.counter == 0) ? ammc3.latch : ammc3.counter - 1u;
        const uint64_t soonest = clocks * kDotsPerCounterClock;
        if (soonest < next) next = soonest;
    }
    const uint64_t set = dotsUntil(241, 1);
    const uint64_t clear = dotsUntil(261, 1);
    if (set < next) next = set;
    if (clear < next) next = clear;
    // One dot early, for the odd frames' skipped dot.
    appu.nextEvent = appu.dots + (next > 0 ? next - 1 : 0);
}

}  // namespace

namespace {

// Dots a to b - 1 of the sprite fetches (257-320) of a rendering line, slot by slot, each bus
// access at its own dot count; every dot sets the OAM address to 0.
void spriteSpan(int line, int a, int b) {
    const uint64_t base = appu.dots;
    if (a == 257) {
        shiftBackground();  // dot 257 ends the background's shifting with a last load
        loadShifters();
        copyX();
        beginSpriteFetches(line);
    }
    // The pre-render line also copies the vertical bits on dots 280-304 (the same bits each dot).
    if (line == 261 && a <= 304 && b > 280) copyY();
    appu.oamAddr = 0;
    if (hooks.onPpuAddress) {
        // A latching board sees every pattern fetch at its own dot count.
        for (int i = (a - 257) >> 3; i < 8; ++i) {
            const int s0 = 257 + 8 * i;
            if (s0 >= b) break;
            if (ammc3.active) {
                for (int phase = 0; phase <= 2; phase += 2) {
                    if (a <= s0 + phase && s0 + phase < b) {
                        appu.dots = base + static_cast<uint64_t>(s0 + phase - a);
                        nametableBusCycle();
                    }
                }
            }
            if (a <= s0 + 6 && s0 + 4 < b) {
                const uint16_t addr = spritePatternAddress(line, i);
                if (a <= s0 + 4) {
                    appu.dots = base + static_cast<uint64_t>(s0 + 4 - a);
                    appu.patLo = readPattern(addr);
                }
                if (s0 + 6 < b) {
                    appu.dots = base + static_cast<uint64_t>(s0 + 6 - a);
                    placeSprite(i, appu.patLo, readPattern(static_cast<uint16_t>(addr | 8)));
                }
            }
        }
        appu.dot = b;
        appu.dots = base + static_cast<uint64_t>(b - a);
        return;
    }
    const bool counter = ammc3.active != 0;
    const int count = appu.lineSpriteCount;
    // A12 as a slot's fetches drive it (the counter sees its rises): low from the nametable
    // cycle on phase 0 (or 2, when the span starts there), and as the pattern address says from
    // the fetch on phase 4 (or 6).
    auto a12At = [&](bool high, int dot) { driveA12(high, base + static_cast<uint64_t>(dot - a)); };
    for (int i = (a - 257) >> 3; i < 8; ++i) {
        const int s0 = 257 + 8 * i;
        if (s0 >= b) break;
        if (counter && i > count && a <= 257 + 8 * count && b == 321 && !ammc3.everyRise) {
            // The empty slots all fetch tile $FF, at one level of A12. Once the first has been
            // fetched in this span, the others change nothing at a low level; at a high one each
            // falls and rises again four dots later, too soon to clock the counter, so only the
            // last fall's dot count stays.
            const uint16_t addr = spritePatternAddress(line, 7);
            if (addr & 0x1000) appu.a12LowSince = base + static_cast<uint64_t>(257 + 8 * 7 - a);
            appu.patLo = ppuMap.pattern[(addr >> 10) & 7][addr & 0x3FF];
            break;
        }
        if (!counter && i >= count) {
            // Without a board that sees the fetches, a slot without a sprite (tile $FF) leaves
            // nothing but the pattern latch, which the last such fetch of the span sets.
            const int last = std::max(i, std::min(7, (b - 262) >> 3));  // the last slot whose dot 4 is in the span
            const int l0 = 257 + 8 * last;
            if (a <= l0 + 4 && l0 + 4 < b) {
                const uint16_t addr = spritePatternAddress(line, last);
                appu.patLo = ppuMap.pattern[(addr >> 10) & 7][addr & 0x3FF];
            }
            break;
        }
        if (counter) {
            if (a <= s0 && s0 < b) {
                a12At(false, s0);
            } else if (a <= s0 + 2 && s0 + 2 < b) {
                a12At(false, s0 + 2);
            }
        }
        if (a <= s0 + 6 && s0 + 4 < b) {
            const uint16_t addr = spritePatternAddress(line, i);
            const uint8_t* bank = ppuMap.pattern[(addr >> 10) & 7];
            if (counter) a12At((addr & 0x1000) != 0, a <= s0 + 4 ? s0 + 4 : s0 + 6);
            if (a <= s0 + 4) appu.patLo = bank[addr & 0x3FF];
            if (s0 + 6 < b) placeSprite(i, appu.patLo, bank[(addr | 8) & 0x3FF]);
        }
    }
    appu.dot = b;
    appu.dots = base + static_cast<uint64_t>(b - a);
}

// The fetches of the next line's first two tiles: v moves past both, the second waits in the fetch
// latches; returns the first (as fetchWholeTile gives it).
inline uint32_t fetchFirstTwoTiles() {
    const uint16_t v1 = stepAlongRow(appu.v, 1);
    const uint32_t first = fetchWholeTile(appu.v);
    const uint32_t second = fetchWholeTile(v1);
    appu.v = stepAlongRow(v1, 1);
    appu.ntByte = static_cast<uint8_t>(second >> 24);
    appu.patLo = static_cast<uint8_t>(second);
    appu.patHi = static_cast<uint8_t>(second >> 8);
    appu.atByte = static_cast<uint8_t>((second >> 16) & 3);
    return first;
}

// Dots 321-336 of a rendering line, the two tiles the next line starts with, when no board
// latches on the fetches and they cannot clock its counter (see renderRun): the shifters rest
// on dot 321, shift seven times, shift and take the first tile on dot 329 and shift seven times
// more; the second tile waits in the fetch latches.
void prefetchGroups() {
    const uint32_t first = fetchFirstTwoTiles();
    tileGroupsA12(2, appu.dots);
    appu.bgLo = static_cast<uint16_t>((((appu.bgLo & 0xFF) << 8) | (first & 0xFF)) << 7);
    appu.bgHi = static_cast<uint16_t>((((appu.bgHi & 0xFF) << 8) | ((first >> 8) & 0xFF)) << 7);
    appu.atLo = static_cast<uint16_t>((((appu.atLo & 0xFF) << 8) | ((first & 0x10000) ? 0xFF : 0)) << 7);
    appu.atHi = static_cast<uint16_t>((((appu.atHi & 0xFF) << 8) | ((first & 0x20000) ? 0xFF : 0)) << 7);
    appu.dots += 16;
    appu.dot = 337;
}

// Dots a to b - 1 of dots 337-339 of a rendering line: the shifters' last shift and load on
// dot 337, and the two nametable fetches on dots 337 and 339 (each at its own dot count for the
// A12 watch).
void prefetchSpan(int a, int b) {
    const uint64_t base = appu.dots;
    if (a == 337) {
        shiftBackground();
        loadShifters();
        nametableBusCycle();
        appu.ntByte = readNametable(static_cast<uint16_t>(0x2000 | (appu.v & 0x0FFF)));
    }
    if (a <= 339 && 339 < b) {
        appu.dots = base + static_cast<uint64_t>(339 - a);
        nametableBusCycle();
        appu.ntByte = readNametable(static_cast<uint16_t>(0x2000 | (appu.v & 0x0FFF)));
    }
    appu.dots = base + static_cast<uint64_t>(b - a);
    appu.dot = b;
}

// Dots a to b - 1 (1-256) of a visible line with rendering off: the backdrop, or the palette
// entry v points at.
void blankSpan(int line, int a, int b) {
    const uint16_t v = appu.v & 0x3FFF;
    uint8_t colour = (v >= 0x3F00) ? palette()[paletteIndex(v)] : palette()[0];
    if (appu.mask & 0x01) colour &= 0x30;
    std::memset(mem.frameBuffer + line * kFrameBufferPitch + 8 + (a - 1), ColourLut[colour & 0x3F],
                static_cast<size_t>(b - a));
    appu.dot = b;
    appu.dots += static_cast<uint64_t>(b - a);
}

inline int spanEnd(int dot, int end, uint64_t left) {
    return left < static_cast<uint64_t>(end - dot) ? dot + static_cast<int>(left) : end;
}

// The dots from 257 of a visible rendering line to dot 1 of the next line (85 dots), when no
// board latches on the fetches or counts each rise of A12: the sprite fetches, the next line's
// first two tiles, the two nametable fetches of dots 337 and 339, the line's last dot and the
// next line's idle first dot, without a dispatch of their own.
constexpr int kLineTailDots = 341 - 257 + 1;
void lineTail(int line) {
    if (!ammc3.active) {
        // Nothing sees the fetches themselves: the sprites found are placed, the two tiles
        // prefetched are all the shifters and fetch latches hold at dot 337 (the first in the
        // shifters' high bytes, the second in their low bytes and the latches), whatever the
        // sprite fetches left in them.
        copyX();
        beginSpriteFetches(line);
        appu.oamAddr = 0;
        for (int i = 0; i < appu.lineSpriteCount; ++i) {
            const uint16_t addr = spritePatternAddress(line, i);
            const uint8_t* bank = ppuMap.pattern[(addr >> 10) & 7];
            placeSprite(i, bank[addr & 0x3FF], bank[(addr | 8) & 0x3FF]);
        }
        const uint32_t first = fetchFirstTwoTiles();
        appu.bgLo = static_cast<uint16_t>((first & 0xFF) << 8 | appu.patLo);
        appu.bgHi = static_cast<uint16_t>((first & 0xFF00) | appu.patHi);
        appu.atLo = static_cast<uint16_t>(((first & 0x10000) ? 0xFF00 : 0) | ((appu.atByte & 1) ? 0xFF : 0));
        appu.atHi = static_cast<uint16_t>(((first & 0x20000) ? 0xFF00 : 0) | ((appu.atByte & 2) ? 0xFF : 0));
        appu.dots += 80;
    } else {
        spriteSpan(line, 257, 321);
        if (!patternFetchMayClock()) {
            prefetchGroups();
        } else {
            renderRun(line, 321, 337, false);
        }
        // Dot 337: the shifters' last shift and load.
        shiftBackground();
        loadShifters();
        nametableBusCycle();  // A12 low from the first of the two nametable fetches
    }
    // Dots 337 and 339 fetch the same nametable byte.
    appu.ntByte = readNametable(static_cast<uint16_t>(0x2000 | (appu.v & 0x0FFF)));
    appu.dots += 5;
    const int next = line + 1;
    appu.scanline = next;
    appu.dot = 1;
    if (next == 240) {
        appuFrameEnded = 1;
    } else {
        noteLineEmphasis(next);
    }
}

// A visible rendering line from dot 1 to the next line's dot 1 (341 dots), when no board latches
// on the fetches or counts each rise of A12, the fetches of whole tile groups cannot clock the
// counter and the shifters start the line with whole attribute bytes: the sprite evaluation, the
// line's pixels a tile at a time, then the line's tail. The shifters and fetch latches are not
// worked out along the line: the tail's fetches replace all of them before the line ends.
constexpr int kLineDots = 341;
inline bool wholeLineAllowed() {
    return !fetchesSeenOneByOne() && !patternFetchMayClock() &&
           wholeAttribute(appu.atLo) && wholeAttribute(appu.atHi);
}

void renderLine(int line) {
    evaluateSprites(line, 1, 257);
    if (indexColourStale) rebuildIndexColours();
    GroupTiles t;
    t.lo0 = static_cast<uint8_t>(appu.bgLo >> 8);
    t.hi0 = static_cast<uint8_t>(appu.bgHi >> 8);
    t.atLo0 = static_cast<uint8_t>(appu.atLo >> 8);
    t.atHi0 = static_cast<uint8_t>(appu.atHi >> 8);
    t.tile1 =
        (appu.bgLo & 0xFF) | ((appu.bgHi & 0xFF) << 8) | ((appu.atLo & 1) << 16) | ((appu.atHi & 1) << 17);
    t.v = appu.v;
    uint8_t lo[34], hi[34];
    paintGroups(line, 1, 32, t, lo, hi, false);
    tileGroupsA12(32, appu.dots);
    appu.v = stepAlongRow(t.v, 32);
    incrementY();
    appu.dots += 256;
    appu.dot = 257;
    lineTail(line);
}

}  // namespace

void appuSyncTo(uint64_t target) {
    while (appu.dots < target) {
        const uint64_t left = target - appu.dots;
        const int line = appu.scanline;
        const int dot = appu.dot;
        if (line >= 240 && line < 261) {
            // Lines 240-260 hold nothing but the count and the flag's rise at dot 1 of line 241:
            // cross them in one step up to that dot or to the last dot of line 260.
            constexpr int kFlagDot = 241 * 341 + 1;
            const int here = line * 341 + dot;
            const int stop = here < kFlagDot ? kFlagDot : 260 * 341 + 340;
            if (here != kFlagDot && here < stop) {
                const int n = spanEnd(here, stop, left) - here;
                appu.scanline = (here + n) / 341;
                appu.dot = (here + n) % 341;
                appu.dots += static_cast<uint64_t>(n);
                continue;
            }
        } else if (renderingOn()) {
            if (dot >= 1 && dot <= 256 && (line < 240 || dot >= 2)) {
                if (dot == 1 && line < 240 && left >= kLineDots && wholeLineAllowed()) {
                    renderLine(line);
                    continue;
                }
                renderRun(line, dot, spanEnd(dot, 257, left), line < 240);
                continue;
            }
            if (dot >= 257 && dot <= 320) {
                if (dot == 257 && line < 240 && left >= kLineTailDots && !fetchesSeenOneByOne()) {
                    lineTail(line);
                    continue;
                }
                spriteSpan(line, dot, spanEnd(dot, 321, left));
                continue;
            }
            if (dot >= 321 && dot <= 336) {
                if (dot == 321 && left >= 16 && !fetchesSeenOneByOne() && !patternFetchMayClock()) {
                    prefetchGroups();
                    continue;
                }
                renderRun(line, dot, spanEnd(dot, 337, left), false);
                continue;
            }
            if (dot >= 337 && dot <= 339) {
                // The two nametable fetches that end the line; the pre-render line decides the
                // odd frames' skip on dot 338 (rendering is on throughout the run).
                const int b = spanEnd(dot, 340, left);
                if (line == 261 && dot <= 338 && b > 338) appu.skipArmed = 1;
                prefetchSpan(dot, b);
                continue;
            }
        } else if (line < 240) {
            if (dot >= 1 && dot <= 256) {
                blankSpan(line, dot, spanEnd(dot, 257, left));
                continue;
            }
            if (dot >= 257 && dot < 340) {
                // Nothing happens on the rest of a line that is not rendered, up to its last dot.
                const int b = spanEnd(dot, 340, left);
                appu.dots += static_cast<uint64_t>(b - dot);
                appu.dot = b;
                continue;
            }
        }
        if (dot == 0) {
            // The first dot of every line is idle.
            appu.dots += 1;
            appu.dot = 1;
            continue;
        }
        stepDot();
    }
    planNextEvent();
}

void appuStep1() {
    stepDot();
    planNextEvent();
}

void appuPlan() { planNextEvent(); }

void appuResync() {
    statusKnown = false;
    latchChecked = false;
    oamGeneration += 1;
    indexColourStale = true;
}

namespace {

// The number of sprites from `start` to 63 whose Y puts them on `line`: an upper bound of the
// sprites an evaluation from `start` can still find there.
int spritesInRangeFrom(int line, int start) { return std::popcount(spritesOnLines()[line] >> start); }

// On a visible line while both the background and the sprites show and sprite 0 is on it: the
// dot (from the current one on) whose pixel would raise the sprite-0 hit if nothing changed the
// PPU's registers meanwhile, or 341 when none of this line's would. A dry run of the background
// fetches and shifts up to the last column of sprite 0 (reads only: a board that switches banks
// on the fetches makes the caller assume the first pixel).
int spriteZeroHitDot() {
    const int p = appu.dot;
    const bool leftShown = (appu.mask & 0x06) == 0x06;
    // The columns still to be drawn where sprite 0 is opaque and may hit (never column 255).
    bool candidate[256] = {};
    int lastColumn = -1;
    for (int x = std::max(p, 1) - 1; x < 255; ++x) {
        if ((lineSprites[x] & 0x80) && (x >= 8 || leftShown)) {
            candidate[x] = true;
            lastColumn = x;
        }
    }
    if (lastColumn < 0) return 341;
    uint16_t lo16 = appu.bgLo, hi16 = appu.bgHi;
    uint8_t lo = appu.patLo, hi = appu.patHi, nt = appu.ntByte;
    uint16_t v = appu.v;
    const uint16_t bgBase = static_cast<uint16_t>((appu.ctrl & 0x10) << 8);
    const int bit = 15 - appu.fineX;
    for (int k = p; k <= lastColumn + 1; ++k) {
        if (k >= 2) {
            lo16 = static_cast<uint16_t>(lo16 << 1);
            hi16 = static_cast<uint16_t>(hi16 << 1);
            if ((k & 7) == 1) {
                lo16 = static_cast<uint16_t>((lo16 & 0xFF00) | lo);
                hi16 = static_cast<uint16_t>((hi16 & 0xFF00) | hi);
            }
        }
        if (k == 0) continue;
        if (candidate[k - 1] && (((lo16 | hi16) >> bit) & 1)) return k;
        switch (k & 7) {
        case 1: nt = readNametable(static_cast<uint16_t>(0x2000 | (v & 0x0FFF))); break;
        case 5: {
            const uint16_t a = static_cast<uint16_t>(bgBase | (nt << 4) | ((v >> 12) & 7));
            lo = ppuMap.pattern[a >> 10][a & 0x3FF];
            break;
        }
        case 7: {
            const uint16_t a = static_cast<uint16_t>(bgBase | (nt << 4) | ((v >> 12) & 7) | 8);
            hi = ppuMap.pattern[a >> 10][a & 0x3FF];
            break;
        }
        case 0: v = ((v & 0x1F) == 31) ? static_cast<uint16_t>((v & ~0x1F) ^ 0x400) : static_cast<uint16_t>(v + 1); break;
        default: break;
        }
    }
    return 341;
}

// The first dot count to which a catch-up could change anything a $2002 read sees or does: the
// flags (the vertical blank's rise at 241:1 and the clear at 261:1, sprite-0 hit, the overflow),
// the frame count (by which the latch decays) or the read's own position (on 241:1 it suppresses
// the flag). A catch-up to `there` processes the dots from here up to there - 1, and every limit
// below only grows with `there`, so the reads before the first one that may see a change are
// all answered alike.
[[gnu::noinline]] uint64_t firstChangingTarget() {
    constexpr int kSet = 241 * 341 + 1, kClear = 261 * 341 + 1, kLast = 261 * 341 + 340;
    const int line = appu.scanline;
    const int dot = appu.dot;
    const int here = line * 341 + dot;
    int steady = kLast - 1;  // the last position a read may be at: the frame count moves on at the end of the pre-render line
    if (here <= kSet) steady = std::min(steady, kSet - 1);
    if (here <= kClear) steady = std::min(steady, kClear);
    if (line < 240 && (appu.mask & 0x18) != 0) {
        // A visible line while rendering: before the dot whose pixel raises the sprite-0 hit and
        // before its first evaluation step when the overflow could rise.
        const int lineStart = line * 341;
        const bool hitMayRise = !appu.spriteZeroHit && (appu.mask & 0x18) == 0x18;
        if (hitMayRise && appu.lineSprite0 && dot <= 256)
            steady = std::min(steady, lineStart + (hooks.onPpuAddress ? 1 : spriteZeroHitDot()));
        if (!appu.spriteOverflow && dot <= 255) {
            // The evaluation's steps on odd dots 65-255 set the overflow only after eight sprites
            // are found: it cannot when the sprites still to be looked at are too few.
            bool mayRise;
            if (dot > 65) {
                mayRise = !appu.evalDone && (appu.evalFound >= 8 || appu.evalM != 0 ||
                                             appu.evalFound + spritesInRangeFrom(line, appu.evalN) >= 8);
            } else {
                mayRise = (appu.oamAddr & 3) != 0 || spritesInRangeFrom(line, appu.oamAddr >> 2) >= 8;
            }
            if (mayRise) steady = std::min(steady, lineStart + 65);
        }
        // The lines after it, up to the first one that sprite 0 may be drawn on (before its first
        // pixel) or whose evaluation may find eight sprites (before its first step). This line's
        // evaluation decides the next line's sprite 0: found by then, or still to be found when
        // it starts at sprite 0 with its Y in range; the later lines' evaluations start at sprite
        // 0 (the sprite fetches set the OAM address to 0).
        const bool overflowMayRise = !appu.spriteOverflow;
        if (hitMayRise || overflowMayRise) {
            const uint64_t* onLine = spritesOnLines();
            bool nextHasSprite0;
            if (dot > 257) {
                nextHasSprite0 = appu.lineSprite0 != 0;
            } else if (dot > 65) {
                nextHasSprite0 = appu.evalSprite0 != 0;
            } else {
                nextHasSprite0 = appu.oamAddr == 0 && (onLine[line] & 1);
            }
            const int next = line + 1;
            if (hitMayRise) {
                const int l = (next < 240 && nextHasSprite0) ? next : firstSprite0Line[std::min(next + 1, 240)];
                if (l < 240) steady = std::min(steady, l * 341 + 1);
            }
            if (overflowMayRise) {
                const int l = firstCrowdedLine[std::min(next, 240)];
                if (l < 240) steady = std::min(steady, l * 341 + 65);
            }
        }
    }
    if (steady < here) return appu.dots;
    return appu.dots + static_cast<uint64_t>(steady - here) + 1;
}

}  // namespace

uint64_t appuStatusSteadyUntil() {
    if (!statusKnown) {
        statusChangesAt = firstChangingTarget();
        statusKnown = true;
    }
    return statusChangesAt;
}

bool appuStatusSteady(uint64_t target) { return target >= appu.dots && target < appuStatusSteadyUntil(); }

namespace {

// $2002: the three flags over the latch's low bits; the read clears the vertical blank flag and
// the write toggle and drives the latch's top three bits.
inline uint8_t readStatus() {
    const uint8_t v = static_cast<uint8_t>((appu.vbl << 7) | (appu.spriteZeroHit << 6) | (appu.spriteOverflow << 5) |
                                           (appu.ioLatch & 0x1F));
    // A read on the dot before the flag rises keeps it from rising this frame.
    if (appu.scanline == 241 && appu.dot == 1) appu.suppressVbl = 1;
    appu.vbl = 0;
    appu.w = 0;
    updateNmi();
    appu.ioLatch = v;
    appu.latchRefresh[5] = appu.latchRefresh[6] = appu.latchRefresh[7] = appu.frame;
    return v;
}

}  // namespace

uint8_t appuReadStatus() {
    decayLatch();
    return readStatus();
}

uint8_t appuReadRegister(uint16_t address) {
    decayLatch();
    switch (address & 7) {
    case 2: return readStatus();
    case 4: {
        const uint8_t v = readOamPort();
        driveLatch(v, 0xFF);
        return v;
    }
    case 7: {
        const uint16_t a = appu.v & 0x3FFF;
        uint8_t v;
        if (a >= 0x3F00) {
            uint8_t c = palette()[paletteIndex(a)];
            if (appu.mask & 0x01) c &= 0x30;
            v = static_cast<uint8_t>((c & 0x3F) | (appu.ioLatch & 0xC0));
            appu.readBuffer = readNametable(static_cast<uint16_t>(a & 0x2FFF));
            driveLatch(v, 0x3F);
        } else {
            v = ppuReadOverride != -1 ? static_cast<uint8_t>(ppuReadOverride) : appu.readBuffer;
            appu.readBuffer = readVram(a);
            driveLatch(v, 0xFF);
        }
        advanceAfterAccess();
        return v;
    }
    default: return appu.ioLatch;
    }
}

void appuWriteRegister(uint16_t address, uint8_t value) {
    statusKnown = false;
    driveLatch(value, 0xFF);
    switch (address & 7) {
    case 0:
        if ((appu.ctrl ^ value) & 0x20) oamGeneration += 1;
        appu.ctrl = value;
        appu.t = static_cast<uint16_t>((appu.t & 0xF3FF) | ((value & 3) << 10));
        updateNmi();
        break;
    case 1:
        appu.mask = value;
        indexColourStale = true;
        break;
    case 2: break;
    case 3: appu.oamAddr = value; break;
    case 4:
        if (renderingActive()) {
            appu.oamAddr = static_cast<uint8_t>(appu.oamAddr + 4);
        } else {
            mem.spriteRam[appu.oamAddr] = value;
            appu.oamAddr += 1;
            oamGeneration += 1;
        }
        break;
    case 5:
        if (!appu.w) {
            appu.t = static_cast<uint16_t>((appu.t & ~0x001F) | (value >> 3));
            appu.fineX = value & 7;
            appu.w = 1;
        } else {
            appu.t = static_cast<uint16_t>((appu.t & 0x8C1F) | ((value & 7) << 12) | ((value & 0xF8) << 2));
            appu.w = 0;
        }
        break;
    case 6:
        if (!appu.w) {
            appu.t = static_cast<uint16_t>((appu.t & 0x00FF) | ((value & 0x3F) << 8));
            appu.w = 1;
        } else {
            appu.t = static_cast<uint16_t>((appu.t & 0xFF00) | value);
            appu.v = appu.t;
            appu.w = 0;
            if (ammc3.active && !renderingActive()) appuA12(appu.v);
        }
        break;
    case 7:
        writeVram(appu.v, value);
        advanceAfterAccess();
        break;
    }
}

void appuPower() {
    std::memset(&appu, 0, sizeof appu);
    std::memset(lineSprites, 0, sizeof lineSprites);
    lineSpriteGroups = 0;
    appu.scanline = 0;
    appu.dot = 0;
    std::memcpy(palette(), kPowerPalette, sizeof kPowerPalette);
    ppuRebuildPaletteColours();
    appu.a12LowSince = 0;
    indexColourStale = true;
    latchChecked = false;
    oamGeneration += 1;
    statusKnown = false;
}

void appuReset() {
    statusKnown = false;
    appu.ctrl = 0;
    appu.mask = 0;
    appu.w = 0;
    appu.fineX = 0;
    appu.t = 0;
    appu.readBuffer = 0;
    updateNmi();
    indexColourStale = true;
}

int accuratePpuScanline() { return appu.scanline; }
int accuratePpuDot() { return appu.dot; }

void accurateSyncCommonState() {
    appuSyncTo(acpu.dotTarget);
    state.renderAddr = appu.v;
    state.tempAddr = appu.t;
    state.fineX = appu.fineX;
    state.writeToggle = appu.w;
    state.vramAddr = appu.v & 0x3FFF;
    state.readBuffer = appu.readBuffer;
    state.scanline = appu.scanline;
}

}  // namespace kaplor
