// The scanline renderer: one frame-buffer row per call, sprites first, then the background
// around and under them, then left-column clipping and the top/bottom blanking. It also performs
// the PPU's per-line register effects (horizontal reload, vertical step, sprite status bits), so
// the frame scheduler only decides when each line runs.
//
// Pixels are handled eight at a time: a pattern row becomes a 16-bit pixel word (2 bits per pixel,
// leftmost pixel in the top bits) through the plane spread tables, its opaque pixels an 8-bit mask
// and then a 64-bit byte mask, and the colours a 64-bit word of frame-buffer bytes from
// per-palette quad tables. Sprite coverage is kept as byte masks the width of a frame-buffer row,
// so a sprite or tile tests and marks its eight pixels with one 64-bit load.
//
// Frame-buffer row layout: 272 bytes, pixel x at byte x + 8. The eight bytes on either side take
// the overhang of the partly visible first and last background tiles and of sprites beyond x 248.
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

inline uint64_t load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

struct LineFlags {
    bool sprite0 = false;
    bool eightSprites = false;
};

// Sprite coverage of the current line, one byte per frame-buffer byte of the row (0xFF where
// taken), so that eight pixels are tested and marked with one 64-bit operation. `taken` holds
// every sprite pixel drawn (front and behind: among sprites the lower index wins), `front` those
// in front of the background. Both are all zero between lines; a line clears what it marked.
alignas(16) uint8_t taken[kFrameBufferPitch];
alignas(16) uint8_t front[kFrameBufferPitch];

// Which of the 64 sprites lie on `line` (bit i for sprite i): Y + 1 <= line < Y + 1 + height.
inline uint64_t spritesOnLine(const uint8_t* sprites, int line, int height) {
    if (line <= 0) return 0;
#if defined(__SSE2__)
    // The 64 Y bytes (every fourth byte) are gathered into four vectors and compared at once:
    // with d = (line - 1 - Y) mod 256, the sprite is on the line when Y <= line - 1 and d <= h - 1.
    const __m128i lowBytes = _mm_set1_epi32(0xFF);
    const __m128i lineLast = _mm_set1_epi8(static_cast<char>(line - 1));
    const __m128i rowLast = _mm_set1_epi8(static_cast<char>(height - 1));
    uint64_t bits = 0;
    for (int q = 0; q < 4; ++q) {
        const __m128i* p = reinterpret_cast<const __m128i*>(sprites + 64 * q);
        const __m128i a = _mm_and_si128(_mm_loadu_si128(p), lowBytes);
        const __m128i b = _mm_and_si128(_mm_loadu_si128(p + 1), lowBytes);
        const __m128i c = _mm_and_si128(_mm_loadu_si128(p + 2), lowBytes);
        const __m128i d = _mm_and_si128(_mm_loadu_si128(p + 3), lowBytes);
        const __m128i y = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        const __m128i row = _mm_sub_epi8(lineLast, y);
        const __m128i inRows = _mm_cmpeq_epi8(_mm_max_epu8(row, rowLast), rowLast);
        const __m128i started = _mm_cmpeq_epi8(_mm_max_epu8(y, lineLast), lineLast);
        const auto hits = static_cast<uint16_t>(_mm_movemask_epi8(_mm_and_si128(inRows, started)));
        bits |= static_cast<uint64_t>(hits) << (16 * q);
    }
    return bits;
#else
    uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) {
        const int row = line - (sprites[4 * i] + 1);
        if (static_cast<unsigned>(row) < static_cast<unsigned>(height)) bits |= uint64_t{1} << i;
    }
    return bits;
#endif
}

// Pattern address (low plane) of the row that sprite `s`, known to be on `line`, shows there.
inline int spritePatternAddress(const uint8_t* s, int line, uint8_t ctrl, int height) {
    int row = line - (s[0] + 1);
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
    const uint64_t onLine = spritesOnLine(mem.spriteRam, line, height);
    if (onLine & 1) {
        const int a = spritePatternAddress(mem.spriteRam, line, ctrl, height);
        const uint8_t* bank = ppuMap.pattern[a >> 10];
        flags.sprite0 = (bank[a & 0x3FF] | bank[(a + 8) & 0x3FF]) != 0;
    }
    flags.eightSprites = std::popcount(onLine) >= 8;
    return flags;
}

// Sprite pass: sprites in sprite RAM order, each drawing only the pixels no earlier sprite took.
// Returns whether any pixel was marked in the coverage rows.
bool drawSprites(uint8_t* pixels, int line, uint8_t ctrl, LineFlags& flags) {
    const auto hook = hooks.onPpuAddress;
    const int height = (ctrl & 0x20) ? 16 : 8;
    const uint8_t* sprites = mem.spriteRam;
    uint64_t onLine = spritesOnLine(sprites, line, height);
    bool marked = false;
    int count = 0;
    while (onLine) {
        const int i = std::countr_zero(onLine);
        onLine &= onLine - 1;
        const uint8_t* s = sprites + 4 * i;
        const int a = spritePatternAddress(s, line, ctrl, height);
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

        const int at = s[3] + 8;  // frame-buffer byte of the sprite's first pixel
        const uint64_t draw = ByteMask[opaque] & ~load8(taken + at);
        if (draw) {
            store8(taken + at, load8(taken + at) | draw);
            if (!(attr & 0x20)) store8(front + at, load8(front + at) | draw);
            blend8(pixels + at - 8, colours8(4 + (attr & 3), word), draw);
            marked = true;
        }
        if (++count >= 8) {
            flags.eightSprites = true;
            if (sprites8Option) break;
        }
    }
    return marked;
}

// A run of background tiles from one nametable row, for lines on which nothing remaps memory.
struct TileRow {
    const uint8_t* names;  // the row's 32 tile numbers
    const uint8_t* attrs;  // the row's 8 attribute bytes
    int column;            // first column
    int count;
};

template <bool OneBlock>
inline void drawTileRun(uint8_t* dst, const uint8_t* cover, const TileRow& run, const uint8_t* const* rows,
                        int attrShiftY) {
    const uint8_t* const names = run.names;
    const uint8_t* const attrs = run.attrs;
    const uint8_t* const base = rows[0];
    for (int c = run.column, end = run.column + run.count; c < end; ++c, dst += 8, cover += 8) {
        const unsigned t = names[c];
        const uint8_t* pattern = OneBlock ? base + t * 16 : rows[t >> 6] + ((t & 63) << 4);
        const uint8_t low = pattern[0];
        const uint8_t high = pattern[8];
        const uint64_t draw = ByteMask[low | high] & ~load8(cover);
        if (!draw) continue;
        const int palette = (attrs[c >> 2] >> (attrShiftY | (c & 2))) & 3;
        const uint16_t word = PlaneSpreadLow[low] | PlaneSpreadHigh[high];
        blend8(dst, colours8(palette, word), draw);
    }
}

// Background pass: 33 tiles, tile j covering pixels 8j - fineX .. 8j - fineX + 7. Tiles 0 .. 31 - cx
// come from columns cx .. 31 of the current nametable slot, the rest from columns 0 .. cx of the
// horizontally adjacent slot. Front sprite pixels are never overwritten; transparent pixels are
// not written, so the backdrop or a behind-background sprite shows through.
template <bool Watched>
void drawBackground(uint8_t* pixels, uint8_t ctrl) {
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
    uint8_t* const tilePixels = pixels - fx;
    const uint8_t* const tileFront = front + 8 - fx;

    if constexpr (Watched) {
        // A board that watches fetches may switch banks in its hook: every pointer is taken
        // afresh, and each fetch reads the bank that was mapped before the hook ran.
        const auto hook = hooks.onPpuAddress;
        auto tiles = [&](int j, int jEnd, int n, int c) {
            for (; j < jEnd; ++j, ++c) {
                const int t = ppuMap.nametable[n][tileRow + c];
                const int a = table + t * 16 + fy;
                const uint8_t* bank = ppuMap.pattern[a >> 10];
                hook(static_cast<uint16_t>(a));
                hook(static_cast<uint16_t>(a + 8));
                const uint8_t low = bank[a & 0x3FF];
                const uint8_t high = bank[(a + 8) & 0x3FF];
                const uint64_t draw = ByteMask[low | high] & ~load8(tileFront + 8 * j);
                if (!draw) continue;
                const int palette = (ppuMap.nametable[n][attrRow + (c >> 2)] >> (attrShiftY | (c & 2))) & 3;
                const uint16_t word = PlaneSpreadLow[low] | PlaneSpreadHigh[high];
                blend8(tilePixels + 8 * j, colours8(palette, word), draw);
            }
        };
        tiles(0, 32 - cx, slot, cx);
        tiles(32 - cx, 33, slot ^ 1, 0);
    } else {
        // Nothing can remap memory during the line: the four 1 KB banks of the pattern table
        // (64 tiles each) and both nametable slots are taken once. Most boards map the table as
        // one run of 4 KB, which saves the bank lookup per tile.
        const uint8_t* rows[4];
        for (int k = 0; k < 4; ++k) rows[k] = ppuMap.pattern[(table >> 10) + k] + fy;
        const bool oneBlock =
            rows[1] == rows[0] + 0x400 && rows[2] == rows[0] + 0x800 && rows[3] == rows[0] + 0xC00;
        const uint8_t* const near = ppuMap.nametable[slot];
        const uint8_t* const far = ppuMap.nametable[slot ^ 1];
        const TileRow first{near + tileRow, near + attrRow, cx, 32 - cx};
        const TileRow second{far + tileRow, far + attrRow, 0, cx + 1};
        uint8_t* const secondPixels = tilePixels + 8 * (32 - cx);
        const uint8_t* const secondFront = tileFront + 8 * (32 - cx);
        if (oneBlock) {
            drawTileRun<true>(tilePixels, tileFront, first, rows, attrShiftY);
            drawTileRun<true>(secondPixels, secondFront, second, rows, attrShiftY);
        } else {
            drawTileRun<false>(tilePixels, tileFront, first, rows, attrShiftY);
            drawTileRun<false>(secondPixels, secondFront, second, rows, attrShiftY);
        }
    }
}

LineFlags renderLine(int line) {
    const uint8_t ctrl = mem.cpu[0x2000];
    const uint8_t mask = mem.cpu[0x2001];
    const bool watched = hooks.onPpuAddress != nullptr;
    uint8_t* const pixels = mem.frameBuffer + line * kFrameBufferPitch + 8;
    const uint8_t black = ColourLut[0x0F];
    const bool blanked = !display8Option && (line < 8 || line >= 232);

    if (blanked && !watched) {
        const LineFlags flags = spriteFlagsOnly(line, ctrl, mask);
        std::memset(pixels, black, 256);
        return flags;
    }

    refreshQuads();
    LineFlags flags;
    std::memset(pixels, PaletteColours[0], 256);
    bool marked = false;
    uint64_t leftSprites = 0;  // pixels 0-7 as the sprite pass left them

    if (mask & 0x10) {
        marked = drawSprites(pixels, line, ctrl, flags);
        if (!(mask & 0x04))
            store8(front + 8, 0);  // front sprites hidden in columns 0-7: the background may cover them
        else
            leftSprites = load8(pixels);
    }

    if (mask & 0x08) {
        if (watched)
            drawBackground<true>(pixels, ctrl);
        else
            drawBackground<false>(pixels, ctrl);

        const int leftClip = mask & 0x06;
        if (leftClip == 0) {
            std::memset(pixels, black, 8);
        } else if (leftClip == 0x04) {
            // Only front sprites show in columns 0-7; the rest of the column is black.
            const uint64_t m = load8(front + 8);
            store8(pixels, (0x0101010101010101ull * black & ~m) | (leftSprites & m));
        }
    }

    if (marked) {
        std::memset(taken, 0, sizeof taken);
        std::memset(front, 0, sizeof front);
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
