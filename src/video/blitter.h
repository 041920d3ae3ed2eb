// The frame blitter: turns the 8-bit frame buffer into the pixels of a locked surface, at single
// or double size, with horizontal interpolation and five scanline looks, for 8, 16, 24 and 32
// bits per pixel.
#pragma once

#include <cstdint>

namespace kaplor {

// 16-bit channel masks of the surface format: `halfMask` clears the lowest bit of every channel,
// `quarterMask` the lowest two, so shifted halves and quarters never cross channels.
struct PixelMaskSet {
    uint16_t halfMask;
    uint16_t quarterMask;
};

// A locked surface: `pixels` is its top-left byte, `pitch` bytes per row.
struct BlitTarget {
    uint8_t* pixels;
    int pitch;
    int width;   // in pixels
    int height;  // in rows
};

struct BlitSettings {
    bool fullScreen;
    int depth;  // 8, 16, 24 or 32
    int scale;  // 1 or 2
    bool interpolate;
    int scanlineMode;  // 0-4
    bool vsync;        // full screen with a flipping back buffer: picture 32 x scale pixels in
    const uint16_t* directColour16;  // 256 entries (pixel value -> 16-bit colour)
    const uint32_t* directColour32;  // 256 entries (pixel value -> 32-bit colour)
    PixelMaskSet masks;
    bool wideWords;  // work on 64-bit words (four 16-bit pixels) instead of 32-bit words
    // Per visible row, the emphasis bits ($2001 bits 5-7) it was drawn with, and the colour
    // tables of each set of them (index = bits >> 5; 256 entries each). nullptr: no emphasis.
    // The 8-bit palette-indexed depth has no room for the emphasised colours and ignores them.
    const uint8_t* lineEmphasis = nullptr;
    const uint16_t (*emphasis16)[256] = nullptr;
    const uint32_t (*emphasis32)[256] = nullptr;
};

// Draws the frame from `frameBuffer` (240 rows of 272 bytes, visible pixels at bytes 8-263).
// Rows or columns that do not fit the target are clipped rather than written past its end.
void blitFrame(const uint8_t* frameBuffer, const BlitTarget& target, const BlitSettings& settings);

// 240 rows x 512 16-bit pixels: the horizontally doubled rows of a 16-bit double-size frame.
extern uint16_t LineBuffer2x[240][512];
void expandLines16(const uint8_t* frameBuffer, const uint16_t* directColour16, PixelMaskSet masks, bool interpolate,
                   const uint8_t* lineEmphasis = nullptr, const uint16_t (*emphasis16)[256] = nullptr);

// The odd-row formula of a scanline mode for one 16-bit pixel (mode 1 is never written; it returns 0).
uint16_t scanlineDarken16(uint16_t x, int mode, uint16_t halfMask);

}  // namespace kaplor
