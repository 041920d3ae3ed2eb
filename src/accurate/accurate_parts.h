// The accurate machine's records shared by its CPU, PPU and APU files. Every record is plain
// data (no pointers), so the save-state block is their byte images.
#pragma once

#include <cstdint>

namespace kaplor {

// --- PPU -------------------------------------------------------------------------------------
struct APpu {
    int32_t scanline;  // 0-239 visible, 240 post-render, 241-260 vertical blank, 261 pre-render
    int32_t dot;       // 0-340
    uint32_t frame;    // frames started; bit 0 = odd frame
    uint16_t v, t;     // current and temporary VRAM address
    uint8_t fineX;
    uint8_t w;  // write toggle
    uint8_t ctrl, mask;
    uint8_t vbl, spriteZeroHit, spriteOverflow;
    uint8_t oamAddr;
    uint8_t readBuffer;
    uint8_t ioLatch;        // the PPU's data bus latch (open bus of its registers)
    uint8_t suppressVbl;    // $2002 read one dot before the flag would be set
    uint8_t nmiOutput;      // vbl && ctrl bit 7
    uint32_t latchRefresh[8];  // frame at which each latch bit was last driven high
    // Background pipeline.
    uint16_t bgLo, bgHi, atLo, atHi;
    uint8_t ntByte, atByte, patLo, patHi;
    // Sprite evaluation for the next line.
    uint8_t secondary[32];
    uint8_t evalN, evalM, evalFound, evalDone, evalLatch, evalSprite0, evalCopying;
    uint8_t lineSpriteCount, lineSprite0;  // sprites of the line being drawn
    uint8_t nextSprite0;
    uint8_t spriteLo[8], spriteHi[8], spriteAttr[8], spriteX[8];
    // A12 filter for the board counter.
    uint8_t a12;
    uint8_t skipArmed;  // rendering was on when the odd-frame skip was decided
    uint64_t a12LowSince;  // dot count when A12 last fell
    uint64_t dots;         // dots since power-on
    // The PPU runs behind the CPU and catches up when the CPU needs it: at every access of its
    // registers or of the board, and before the dot count below, by which it may change what
    // the CPU sees unasked (the NMI output, the end of the picture; 0 = every cycle).
    uint64_t nextEvent;
};
extern APpu appu;

// --- APU (timing side; the sound itself is the register front end of sound/apu.h) ----------
struct AApu {
    int32_t frameCycle;  // CPU cycles since the frame sequencer was last reset
    int32_t frameResetDelay;  // cycles until a $4017 write takes effect, 0 = none
    uint8_t mode5;            // 5-step sequence
    uint8_t pendingMode5;
    uint8_t irqInhibit;
    uint8_t frameIrq;
    uint8_t length[4];
    uint8_t halt[4];
    uint8_t pendingHalt[4];
    uint8_t enabled[4];
    int16_t pendingReload[4];  // -1 none, else the new length
    // DMC
    uint8_t dmcIrqEnable, dmcLoop, dmcIrq, dmcBufferFull;
    uint8_t dmcBitsLeft, dmcSilence, dmcDmaWanted;
    uint8_t lengthWritten;  // a length or halt register was written this cycle
    int32_t dmcRate, dmcTimer;
    uint16_t dmcStart, dmcLength, dmcAddress, dmcBytesLeft;
    int32_t dmcStartDelay;  // cycles until a $4015 start fetches the first byte
};
extern AApu aapu;

// --- CPU -------------------------------------------------------------------------------------
struct ACpu {
    uint64_t cycles;
    uint8_t nmiLine;      // PPU NMI output as last sampled
    uint8_t nmiPending;   // an NMI edge waits to be taken
    uint8_t nmiPoll, prevNmiPoll;
    uint8_t irqPoll, prevIrqPoll;
    uint8_t jammed;
    uint8_t openBus;
    uint8_t oamDmaPending;
    uint8_t oamDmaPage;
    uint8_t padStrobe;
    uint8_t padIndex[2];
    uint8_t boardIrq;  // the board counter's IRQ output
    uint8_t pad2[2];
    uint64_t dotTarget;  // 3 x cycles, the dots the PPU reaches by the cycle's end (set when a run stops)
    uint64_t lastBoardWrite;  // cycle of the last write to $8000-$FFFF
};
extern ACpu acpu;

// The board counter of the MMC3 family, clocked by A12 rises.
struct AMmc3 {
    uint8_t active;
    uint8_t latch, counter, reload, enabled;
    // The counted rises go to the board's own counter (aboardOwnA12Clock) instead: the RAMBO-1's in
    // its line mode, the TC0690's and mapper 117's. Such a board keeps latch, counter, reload and
    // enabled as the MMC3 would, or so that the PPU's plan of the next IRQ is never late.
    uint8_t ownCounter;
    uint8_t everyRise;  // every rise of A12, unfiltered, clocks the board (aboardA12Rise; J.Y. Company)
    uint8_t pad3;
};
extern AMmc3 ammc3;

// The board counters that count CPU cycles (accurate_boards.cpp). One record serves every
// board; each uses the fields it needs.
struct ABoard {
    uint64_t synced;      // the CPU cycle the counter has been stepped through
    uint64_t wake;        // the cycle on which its IRQ would rise (UINT64_MAX: none coming)
    uint32_t counter;
    uint32_t latch;       // reload value
    // Konami line mode: 341 less 3 per cycle; RAMBO-1 cycle mode: 4 to 1; J.Y. Company: the
    // prescaler; disk: cycles to the next byte
    int32_t prescaler;
    uint16_t mask;        // Jaleco SS88006: the counted bits
    uint8_t enabled;      // counting (TC0690: its late IRQ on the way)
    uint8_t enableAfterAck;  // Konami: counting again after an acknowledge; disk: the timer repeats
    // Konami: cycle mode; VRC3: 8-bit mode; RAMBO-1: cycle mode; Cony: armed; disk: transferring
    uint8_t mode;
    uint8_t toggle;       // Sunsoft-3: the next counter write is the low byte; disk: the timer's IRQ
    uint8_t irqEnable;    // FME-7: the IRQ output is enabled; disk: the transfer's IRQ
    uint8_t config;       // J.Y. Company: the counter's mode register ($C001)
    uint32_t pad5;
};
extern ABoard aboard;
// A counter's operations: one cycle (the definition), n cycles at once, and the number of cycles
// until the one whose step raises the IRQ (UINT64_MAX: none while nothing is written).
struct ACounterOps {
    void (*step)();
    void (*advance)(uint64_t cycles);
    uint64_t (*untilIrq)();
};
// The loaded board's counter (null when it has none; tests).
const ACounterOps* aboardCounterOps();
// Steps the counter up to acpu.cycles and works out aboard.wake again.
void aboardSync();
// The register hook of the loaded board's counter, called (after a sync) before the board's
// write handler for writes to $4020-$FFFF: true when the write was the counter's and the board
// must not see it. Null when the board has no cycle counter.
extern bool (*aboardWrite)(uint16_t address, uint8_t value);
// Whether the loaded board's counter is one of those.
bool aboardCountsCycles();
// Picks the loaded board's counter and clears its record; aboardStop() unhooks it.
void aboardPower();
void aboardStop();
// One clock of the board's own A12 counter (ammc3.ownCounter): the RAMBO-1's (from A12 in line mode,
// every fourth cycle in cycle mode), the TC0690's, mapper 117's.
void aboardOwnA12Clock();
// A rise of PPU A12, unfiltered, on a board that counts every one (ammc3.everyRise).
void aboardA12Rise();
// Whether a record read from a state is in range (`cycles`: the CPU cycle count of that state).
bool aboardStateValid(const ABoard& b, uint64_t cycles);

// Set by the PPU when line 240 starts; the run loop ends the frame there.
extern int32_t appuFrameEnded;

// PPU
void appuPower();
void appuReset();
// Runs the PPU until it has processed `target` dots since power-on. A CPU cycle is two dots
// before its access and one after it (the NMI input is sampled after that third dot).
void appuSyncTo(uint64_t target);
// One dot (tests).
void appuStep1();
// Plans the next catch-up again after the board counter's registers changed.
void appuPlan();
// After the PPU's record was replaced (a state load): forgets what was derived from the old one.
void appuResync();
uint8_t appuReadRegister(uint16_t address);
// Whether catching up to `target` would leave what a $2002 read there sees and does as it is now
// (the flags, the frame count, the read's position), so that the read needs no catch-up.
bool appuStatusSteady(uint64_t target);
// The first target (dot count) at which a $2002 read is no longer steady in that sense.
uint64_t appuStatusSteadyUntil();
// A $2002 read (appuReadRegister of $2002 without the dispatch).
uint8_t appuReadStatus();
void appuWriteRegister(uint16_t address, uint8_t value);
// The bus sees a PPU address (A12 for the board counter).
void appuA12(uint16_t address);

// APU
void aapuPower();
void aapuReset();
// The CPU cycle (the count acpu.cycles reaches) on which the APU next steps with more to do than
// counting. The cycles before it are not counted into the record one by one: aapuCatchUp() adds
// those gone by since it was last brought up to date to the frame sequencer and the DMC timer,
// which every full step, register write and state save does first.
extern uint64_t aapuDue;
// One CPU cycle that steps in full (the CPU calls it on the cycle aapuDue).
void aapuStepFull();
void aapuCatchUp();
// After the APU's record was replaced (a state load): the next cycle steps in full.
void aapuResync();
uint8_t aapuReadStatus();
void aapuWrite(uint16_t address, uint8_t value);
// The DMC's DMA delivered its byte.
void aapuDmcFetched(uint8_t value);
inline bool aapuIrq() { return aapu.frameIrq || aapu.dmcIrq; }

// Board counter
void ammc3Clock();

}  // namespace kaplor
