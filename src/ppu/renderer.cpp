// The scanline renderer: one frame-buffer row per call, sprites first, then the background
// around and under them, then left-column clipping and the top/bottom blanking. It also performs
// the PPU's per-line register effects (horizontal reload, vertical step, sprite status bits), so
// the frame scheduler only decides when each line runs.
//
// Pixels are handled eight at a time: a pattern row becomes a 16-bit pixel word (2 bits per pixel,
// leftmost pixel in the top bits) through the plane spread tables, its opaque pixels an 8-bit mask,
// and the colours a 64-bit word of frame-buffer bytes from per-palette quad tables. Sprite
// coverage is two 272-bit rows (front and behind the background), one bit per frame-buffer byte,
// so a sprite or tile tests and marks its eight pixels with one 16-bit window.
//
// Frame-buffer row layout: 272 bytes, pixel x at byte x + 8. The eight bytes on either side take
// the overhang of the partly visible first and last background tiles and of sprites beyond x 248.
#include <array>
#include <bit>
#include <cstring>

#include "boards/mapper.h"
#include "core/machine.h"
#include "ppu/ppu.h"

namespace kaplor {

static_assert(std::endian::native == std::endian::little,
              "pixel words are packed into 64-bit stores with the leftmost pixel in the lowest byte");

namespace {

// --- constant expansion tables ----------------------------------------------------------------

// One byte of a pattern plane (bit 7 = leftmost pixel) spread to every other bit of a 16-bit
// word: pixel k lands in bits 15-2k (high plane) and 14-2k (low plane). The flipped tables take
// the plane's bits in reverse order, for horizontally mirrored sprites.
constexpr std::array<uint16_t, 256> makeSpread(bool high, bool flipped) {
    std::array<uint16_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        uint16_t w = 0;
        for (int k = 0; k < 8; ++k) {
            const int bit = flipped ? k : 7 - k;
            if (b & (1 << bit)) w |= static_cast<uint16_t>(1u << ((high ? 15 : 14) - 2 * k));
        }
        t[b] = w;
    }
    return t;
}

constexpr std::array<uint8_t, 256> makeBitReverse() {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        uint8_t r = 0;
        for (int k = 0; k < 8; ++k)
            if (b & (1 << k)) r |= static_cast<uint8_t>(0x80 >> k);
        t[b] = r;
    }
    return t;
}

// An 8-pixel opacity mask (bit 7 = leftmost) as a byte mask for a 64-bit blend.
constexpr std::array<uint64_t, 256> makeByteMask() {
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        uint64_t m = 0;
        for (int k = 0; k < 8; ++k)
            if (b & (0x80 >> k)) m |= uint64_t{0xFF} << (8 * k);
        t[b] = m;
    }
    return t;
}

constexpr auto PlaneSpreadLow = makeSpread(false, false);
constexpr auto PlaneSpreadHigh = makeSpread(true, false);
constexpr auto PlaneSpreadLowFlipped = makeSpread(false, true);
constexpr auto PlaneSpreadHighFlipped = makeSpread(true, true);
constexpr auto BitReverse = makeBitReverse();
constexpr auto ByteMask = makeByteMask();

// --- options and derived colour tables -----------------------------------------------------------

bool sprites8Option = false;
bool display8Option = false;

// For each of the eight palettes, the frame-buffer bytes of four pixels given one byte of a pixel
// word (pixel 0 in bits 7-6, little-endian so that pixel 0 is the lowest byte). Colour 0 is
// transparent and never written, so its byte is left 0 and a backdrop change costs nothing.
// Rebuilt for a palette only when its colours 1-3 in PaletteColours change.
uint32_t quadColours[8][256];
uint64_t quadSource[8] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull};

void rebuildQuads(int palette) {
    const uint8_t* colours = PaletteColours + palette * 4;
    for (int b = 0; b < 256; ++b) {
        uint32_t q = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = (b >> (6 - 2 * i)) & 3;
            if (v) q |= static_cast<uint32_t>(colours[v]) << (8 * i);
        }
        quadColours[palette][b] = q;
    }
}

inline void refreshQuads() {
    for (int g = 0; g < 8; ++g) {
        uint32_t group;
        std::memcpy(&group, PaletteColours + g * 4, 4);
        group &= 0xFFFFFF00u;  // colours 1-3 only
        if (group != quadSource[g]) {
            rebuildQuads(g);
            quadSource[g] = group;
        }
    }
}

inline uint64_t colours8(int palette, uint16_t pixelWord) {
    return quadColours[palette][pixelWord >> 8] | (uint64_t{quadColours[palette][pixelWord & 0xFF]} << 32);
}

// Writes the bytes of `colours` selected by `mask` at p .. p + 7.
inline void blend8(uint8_t* p, uint64_t colours, uint64_t mask) {
    uint64_t d;
    std::memcpy(&d, p, 8);
    d = (d & ~mask) | (colours & mask);
    std::memcpy(p, &d, 8);
}

// The eight bits of a coverage row for pixels x .. x + 7 (x may be -7 .. 263), bit 7 = pixel x.
// Byte i of a row stands for frame-buffer bytes 8i .. 8i + 7, bit 7 the first.
inline uint8_t coverageAt(const uint8_t* row, int byteIndex, int shift) {
    return static_cast<uint8_t>((((row[byteIndex] << 8) | row[byteIndex + 1]) >> shift) & 0xFF);
}

struct LineFlags {
    bool sprite0 = false;
    bool eightSprites = false;
};

constexpr int kCoverageBytes = 34;  // 272 bits, one per frame-buffer byte of a row

// Pattern address of the row a sprite shows on `line` (low plane), or -1 when it is not on it.
inline int spritePatternAddress(const uint8_t* s, int line, uint8_t ctrl, int height) {
    int row = line - (s[0] + 1);
    if (static_cast<unsigned>(row) >= static_cast<unsigned>(height)) return -1;
    int tile = s[1];
    const uint8_t attr = s[2];
    int table;
    if (height == 8) {
        table = (ctrl & 0x08) ? 0x1000 : 0;
        if (attr & 0x80) row = 7 - row;
    } else {
        // 8x16 sprites take their pattern table from tile bit 0 and show tiles T and T + 1.
        table = (tile & 1) ? 0x1000 : 0;
        tile &= 0xFE;
        if (attr & 0x80) row = 15 - row;
        if (row >= 8) {
            ++tile;
            row -= 8;
        }
    }
    return table + tile * 16 + row;
}

// Line flags of a line whose pixels are blanked anyway, when no board watches pattern fetches:
// the sprite count and sprite 0's opacity without drawing anything.
LineFlags spriteFlagsOnly(int line, uint8_t ctrl, uint8_t mask) {
    LineFlags flags;
    if (!(mask & 0x10)) return flags;
    const int height = (ctrl & 0x20) ? 16 : 8;
    const uint8_t* sprites = mem.spriteRam;
    int count = 0;
    for (int i = 0; i < 64; ++i) {
        const int a = spritePatternAddress(sprites + 4 * i, line, ctrl, height);
        if (a < 0) continue;
        if (i == 0) {
            const uint8_t* bank = ppuMap.pattern[a >> 10];
            flags.sprite0 = (bank[a & 0x3FF] | bank[(a + 8) & 0x3FF]) != 0;
        }
        if (++count >= 8) {
            flags.eightSprites = true;
            break;
        }
    }
    return flags;
}

LineFlags renderLine(int line) {
    const uint8_t ctrl = mem.cpu[0x2000];
    const uint8_t mask = mem.cpu[0x2001];
    const auto hook = hooks.onPpuAddress;
    uint8_t* const pixels = mem.frameBuffer + line * kFrameBufferPitch + 8;
    const uint8_t black = ColourLut[0x0F];
    const bool blanked = !display8Option && (line < 8 || line >= 232);

    if (blanked && !hook) {
        const LineFlags flags = spriteFlagsOnly(line, ctrl, mask);
        std::memset(pixels, black, 256);
        return flags;
    }

    refreshQuads();
    LineFlags flags;
    std::memset(pixels, PaletteColours[0], 256);
    uint8_t front[kCoverageBytes] = {};
    uint8_t behind[kCoverageBytes] = {};
    uint64_t leftSprites = 0;  // pixels 0-7 as the sprite pass left them

    // --- sprites, in sprite RAM order: among sprites the lower index wins
    if (mask & 0x10) {
        const int height = (ctrl & 0x20) ? 16 : 8;
        const uint8_t* sprites = mem.spriteRam;
        int count = 0;
        for (int i = 0; i < 64; ++i) {
            const uint8_t* s = sprites + 4 * i;
            const int a = spritePatternAddress(s, line, ctrl, height);
            if (a < 0) continue;
            const uint8_t* bank = ppuMap.pattern[a >> 10];  // as mapped before the board sees the fetch
            if (hook) {
                hook(static_cast<uint16_t>(a));
                hook(static_cast<uint16_t>(a + 8));
            }
            const uint8_t low = bank[a & 0x3FF];
            const uint8_t high = bank[(a + 8) & 0x3FF];
            const uint8_t attr = s[2];
            uint8_t opaque = low | high;
            uint16_t word;
            if (attr & 0x40) {
                word = PlaneSpreadLowFlipped[low] | PlaneSpreadHighFlipped[high];
                opaque = BitReverse[opaque];
            } else {
                word = PlaneSpreadLow[low] | PlaneSpreadHigh[high];
            }
            // Sprite 0 counts wherever it is and whatever covers it.
            if (i == 0 && opaque) flags.sprite0 = true;

            const int x = s[3];
            const int byteIndex = (x >> 3) + 1;
            const int shift = 8 - (x & 7);
            opaque &= static_cast<uint8_t>(~(coverageAt(front, byteIndex, shift) | coverageAt(behind, byteIndex, shift)));
            if (opaque) {
                const unsigned marks = static_cast<unsigned>(opaque) << shift;
                uint8_t* coverage = (attr & 0x20) ? behind : front;
                coverage[byteIndex] |= static_cast<uint8_t>(marks >> 8);
                coverage[byteIndex + 1] |= static_cast<uint8_t>(marks);
                blend8(pixels + x, colours8(4 + (attr & 3), word), ByteMask[opaque]);
            }
            if (++count >= 8) {
                flags.eightSprites = true;
                if (sprites8Option) break;
            }
        }
        if (!(mask & 0x04))
            front[1] = 0;  // front sprites hidden in columns 0-7: the background may cover them
        else
            std::memcpy(&leftSprites, pixels, 8);
    }

    // --- background: 33 tiles, the first and last partly in the margins
    if (mask & 0x08) {
        const unsigned addr = state.renderAddr;
        const int cx = addr & 31;
        const int cy = (addr >> 5) & 31;
        const int fy = (addr >> 12) & 7;
        const int slot = (addr >> 10) & 3;
        const int fx = state.fineX & 7;
        const int table = (ctrl & 0x10) ? 0x1000 : 0;
        const int tileRow = cy * 32;
        const int attrRow = 0x3C0 + (cy >> 2) * 8;
        const int attrShiftY = (cy & 2) << 1;
        uint8_t* tilePixels = pixels - fx;

        // Tiles 0 .. 31 - cx come from columns cx .. 31 of the current slot, the rest from
        // columns 0 .. cx of the horizontally adjacent one.
        auto drawTiles = [&](int j, int jEnd, int n, int c) {
            for (; j < jEnd; ++j, ++c) {
                const int t = ppuMap.nametable[n][tileRow + c];
                const int a = table + t * 16 + fy;
                const uint8_t* bank = ppuMap.pattern[a >> 10];
                if (hook) {
                    hook(static_cast<uint16_t>(a));
                    hook(static_cast<uint16_t>(a + 8));
                }
                const uint8_t low = bank[a & 0x3FF];
                const uint8_t high = bank[(a + 8) & 0x3FF];
                const uint8_t opaque = (low | high) & static_cast<uint8_t>(~coverageAt(front, j, fx));
                if (!opaque) continue;
                const int palette = (ppuMap.nametable[n][attrRow + (c >> 2)] >> (attrShiftY | (c & 2))) & 3;
                const uint16_t word = PlaneSpreadLow[low] | PlaneSpreadHigh[high];
                blend8(tilePixels + 8 * j, colours8(palette, word), ByteMask[opaque]);
            }
        };
        drawTiles(0, 32 - cx, slot, cx);
        drawTiles(32 - cx, 33, slot ^ 1, 0);

        const int leftClip = mask & 0x06;
        if (leftClip == 0) {
            std::memset(pixels, black, 8);
        } else if (leftClip == 0x04) {
            // Only front sprites show in columns 0-7; the rest of the column is black.
            uint64_t left = 0x0101010101010101ull * black;
            const uint64_t m = ByteMask[front[1]];
            left = (left & ~m) | (leftSprites & m);
            std::memcpy(pixels, &left, 8);
        }
    }

    if (blanked) std::memset(pixels, black, 256);
    return flags;
}

}  // namespace

void ppuStartFrame() { state.renderAddr = state.tempAddr & 0x7FFF; }

void ppuDrawLine(int line) {
    if (line < 0 || line >= kFrameBufferRows) return;
    state.renderAddr = static_cast<uint16_t>((state.renderAddr & ~0x041F) | (state.tempAddr & 0x041F));
    const LineFlags flags = renderLine(line);
    uint8_t& status = mem.cpu[0x2002];
    if (flags.sprite0) status |= 0x40;
    status = static_cast<uint8_t>(flags.eightSprites ? (status | 0x20) : (status & ~0x20));
    state.renderAddr = ppuFineYStep(state.renderAddr);
}

void ppuProbeLine(int line) {
    if ((mem.cpu[0x2001] & 0x10) && line == mem.spriteRam[0] + 1) mem.cpu[0x2002] |= 0x40;
}

void ppuSetOptions(bool sprites8, bool display8) {
    sprites8Option = sprites8;
    display8Option = display8;
}

}  // namespace kaplor
