; KAPLOR demo program: the program the emulator shows when no game is chosen, and a fixed
; workload for its golden frame and sound checks.
;
; An NROM image (mapper 0, 32 KB PRG, 8 KB CHR ROM, vertical mirroring) built by ca65/ld65
; with demo.cfg. It shows the title KAPLOR over a landscape that scrolls in three layers
; (stars, mountains, ground), a ship steered with pad 1, a snake of orbs and a status line,
; and plays a looping tune on all five sound channels. See README.md for the controls.
;
; Structure: reset initialises everything with rendering off, then the main loop and the
; NMI handler take turns once per frame:
;   NMI (vertical blank)  copies the sprite page ($4014), the palette and the status rows
;                         prepared by the main loop, sets the scroll for the title area,
;                         splits the picture into the scrolling layers (sprite 0 hit, then
;                         timed waits), runs the music driver and bumps nmi_count;
;   main loop             waits for nmi_count to change, reads the pad, moves everything
;                         and prepares the next frame's sprite page, palette and status.
; The program reads no uninitialised memory and waits on nothing but the PPU status, so
; every run from power-on produces the same frames for the same pad input.

.linecont +                 ; a backslash at the end of a line continues it (data tables)

; ---------------------------------------------------------------------------------------
; Hardware registers
; ---------------------------------------------------------------------------------------
PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
OAMADDR   = $2003
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007
OAMDMA    = $4014
JOY1      = $4016

; $2000: NMI on, sprites from the pattern table at $1000, background from $0000,
; nametable 0, address step 1.
CTRL_VALUE = $88
; $2001: background and sprites on, also in the leftmost 8 pixels.
MASK_VALUE = $1E

NT0       = $2000           ; nametable 0 (left); nametable 1 at $2400
ATTR_OFFSET = $3C0          ; attribute table inside a nametable

; Pad bits as read into `pad` (A is read first and ends in bit 7).
BUTTON_A      = $80
BUTTON_B      = $40
BUTTON_SELECT = $20
BUTTON_START  = $10
BUTTON_UP     = $08
BUTTON_DOWN   = $04
BUTTON_LEFT   = $02
BUTTON_RIGHT  = $01

; ---------------------------------------------------------------------------------------
; iNES header
; ---------------------------------------------------------------------------------------
.segment "HEADER"
    .byte "NES", $1A
    .byte 2                 ; PRG ROM: 2 x 16 KB
    .byte 1                 ; CHR ROM: 1 x 8 KB
    .byte $01               ; mapper 0 (low nibble), vertical mirroring
    .byte $00               ; mapper 0 (high nibble)
    .res 8, 0

; ---------------------------------------------------------------------------------------
; Variables (all cleared at reset)
; ---------------------------------------------------------------------------------------
.segment "ZEROPAGE"
nmi_count:   .res 1         ; bumped at the end of every NMI; the main loop waits on it
frame_ready: .res 1         ; 1 when the sprite page, palette and status rows are complete
tick:        .res 1         ; frames prepared by the main loop (animation clock)
pad:         .res 1         ; buttons held on pad 1
pad_prev:    .res 1         ; buttons held in the previous frame
pad_new:     .res 1         ; buttons pressed this frame
paused:      .res 1         ; 1: the landscape stands still (START)
speed:       .res 1         ; scroll speed setting 0-3 (A)
scene:       .res 1         ; colour scheme 0-3 (B)
music_on:    .res 1         ; 1: the tune plays (SELECT toggles; the NMI driver follows)
player_x:    .res 1         ; ship position: left pixel column
player_y:    .res 1         ; ship position: sprite Y byte (top line - 1)
orb_x:       .res 1         ; horizontal position of the snake's head
hue_index:   .res 1         ; current title colour, index into title_hues
hue_timer:   .res 1         ; frames left until the next title colour
layer_lo:    .res 3         ; scroll position of sky, mountains, ground: fraction ...
layer_hi:    .res 3         ; ... and pixel (0-255)
pointer:     .res 2         ; address for indirect loads during start-up
LAYER_SKY      = 0
LAYER_MOUNTAIN = 1
LAYER_GROUND   = 2

.segment "OAM"
oam: .res 256               ; sprite page, copied to the PPU by $4014 in every NMI

.segment "BSS"
palette_buf:  .res 32       ; the 32 palette entries for the next frame
status_buf:   .res 64       ; tile rows 6 and 7 of nametable 0 for the next frame
frame_digits: .res 5        ; decimal frame count shown in the status line

.include "demo_chr.inc"
.include "demo_screen.inc"
.include "demo_sound.inc"

; Ship limits: inside the landscape, below the separator bar.
PLAYER_MIN_X = 8            ; the flame sprite sits 8 pixels left of the ship
PLAYER_MAX_X = 232
PLAYER_MIN_Y = 75           ; top line 76
PLAYER_MAX_Y = 199          ; bottom line 215
PLAYER_START_X = 40
PLAYER_START_Y = 150

; Sprite 0 sits behind the separator bar (tile row 8, lines 64-71), which is opaque
; everywhere, so it is never seen; its first line sets the sprite 0 hit flag at line 64.
SPRITE0_Y = LAND_ROW * 8 - 1
SPRITE0_X = 240

; Where the layer splits happen, counted in scanlines after the sprite 0 hit is seen (one
; line after line 64). Each split lands inside a row that looks the same at any scroll:
; the empty sky row 17 (lines 136-143) and the mountain base row 23 (lines 184-191).
SPLIT_MOUNTAIN_LINES = 140 - 65
SPLIT_GROUND_LINES   = 188 - 140

ORBS        = 8
ORB_SPACING = 12            ; pixels between orbs
ORB_CENTRE  = 96            ; sprite Y byte of an orb at sine 0

.segment "CODE"

; ---------------------------------------------------------------------------------------
; Reset: from power-on or the reset button.
; ---------------------------------------------------------------------------------------
.proc reset
    sei                     ; no IRQs (the CPU starts with I clear on our machine)
    cld
    ldx #$FF
    txs
    ; The first $2000 write after reset must not be $80 on our machine (it would be stored
    ; as 0), so the first write is 0: NMI off, and rendering off.
    lda #0
    sta PPUCTRL
    sta PPUMASK
    jsr sound_silence       ; also stops the frame interrupt and delta IRQ

    ; Wait for the first vertical blank: the flag may be stale, so clear it first.
    bit PPUSTATUS
:   bit PPUSTATUS
    bpl :-

    ; Clear all RAM, then hide every sprite (Y = $FF is below the picture).
    lda #0
    tax
:   sta $0000, x
    sta $0100, x
    sta $0300, x
    sta $0400, x
    sta $0500, x
    sta $0600, x
    sta $0700, x
    inx
    bne :-
    lda #$FF
:   sta oam, x
    inx
    bne :-

    ; Second vertical blank: the PPU is ready for memory writes after this.
:   bit PPUSTATUS
    bpl :-

    jsr load_screen
    jsr init_state
    jsr prepare_frame       ; sprite page, palette and status for the first frame

    lda #CTRL_VALUE         ; NMI on; the first NMI turns rendering on
    sta PPUCTRL
    ; fall through
.endproc

; ---------------------------------------------------------------------------------------
; Main loop: one pass per frame, right after the NMI handler has finished.
; ---------------------------------------------------------------------------------------
.proc main_loop
    lda nmi_count
:   cmp nmi_count
    beq :-
    jsr prepare_frame
    jmp main_loop
.endproc

; Everything the main loop does for one frame; the NMI handler uses the results.
.proc prepare_frame
    jsr read_pad
    jsr handle_buttons
    jsr advance_layers
    jsr move_player
    jsr build_sprites
    jsr build_status
    jsr build_palette
    inc tick
    lda #1
    sta frame_ready
    rts
.endproc

; Starting values of the variables that are not 0.
.proc init_state
    lda #PLAYER_START_X
    sta player_x
    lda #PLAYER_START_Y
    sta player_y
    lda #1
    sta music_on
    sta hue_timer           ; first colour change on the first frame
    ldx #63
:   lda status_template, x
    sta status_buf, x
    dex
    bpl :-
    lda #'0'
    ldx #4
:   sta frame_digits, x
    dex
    bpl :-
    rts
.endproc

; ---------------------------------------------------------------------------------------
; Start-up screen: both nametables and their attributes (rendering is off).
; ---------------------------------------------------------------------------------------
.proc load_screen
    ; Both nametables and attribute tables ($2000-$27FF) to tile 0 / palette 0.
    bit PPUSTATUS           ; reset the $2005/$2006 write toggle
    lda #>NT0
    sta PPUADDR
    lda #<NT0
    sta PPUADDR
    lda #0
    ldy #8                  ; 8 x 256 bytes
    tax
:   sta PPUDATA
    inx
    bne :-
    dey
    bne :-

    ; The title, one tile row at a time, into nametable 0 only.
    ldy #0                  ; Y = tile row of the letters, 0-3
title_row:
    tya                     ; VRAM address = NT0 + (TITLE_ROW + row) * 32 + TITLE_COLUMN
    clc
    adc #TITLE_ROW
    asl a
    asl a
    asl a                   ; row * 8 fits a byte for rows below 32
    sta pointer
    lda #0
    asl pointer             ; row * 32 as a 16-bit number in pointer+1:pointer
    rol a
    asl pointer
    rol a
    ora #>NT0
    sta PPUADDR
    lda pointer
    ora #TITLE_COLUMN
    sta PPUADDR
    tya                     ; X = this row's first byte in letter 0 = row * 3
    sta pointer
    asl a
    adc pointer
    tax
    lda #TITLE_LETTERS
    sta pointer + 1         ; letters left on this row
title_letter:
    lda title_letters, x
    sta PPUDATA
    lda title_letters + 1, x
    sta PPUDATA
    lda title_letters + 2, x
    sta PPUDATA
    txa                     ; same row of the next letter: 12 bytes on
    clc
    adc #12
    tax
    dec pointer + 1
    bne title_letter
    iny
    cpy #4
    bne title_row

    ; The landscape rows into both nametables.
    lda #>(NT0 + LAND_ROW * 32)
    jsr copy_landscape
    lda #>(NT0 + $400 + LAND_ROW * 32)
    jsr copy_landscape

    ; Attribute tables of both nametables: eight rows of eight equal bytes.
    lda #>(NT0 + ATTR_OFFSET)
    jsr copy_attributes
    lda #>(NT0 + $400 + ATTR_OFFSET)
    jsr copy_attributes
    rts
.endproc

; Copies the landscape rows (LAND_ROWS x 32 bytes) to VRAM from row LAND_ROW of the
; nametable whose address high byte is in A (the low byte is the same for both).
.proc copy_landscape
    sta PPUADDR
    lda #<(NT0 + LAND_ROW * 32)
    sta PPUADDR
    lda #<land_rows
    sta pointer
    lda #>land_rows
    sta pointer + 1
    ldx #>(LAND_ROWS * 32)  ; whole pages
    ldy #0
page:
    lda (pointer), y
    sta PPUDATA
    iny
    bne page
    inc pointer + 1
    dex
    bne page
rest:                       ; the last part page
    lda (pointer), y
    sta PPUDATA
    iny
    cpy #<(LAND_ROWS * 32)
    bne rest
    rts
.endproc

; Writes the 64 attribute bytes of the nametable whose attribute table starts at
; A * 256 + $C0.
.proc copy_attributes
    sta PPUADDR
    lda #<(NT0 + ATTR_OFFSET)
    sta PPUADDR
    ldx #0
row:
    lda attribute_rows, x
    ldy #8
:   sta PPUDATA
    dey
    bne :-
    inx
    cpx #8
    bne row
    rts
.endproc

; ---------------------------------------------------------------------------------------
; Input
; ---------------------------------------------------------------------------------------

; Reads pad 1 into `pad` (A in bit 7 ... Right in bit 0) and the new presses into pad_new.
; A 1 written to $4016 latches the buttons, a 0 lets the reads shift them out, one per read
; in bit 0: A, B, Select, Start, Up, Down, Left, Right. `pad` starts as 1 so that the
; eighth shift pushes that 1 into the carry and ends the loop.
.proc read_pad
    lda pad
    sta pad_prev
    lda #1
    sta JOY1
    sta pad
    lsr a                   ; A = 0
    sta JOY1
:   lda JOY1
    lsr a                   ; bit 0 -> carry
    rol pad
    bcc :-
    lda pad_prev
    eor #$FF
    and pad
    sta pad_new
    rts
.endproc

; START pauses the scrolling, A steps the scroll speed, B the colour scheme, SELECT turns
; the music off and on (the tune restarts from the top).
.assert (SPEEDS & (SPEEDS - 1)) = 0 .and (SCHEMES & (SCHEMES - 1)) = 0, error, "speed and scheme counts wrap with AND"
.proc handle_buttons
    lda pad_new
    and #BUTTON_START
    beq :+
    lda paused
    eor #1
    sta paused
:   lda pad_new
    and #BUTTON_A
    beq :+
    lda speed
    clc
    adc #1
    and #SPEEDS - 1
    sta speed
:   lda pad_new
    and #BUTTON_B
    beq :+
    lda scene
    clc
    adc #1
    and #SCHEMES - 1
    sta scene
:   lda pad_new
    and #BUTTON_SELECT
    beq :+
    lda music_on
    eor #1
    sta music_on
:   rts
.endproc

; ---------------------------------------------------------------------------------------
; Movement
; ---------------------------------------------------------------------------------------

; Moves the three scroll layers by their speeds unless paused.
.proc advance_layers
    lda paused
    bne done
    ldx #LAYER_SKY
    lda speed               ; Y = speed table index: layer * SPEEDS + speed
    tay
layer:
    clc
    lda layer_lo, x
    adc layer_speed_lo, y
    sta layer_lo, x
    lda layer_hi, x
    adc layer_speed_hi, y
    sta layer_hi, x
    tya
    clc
    adc #SPEEDS
    tay
    inx
    cpx #3
    bne layer
done:
    rts
.endproc

; The d-pad moves the ship one pixel per frame inside its limits.
.proc move_player
    lda pad
    and #BUTTON_UP
    beq :+
    lda player_y
    cmp #PLAYER_MIN_Y + 1
    bcc :+
    dec player_y
:   lda pad
    and #BUTTON_DOWN
    beq :+
    lda player_y
    cmp #PLAYER_MAX_Y
    bcs :+
    inc player_y
:   lda pad
    and #BUTTON_LEFT
    beq :+
    lda player_x
    cmp #PLAYER_MIN_X + 1
    bcc :+
    dec player_x
:   lda pad
    and #BUTTON_RIGHT
    beq :+
    lda player_x
    cmp #PLAYER_MAX_X
    bcs :+
    inc player_x
:   rts
.endproc

; Fills the sprite page: sprite 0 behind the bar, the ship (4 sprites) and its flame, the
; eight orbs. Sprites 14-63 stay hidden from reset.
.proc build_sprites
    ; Sprite 0.
    lda #SPRITE0_Y
    sta oam + 0
    lda #SPRITE_SOLID
    sta oam + 1
    lda #$20                ; behind the background, palette 0
    sta oam + 2
    lda #SPRITE0_X
    sta oam + 3

    ; The ship: sprites 1-4 in a 2 x 2 block.
    lda player_y
    sta oam + 4
    sta oam + 8
    clc
    adc #8
    sta oam + 12
    sta oam + 16
    lda player_x
    sta oam + 7
    sta oam + 15
    clc
    adc #8
    sta oam + 11
    sta oam + 19
    ldx #SPRITE_SHIP
    stx oam + 5
    inx
    stx oam + 9
    inx
    stx oam + 13
    inx
    stx oam + 17
    lda #0                  ; palette 0, in front
    sta oam + 6
    sta oam + 10
    sta oam + 14
    sta oam + 18

    ; Sprite 5: the flame, left of the ship, flickering between two frames.
    lda player_y
    clc
    adc #4
    sta oam + 20
    lda tick
    and #4
    beq :+
    lda #SPRITE_FLAME2 - SPRITE_FLAME1
:   clc
    adc #SPRITE_FLAME1
    sta oam + 21
    lda #1                  ; palette 1
    sta oam + 22
    lda player_x
    sec
    sbc #8
    sta oam + 23

    ; Sprites 6-13: the orbs. Orb i trails the head by i * ORB_SPACING pixels and bobs on
    ; the sine at phase tick + i * 4, so the snake waves as it flies.
    inc orb_x
    ldx #0                  ; X = orb number
    ldy #6 * 4              ; Y = its sprite's offset in the page
orb:
    txa                     ; sine phase
    asl a
    asl a
    clc
    adc tick
    and #63
    sty pointer             ; keep the page offset while Y indexes the sine
    tay
    lda sine64, y
    clc
    adc #ORB_CENTRE
    ldy pointer
    sta oam, y              ; Y byte
    lda #SPRITE_ORB
    sta oam + 1, y
    lda orb_palette, x
    sta oam + 2, y
    lda orb_offset, x
    eor #$FF                ; x = orb_x - offset
    sec
    adc orb_x
    sta oam + 3, y
    tya
    clc
    adc #4
    tay
    inx
    cpx #ORBS
    bne orb
    rts
.endproc

; Per orb: sprite palette (orange, green, blue in turn) and distance behind the head.
orb_palette:
    .byte 1, 2, 3, 1, 2, 3, 1, 2
orb_offset:
    .repeat ORBS, i
        .byte i * ORB_SPACING
    .endrepeat

; ---------------------------------------------------------------------------------------
; Status line and palette for the next frame
; ---------------------------------------------------------------------------------------

; Writes the changing fields of the status rows, then counts the frame.
.proc build_status
    lda speed
    clc
    adc #'1'
    sta status_buf + STATUS_SPEED
    lda scene
    clc
    adc #'1'
    sta status_buf + STATUS_SCENE
    ldx #2
    lda music_on
    beq music_off
:   lda text_on, x
    sta status_buf + STATUS_MUSIC, x
    dex
    bpl :-
    bmi music_done
music_off:
:   lda text_off, x
    sta status_buf + STATUS_MUSIC, x
    dex
    bpl :-
music_done:
    ldx #5
    lda paused
    beq not_paused
:   lda text_paused, x
    sta status_buf + STATUS_PAUSE, x
    dex
    bpl :-
    bmi pause_done
not_paused:
:   lda text_blank, x
    sta status_buf + STATUS_PAUSE, x
    dex
    bpl :-
pause_done:
    ldx #4
:   lda frame_digits, x
    sta status_buf + STATUS_FRAME, x
    dex
    bpl :-

    ; Count the frame in decimal, wrapping from 99999 to 00000.
    ldx #4
count:
    inc frame_digits, x
    lda frame_digits, x
    cmp #'9' + 1
    bne done
    lda #'0'
    sta frame_digits, x
    dex
    bpl count
done:
    rts
.endproc

; Fills palette_buf: the scheme's backdrop in every colour-0 entry (entries $00/$10 and
; their mirrors are one colour on our machine and on the console), the cycling title
; colours, the scheme's colours and the fixed sprite colours.
.proc build_palette
    dec hue_timer
    bne hue_done
    lda #8                  ; next title colour every 8 frames
    sta hue_timer
    ldx hue_index
    inx
    cpx #TITLE_HUES
    bcc :+
    ldx #0
:   stx hue_index
hue_done:

    lda scene               ; Y = scheme * SCHEME_SIZE
    asl a
    sta pointer
    asl a
    asl a
    adc pointer
    tay
    lda schemes, y          ; backdrop
    ldx #$1C
:   sta palette_buf, x
    dex
    dex
    dex
    dex
    bpl :-

    ldx hue_index           ; palette 0: the title
    lda title_hues, x
    ora #$30
    sta palette_buf + 1
    and #$2F
    sta palette_buf + 2
    and #$0F
    ora #$10
    sta palette_buf + 3

    ldx #0                  ; palettes 1-3 from the scheme
scheme_colour:
    lda schemes + 1, y
    sta palette_buf + 5, x
    lda schemes + 2, y
    sta palette_buf + 6, x
    lda schemes + 3, y
    sta palette_buf + 7, x
    iny
    iny
    iny
    inx
    inx
    inx
    inx
    cpx #12
    bne scheme_colour

    ldx #0                  ; palettes 4-7: sprites
    ldy #0
sprite_colour:
    lda sprite_colours, y
    sta palette_buf + $11, x
    lda sprite_colours + 1, y
    sta palette_buf + $12, x
    lda sprite_colours + 2, y
    sta palette_buf + $13, x
    iny
    iny
    iny
    inx
    inx
    inx
    inx
    cpx #16
    bne sprite_colour
    rts
.endproc

; ---------------------------------------------------------------------------------------
; NMI: start of vertical blank.
; ---------------------------------------------------------------------------------------
.proc nmi
    pha
    txa
    pha
    tya
    pha

    lda frame_ready         ; the main loop finished the next frame's data?
    bne upload
    jmp no_upload
upload:
    lda #0
    sta OAMADDR
    lda #>oam
    sta OAMDMA              ; sprite page -> sprite memory
    bit PPUSTATUS           ; reset the write toggle
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    .repeat 32, i           ; the whole palette
        lda palette_buf + i
        sta PPUDATA
    .endrepeat
    lda #>(NT0 + STATUS_ROW * 32)
    sta PPUADDR
    lda #<(NT0 + STATUS_ROW * 32)
    sta PPUADDR
    .repeat 64, i           ; both status rows
        lda status_buf + i
        sta PPUDATA
    .endrepeat
    lda #0
    sta frame_ready
no_upload:

    ; The top of the picture (title, status, bar) is never scrolled. Writing the control
    ; register and both scroll bytes sets the whole scroll address for the next frame.
    bit PPUSTATUS           ; the next $2005 write is a first write
    lda #MASK_VALUE
    sta PPUMASK
    lda #CTRL_VALUE
    sta PPUCTRL
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL

    jsr split_layers
    jsr sound_update

    inc nmi_count
    pla
    tay
    pla
    tax
    pla
    rti
.endproc

; Waits for the sprite 0 hit at the separator bar, then gives each landscape layer its
; horizontal scroll: the sky at once, the mountains and the ground after timed waits.
; Only the horizontal scroll changes between lines, so the second $2005 write of each pair
; is 0. Every wait gives up after a bounded time, so a missing hit can never make the
; handler run into the next NMI.
.proc split_layers
    ; The flag is still set from this frame; it clears at the end of vertical blank.
    ldx #0
    ldy #3                  ; up to about 3 x 2816 cycles
wait_clear:
    bit PPUSTATUS
    bvc wait_hit_start
    dex
    bne wait_clear
    dey
    bne wait_clear
    rts                     ; never cleared: leave the frame unsplit
wait_hit_start:
    ldx #0
    ldy #5                  ; up to about 5 x 2816 cycles (past line 120)
wait_hit:
    bit PPUSTATUS           ; also resets the $2005 write toggle
    bvs hit
    dex
    bne wait_hit
    dey
    bne wait_hit
    rts                     ; no hit: leave the frame unsplit
hit:
    lda layer_hi + LAYER_SKY
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    ldx #SPLIT_MOUNTAIN_LINES
    jsr wait_lines
    lda layer_hi + LAYER_MOUNTAIN
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    ldx #SPLIT_GROUND_LINES
    jsr wait_lines
    lda layer_hi + LAYER_GROUND
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    rts
.endproc

; Burns X scanlines of CPU time (X >= 1): 114 cycles per count, the length of a scanline
; on our machine (113.67 on the console).
.proc wait_lines
line:
    ldy #20                 ; 2
inner:
    dey                     ; 20 x 5 - 1 = 99
    bne inner
    .assert >inner = >*, error, "wait_lines: branch must not cross a page"
    nop                     ; 2 x 4 = 8
    nop
    nop
    nop
    dex                     ; 2
    bne line                ; 3
    .assert >line = >*, error, "wait_lines: branch must not cross a page"
    rts
.endproc

; No IRQ source is ever enabled; an IRQ would return at once.
.proc irq
    rti
.endproc

; ---------------------------------------------------------------------------------------
; Vectors
; ---------------------------------------------------------------------------------------
.segment "VECTORS"
    .addr nmi, reset, irq
