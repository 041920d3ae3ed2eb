// A busy program for machine tests and benchmarks: it writes pseudo-random values to the sound
// registers, to $4000-$FFFF (every board register, cartridge RAM, the expansion area, sprite DMA)
// and to the PPU address and data ports, reads the pads, $2002, $2007 and random addresses, and
// takes the vertical-blank NMI (pads mixed into its generator, a palette entry, sprite DMA from
// $0200, random scroll) and every interrupt request (frame interrupt on). The pads steer its
// pseudo-random generator, so input changes its future.
//
// The same bytes sit at offset $1000 of every 8 KB PRG bank, with the vectors at $1FFA, so the
// program keeps running at $F000 whatever bank a board maps at $E000.
//
// Source (ca65, code at $F000 and the vectors at $FFFA; the bytes below are its assembly):
//   seed   = $00   ; 16-bit generator state, never 0
//   ptr    = $02   ; random store address
//   .segment "CODE"
//   reset:
//       sei
//       cld
//       ldx #$FF
//       txs
//       lda #$5A
//       sta seed
//       lda #$C3
//       sta seed+1
//       lda #$1F
//       sta $4015
//       lda #$00
//       sta $4017          ; frame interrupt on
//       lda #$A8
//       sta $2000          ; NMI, 8x16 sprites
//       lda #$1E
//       sta $2001          ; background and sprites
//       cli
//   loop:
//       jsr rand
//       and #$03
//       beq apu
//       cmp #$01
//       beq anywhere
//       cmp #$02
//       beq video
//       ; reads, and a byte of sprite page $0200
//       jsr rand
//       tax
//       jsr rand
//       sta $0200,x
//       lda $4016
//       lda $4017
//       lda $2002
//       lda $2007
//       jsr address
//       lda (ptr),y
//       jmp loop
//   apu:
//       jsr rand
//       and #$17
//       tax
//       jsr rand
//       sta $4000,x
//       jmp loop
//   anywhere:
//       jsr address
//       jsr rand
//       sta (ptr),y
//       jmp loop
//   video:
//       jsr rand
//       sta $2006
//       jsr rand
//       sta $2006
//       jsr rand
//       sta $2007
//       jmp loop
//
//   ; ptr = a random address in $4000-$FFFF, Y = 0
//   address:
//       jsr rand
//       sta ptr
//   :   jsr rand
//       cmp #$40
//       bcc :-
//       sta ptr+1
//       ldy #0
//       rts
//
//   ; A = next pseudo-random byte: a 16-bit xorshift (7, 9, 8)
//   rand:
//       lda seed+1
//       lsr a
//       lda seed
//       ror a
//       eor seed+1
//       sta seed+1
//       ror a
//       eor seed
//       sta seed
//       eor seed+1
//       sta seed+1
//       rts
//
//   nmi:
//       pha
//       txa
//       pha
//       lda #$01
//       sta $4016
//       lda #$00
//       sta $4016
//       ldx #8
//   :   lda $4016          ; the pads steer the generator
//       eor $4017
//       and #$03
//       eor seed+1
//       sta seed+1
//       jsr rand
//       dex
//       bne :-
//       lda seed
//       ora #$01           ; never all zero
//       sta seed
//       bit $2002
//       lda #$3F           ; a palette entry
//       sta $2006
//       jsr rand
//       and #$1F
//       sta $2006
//       jsr rand
//       sta $2007
//       lda #$02
//       sta $4014
//       jsr rand
//       sta $2005
//       jsr rand
//       sta $2005
//       pla
//       tax
//       pla
//       rti
//
//   irq:
//       pha
//       lda $4015
//       pla
//       rti
//
//   .segment "VECTORS"
//       .word nmi, reset, irq
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/machine.h"

namespace kaplor::test {

inline constexpr uint16_t kBusyProgramAt = 0xF000;
inline constexpr uint8_t kBusyProgram[] = {
    0x78, 0xD8, 0xA2, 0xFF, 0x9A, 0xA9, 0x5A, 0x85, 0x00, 0xA9, 0xC3, 0x85, 0x01, 0xA9, 0x1F, 0x8D,
    0x15, 0x40, 0xA9, 0x00, 0x8D, 0x17, 0x40, 0xA9, 0xA8, 0x8D, 0x00, 0x20, 0xA9, 0x1E, 0x8D, 0x01,
    0x20, 0x58, 0x20, 0x8F, 0xF0, 0x29, 0x03, 0xF0, 0x26, 0xC9, 0x01, 0xF0, 0x31, 0xC9, 0x02, 0xF0,
    0x38, 0x20, 0x8F, 0xF0, 0xAA, 0x20, 0x8F, 0xF0, 0x9D, 0x00, 0x02, 0xAD, 0x16, 0x40, 0xAD, 0x17,
    0x40, 0xAD, 0x02, 0x20, 0xAD, 0x07, 0x20, 0x20, 0x7E, 0xF0, 0xB1, 0x02, 0x4C, 0x22, 0xF0, 0x20,
    0x8F, 0xF0, 0x29, 0x17, 0xAA, 0x20, 0x8F, 0xF0, 0x9D, 0x00, 0x40, 0x4C, 0x22, 0xF0, 0x20, 0x7E,
    0xF0, 0x20, 0x8F, 0xF0, 0x91, 0x02, 0x4C, 0x22, 0xF0, 0x20, 0x8F, 0xF0, 0x8D, 0x06, 0x20, 0x20,
    0x8F, 0xF0, 0x8D, 0x06, 0x20, 0x20, 0x8F, 0xF0, 0x8D, 0x07, 0x20, 0x4C, 0x22, 0xF0, 0x20, 0x8F,
    0xF0, 0x85, 0x02, 0x20, 0x8F, 0xF0, 0xC9, 0x40, 0x90, 0xF9, 0x85, 0x03, 0xA0, 0x00, 0x60, 0xA5,
    0x01, 0x4A, 0xA5, 0x00, 0x6A, 0x45, 0x01, 0x85, 0x01, 0x6A, 0x45, 0x00, 0x85, 0x00, 0x45, 0x01,
    0x85, 0x01, 0x60, 0x48, 0x8A, 0x48, 0xA9, 0x01, 0x8D, 0x16, 0x40, 0xA9, 0x00, 0x8D, 0x16, 0x40,
    0xA2, 0x08, 0xAD, 0x16, 0x40, 0x4D, 0x17, 0x40, 0x29, 0x03, 0x45, 0x01, 0x85, 0x01, 0x20, 0x8F,
    0xF0, 0xCA, 0xD0, 0xEE, 0xA5, 0x00, 0x09, 0x01, 0x85, 0x00, 0x2C, 0x02, 0x20, 0xA9, 0x3F, 0x8D,
    0x06, 0x20, 0x20, 0x8F, 0xF0, 0x29, 0x1F, 0x8D, 0x06, 0x20, 0x20, 0x8F, 0xF0, 0x8D, 0x07, 0x20,
    0xA9, 0x02, 0x8D, 0x14, 0x40, 0x20, 0x8F, 0xF0, 0x8D, 0x05, 0x20, 0x20, 0x8F, 0xF0, 0x8D, 0x05,
    0x20, 0x68, 0xAA, 0x68, 0x40, 0x48, 0xAD, 0x15, 0x40, 0x68, 0x40,
};
// NMI $F0A3, reset $F000, IRQ $F0F5.
inline constexpr uint8_t kBusyVectors[6] = {0xA3, 0xF0, 0x00, 0xF0, 0xF5, 0xF0};

// Copies the program and its vectors into every 8 KB bank of the loaded PRG ROM (for the disk
// system, the upper half of its CPU memory). Reset the CPU afterwards to start it.
inline void installBusyProgram() {
    for (uint32_t bank = 0; bank + 0x2000 <= mem.prgSize; bank += 0x2000) {
        std::memcpy(mem.prgRom + bank + (kBusyProgramAt & 0x1FFF), kBusyProgram, sizeof kBusyProgram);
        std::memcpy(mem.prgRom + bank + 0x1FFA, kBusyVectors, sizeof kBusyVectors);
    }
}

// An MMC3 image file (mapper 4, 16 x 16 KB PRG, 16 x 8 KB CHR ROM, each byte its bank number)
// with the program and its vectors already in every 8 KB PRG bank: a busy game for runs that
// load a file (the runner, the libretro core) rather than patch a loaded machine.
inline std::vector<uint8_t> busyMmc3ImageFile() {
    std::vector<uint8_t> file = {'N', 'E', 'S', 0x1A, 16, 16, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 16 * 0x4000u; ++i) file.push_back(static_cast<uint8_t>(i >> 13));
    for (uint32_t i = 0; i < 16 * 0x2000u; ++i) file.push_back(static_cast<uint8_t>(i >> 10));
    for (uint32_t bank = 0; bank < 16 * 0x4000u; bank += 0x2000) {
        std::memcpy(&file[16 + bank + (kBusyProgramAt & 0x1FFF)], kBusyProgram, sizeof kBusyProgram);
        std::memcpy(&file[16 + bank + 0x1FFA], kBusyVectors, sizeof kBusyVectors);
    }
    return file;
}

}  // namespace kaplor::test
