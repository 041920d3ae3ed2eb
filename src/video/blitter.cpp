#include "video/blitter.h"

#include <algorithm>
#include <cstring>

#include "core/machine.h"

namespace kaplor {

uint16_t LineBuffer2x[240][512];

namespace {

constexpr int kRows = 240;
constexpr int kCols = 256;

inline const uint8_t* visibleRow(const uint8_t* fb, int r) { return fb + r * kFrameBufferPitch + 8; }

// The darkening formulas on a word holding several 16-bit pixels (W = uint32_t or uint64_t) with
// the mask repeated per lane; the masks keep every shifted bit inside its own channel.
template <typename W>
inline W darken(W x, int mode, W half) {
    switch (mode) {
    case 2: return (((x & half) >> 1) & half) >> 1;
    case 3: return (x & half) >> 1;
    case 4: {
        const W e = (x & half) >> 1;
        return e + ((e & half) >> 1);
    }
    default: return x;
    }
}

template <typename W>
constexpr W repeatMask(uint16_t m) {
    W w = 0;
    for (unsigned i = 0; i < sizeof(W) / 2; ++i) w |= static_cast<W>(m) << (16 * i);
    return w;
}

// Writes one 512-pixel 16-bit row (and its odd row) word by word.
template <typename W>
void writeRow16x2(const uint16_t* src, uint8_t* even, uint8_t* odd, int pixels, int mode, uint16_t halfMask) {
    constexpr int lanes = sizeof(W) / 2;
    const W half = repeatMask<W>(halfMask);
    int i = 0;
    for (; i + lanes <= pixels; i += lanes) {
        W x;
        std::memcpy(&x, src + i, sizeof x);
        std::memcpy(even + i * 2, &x, sizeof x);
        if (odd) {
            const W o = darken<W>(x, mode, half);
            std::memcpy(odd + i * 2, &o, sizeof o);
        }
    }
    for (; i < pixels; ++i) {  // a clipped tail shorter than a word
        const uint16_t x = src[i];
        std::memcpy(even + i * 2, &x, 2);
        if (odd) {
            const uint16_t o = darken<uint16_t>(x, mode, halfMask);
            std::memcpy(odd + i * 2, &o, 2);
        }
    }
}

template <typename W>
void copyRow8(const uint8_t* src, uint8_t* dst, int pixels) {
    int i = 0;
    for (; i + static_cast<int>(sizeof(W)) <= pixels; i += sizeof(W)) {
        W w;
        std::memcpy(&w, src + i, sizeof w);
        std::memcpy(dst + i, &w, sizeof w);
    }
    for (; i < pixels; ++i) dst[i] = src[i];
}

// The colour table of row r: the plain one, or the one of the emphasis bits the row was drawn with.
template <typename T>
inline const T* rowTable(const T* plain, const uint8_t* lineEmphasis, const T (*sets)[256], int r) {
    if (!lineEmphasis || !sets) return plain;
    const int set = lineEmphasis[r] >> 5;
    return set ? sets[set] : plain;
}

}  // namespace

uint16_t scanlineDarken16(uint16_t x, int mode, uint16_t halfMask) {
    if (mode == 1) return 0;
    return darken<uint16_t>(x, mode, halfMask);
}

void expandLines16(const uint8_t* fb, const uint16_t* plain16, PixelMaskSet masks, bool interpolate,
                   const uint8_t* lineEmphasis, const uint16_t (*emphasis16)[256]) {
    const uint16_t half = masks.halfMask, quarter = masks.quarterMask;
    for (int r = 0; r < kRows; ++r) {
        const uint16_t* dc16 = rowTable(plain16, lineEmphasis, emphasis16, r);
        const uint8_t* row = visibleRow(fb, r);
        uint16_t* out = LineBuffer2x[r];
        if (!interpolate) {
            for (int i = 0; i < kCols; ++i) out[2 * i] = out[2 * i + 1] = dc16[row[i]];
            continue;
        }
        for (int i = 0; i < kCols; ++i) {
            const uint16_t c = dc16[row[i]];
            const uint16_t l = i > 0 ? dc16[row[i - 1]] : 0;
            const uint16_t rr = i < kCols - 1 ? dc16[row[i + 1]] : 0;
            const uint16_t h = static_cast<uint16_t>((c & half) >> 1);
            const uint16_t q = static_cast<uint16_t>((h & half) >> 1);
            out[2 * i] = static_cast<uint16_t>(((l & quarter) >> 2) + h + q);
            out[2 * i + 1] = static_cast<uint16_t>(h + q + ((rr & quarter) >> 2));
        }
    }
}

void blitFrame(const uint8_t* fb, const BlitTarget& t, const BlitSettings& s) {
    if (!fb || !t.pixels) return;
    const int scale = s.scale == 2 ? 2 : 1;
    const int bytesPerPixel = s.depth / 8;
    if (bytesPerPixel < 1 || bytesPerPixel > 4) return;
    const int left = (s.fullScreen && s.vsync) ? 32 * scale : 0;
    if (left >= t.width) return;
    // Visible source columns after clipping to the surface width.
    const int cols = std::min(kCols, (t.width - left) / scale);
    const int rows = std::min(kRows, t.height / scale);
    const bool doubleRows = scale == 2;
    const bool writeOdd = doubleRows && s.scanlineMode == 0;

    if (s.depth == 16 && doubleRows) {
        if (s.scanlineMode < 0 || s.scanlineMode > 4) return;
        expandLines16(fb, s.directColour16, s.masks, s.interpolate, s.lineEmphasis, s.emphasis16);
        for (int r = 0; r < rows; ++r) {
            uint8_t* even = t.pixels + (2 * r) * t.pitch + left * 2;
            uint8_t* odd = (2 * r + 1 < t.height && s.scanlineMode != 1) ? even + t.pitch : nullptr;
            if (s.wideWords)
                writeRow16x2<uint64_t>(LineBuffer2x[r], even, odd, cols * 2, s.scanlineMode, s.masks.halfMask);
            else
                writeRow16x2<uint32_t>(LineBuffer2x[r], even, odd, cols * 2, s.scanlineMode, s.masks.halfMask);
        }
        return;
    }

    for (int r = 0; r < rows; ++r) {
        const uint8_t* src = visibleRow(fb, r);
        uint8_t* dst = t.pixels + (scale * r) * t.pitch + left * bytesPerPixel;
        const uint16_t* c16 = rowTable(s.directColour16, s.lineEmphasis, s.emphasis16, r);
        const uint32_t* c32 = rowTable(s.directColour32, s.lineEmphasis, s.emphasis32, r);
        if (!doubleRows) {
            switch (s.depth) {
            case 8:
                if (s.wideWords) copyRow8<uint64_t>(src, dst, cols);
                else copyRow8<uint32_t>(src, dst, cols);
                break;
            case 16:
                for (int i = 0; i < cols; ++i) std::memcpy(dst + 2 * i, &c16[src[i]], 2);
                break;
            case 24:
                for (int i = 0; i < cols; ++i) {
                    const uint32_t c = c32[src[i]];
                    dst[3 * i] = static_cast<uint8_t>(c);
                    dst[3 * i + 1] = static_cast<uint8_t>(c >> 8);
                    dst[3 * i + 2] = static_cast<uint8_t>(c >> 16);
                }
                break;
            case 32:
                for (int i = 0; i < cols; ++i) std::memcpy(dst + 4 * i, &c32[src[i]], 4);
                break;
            default: return;
            }
            continue;
        }
        // Double size at 8, 24 and 32 bits: every pixel twice; the odd row only in mode 0.
        for (int i = 0; i < cols; ++i) {
            const uint8_t p = src[i];
            switch (s.depth) {
            case 8: dst[2 * i] = dst[2 * i + 1] = p; break;
            case 24: {
                const uint32_t c = c32[p];
                for (int k = 0; k < 2; ++k) {
                    dst[6 * i + 3 * k] = static_cast<uint8_t>(c);
                    dst[6 * i + 3 * k + 1] = static_cast<uint8_t>(c >> 8);
                    dst[6 * i + 3 * k + 2] = static_cast<uint8_t>(c >> 16);
                }
                break;
            }
            case 32:
                std::memcpy(dst + 8 * i, &c32[p], 4);
                std::memcpy(dst + 8 * i + 4, &c32[p], 4);
                break;
            default: return;
            }
        }
        if (writeOdd && 2 * r + 1 < t.height) std::memcpy(dst + t.pitch, dst, static_cast<size_t>(cols) * 2 * bytesPerPixel);
    }
}

}  // namespace kaplor
