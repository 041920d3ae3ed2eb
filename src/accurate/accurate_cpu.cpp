// The accurate machine's 2A03 CPU and its bus, cycle by cycle.
//
// Every bus cycle is one call of readCycle or writeCycle: the PPU advances three dots and the APU
// one cycle, then the access happens, then the interrupt inputs are sampled. Each instruction
// performs exactly the hardware's accesses, dummy reads and dummy writes included, so the cycle
// count of every opcode (page-crossing penalties included) follows from its accesses.
//
// Interrupts: the NMI input is edge-detected at the end of every cycle, the IRQ input is a level
// masked by I. At an instruction boundary the CPU takes the interrupt that was pending at the end
// of the instruction's second-to-last cycle. So CLI, SEI and PLP change I after the poll (an IRQ
// is taken one instruction late), a taken branch that stays on its page keeps the poll of its
// second cycle, and an NMI that arrives during the first four cycles of BRK or of an IRQ entry
// takes the NMI vector instead (the pushed B flag stays as it was).
//
// DMA: a $4014 write halts the CPU at its next read for 513 cycles (514 on an odd cycle); a DMC
// fetch halts it at a read for 4 cycles, the halted cycles repeating the read that was due.
#include <algorithm>
#include <cstring>

#include "accurate/accurate.h"
#include "accurate/accurate_parts.h"
#include "boards/mapper.h"
#include "boards/mmc3.h"
#include "core/rom_image.h"
#include "core/machine.h"
#include "core/pad_port.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "ppu/ppu.h"

namespace kaplor {

ACpu acpu;
AMmc3 ammc3;
int32_t accurateActive = 0;
int32_t accurateMmc3RevisionA = 0;

namespace {

constexpr uint8_t kC = 0x01, kZ = 0x02, kI = 0x04, kD = 0x08, kB = 0x10, kU = 0x20, kV = 0x40, kN = 0x80;

// --- idle loops ------------------------------------------------------------------------------
// Programs spend most of a frame in a loop that waits for the NMI handler to change a byte of
// RAM, or for a button. A pass through such a loop that reads only RAM, program memory, the pads
// (whose buttons stay as they are for the whole frame) and $2002 where that read is steady, that
// writes only the RAM and the pads' strobe, and that comes back to its head with every register,
// interrupt input, pad shift position and written byte as it was is a fixed point: until something
// outside the CPU can change (a PPU catch-up, an APU step, a board counter's IRQ, a steady $2002
// read ceasing to be steady) every further pass repeats it exactly. Those passes are counted
// instead of run: their cycles, dots and APU counts are added in one go. An interrupt taken in the
// pass (a level IRQ nobody acknowledges) is part of it like any other instruction.
constexpr int kIdleLogged = 8;
// A loop inside the pass (a subroutine's) does not take the watch from the pass's head while the
// head was seen this recently and the pass has not yet failed to repeat.
constexpr uint64_t kIdleInnerCycles = 2048;
struct IdleWatch {
    uint16_t head = 0xFFFF;  // where the last backward branch or jump went
    uint8_t armed = 0;       // a pass has started at the head with the registers below
    uint8_t failed = 0;      // the last pass measured at the head did not repeat the one before
    uint8_t a = 0, x = 0, y = 0, p = 0, s = 0;
    uint8_t polls = 0;
    uint8_t padStrobe = 0, padIndex0 = 0, padIndex1 = 0;
    // The RAM bytes written in the pass, with their values at its start.
    uint8_t logged = 0;
    uint16_t loggedAt[kIdleLogged] = {};
    uint8_t loggedWas[kIdleLogged] = {};
    uint64_t cyclesAtHead = 0;
};
IdleWatch idle;
// Set by every access or event that makes a pass more than a fixed point.
uint8_t idleDirty = 1;
// The dot of the pass's last steady $2002 read (0: none).
uint64_t idleStatusDot = 0;
// Cycles counted without running since power-on.
uint64_t idleCounted = 0;

[[gnu::noinline]] void idleLogWrite(uint16_t ramAddress) {
    for (int i = 0; i < idle.logged; ++i)
        if (idle.loggedAt[i] == ramAddress) return;
    if (idle.logged == kIdleLogged) {
        idleDirty = 1;
        return;
    }
    idle.loggedAt[idle.logged] = ramAddress;
    idle.loggedWas[idle.logged] = mem.cpu[ramAddress];
    idle.logged += 1;
}

// A write to the internal RAM, logged for the pass being measured.
inline void ramWrite(uint16_t a, uint8_t v) {
    const uint16_t ramAddress = a & 0x7FF;
    if (!idleDirty) idleLogWrite(ramAddress);
    mem.cpu[ramAddress] = v;
}

bool idleWritesRepeat() {
    for (int i = 0; i < idle.logged; ++i)
        if (mem.cpu[idle.loggedAt[i]] != idle.loggedWas[i]) return false;
    return true;
}

// --- the bus ------------------------------------------------------------------------------------

inline bool irqLine() { return aapuIrq() || acpu.boardIrq; }

inline uint64_t dotNow() { return 3 * acpu.cycles; }

// The record's copy of the dot count, for states and callers outside the loop.
inline void recordDot() { acpu.dotTarget = dotNow(); }

// Most cycles are a bus access and nothing else. The others are counted down to: the cycle on
// which the APU steps in full, the one by whose end the PPU has an event, the one on which the
// board counter's IRQ rises, and the cycles while the interrupt polls settle. The polls are a
// fixed point while their inputs (the PPU's NMI output, the IRQ sources and I) stay as they are:
// after two cycles every poll repeats its input. So whatever can change an input unsettles them
// and the next two cycles' ends poll again.
uint64_t slowAt = 0;  // the first cycle that may need more than its access (0: the next)
void mapFastPages();
uint8_t pollsSettling = 2;

// The cycle of the PPU's next event, as the count of the CPU cycle by whose end it is reached.
inline uint64_t cycleOfDot(uint64_t dot) { return (dot + 2) / 3; }

void planSlow() {
    // Polls settling, or a DMA waiting for the next read.
    if (pollsSettling | acpu.oamDmaPending | aapu.dmcDmaWanted) {
        slowAt = acpu.cycles;  // this cycle's end, or else the next cycle
        return;
    }
    slowAt = std::min({aapuDue, cycleOfDot(appu.nextEvent), aboard.wake});
}

// An input of the polls may have changed, or the APU's, PPU's or board's next event moved.
inline void unsettle() {
    pollsSettling = 2;
    slowAt = 0;
}

// The machine's records were replaced or changed from outside (power, reset, a state, a run
// starting): the polls settle again, the next slow cycle and the fast pages are worked out anew.
inline void startAfresh() {
    unsettle();
    mapFastPages();
}

// The inputs of the polls that a bus access can change (I is the instructions' to change).
inline uint8_t pollInputs() {
    return static_cast<uint8_t>(appu.nmiOutput | (aapuIrq() << 1) | (acpu.boardIrq << 2));
}

// After an access that reached a register: the polls settle again if an input changed, and the
// next slow cycle is worked out again (the access may have moved an event or asked for a DMA).
void afterAccess(uint8_t inputsBefore) {
    if (pollInputs() != inputsBefore) pollsSettling = 2;
    planSlow();
}

[[gnu::noinline]] void cycleStartSlow() {
    if (acpu.cycles >= aapuDue) {
        aapuStepFull();
        pollsSettling = 2;
    }
    planSlow();
}

// A cycle is three dots; its bus access comes after the first two (accessDot), the NMI input is
// sampled after the third. dotNow() is the dot count the PPU reaches by the end of the current
// cycle; the record's copy of it (acpu.dotTarget, for states and for callers outside the machine's
// loop) is brought up to date when a run stops.
inline void beginCycle() {
    acpu.cycles += 1;
    if (acpu.cycles >= slowAt) [[unlikely]] cycleStartSlow();
}

inline uint64_t accessDot() { return dotNow() - 1; }

[[gnu::noinline]] void cycleEndSlow() {
    if (dotNow() >= appu.nextEvent) {
        appuSyncTo(dotNow());
        mapFastPages();
        idleDirty = 1;
        pollsSettling = 2;
    }
    if (acpu.cycles >= aboard.wake) {
        aboardSync();
        idleDirty = 1;
        pollsSettling = 2;
    }
    if (pollsSettling) {
        acpu.prevNmiPoll = acpu.nmiPoll;
        if (appu.nmiOutput && !acpu.nmiLine) acpu.nmiPending = 1;
        acpu.nmiLine = appu.nmiOutput;
        acpu.nmiPoll = acpu.nmiPending;
        acpu.prevIrqPoll = acpu.irqPoll;
        acpu.irqPoll = (!(cpu.P & kI) && irqLine()) ? 1 : 0;
        pollsSettling -= 1;
    }
    planSlow();
}

inline void endCycle() {
    if (acpu.cycles >= slowAt) [[unlikely]] cycleEndSlow();
}

uint8_t readPad(int port) {
    uint8_t bit;
    const int index = acpu.padIndex[port];
    if (index < 8)
        bit = padSerialRead(port, index);
    else
        bit = 1;  // a standard pad answers 1 after its eight buttons
    if (!acpu.padStrobe && index < 8) acpu.padIndex[port] = static_cast<uint8_t>(index + 1);
    return static_cast<uint8_t>(bit | (acpu.openBus & 0xE0));
}

// The registers of $2000-$401F.
uint8_t busReadIo(uint16_t a) {
    if (a < 0x4000) {
        // $2002 is polled in loops: most reads need no catch-up.
        if ((a & 7) == 2 && appuStatusSteady(accessDot())) {
            idleStatusDot = accessDot();
            return appuReadStatus();
        }
        idleDirty = 1;
        appuSyncTo(accessDot());
        return appuReadRegister(a);
    }
    if (a == 0x4016) return readPad(0);
    if (a == 0x4017) return readPad(1);
    idleDirty = 1;
    if (a == 0x4015) return static_cast<uint8_t>(aapuReadStatus() | (acpu.openBus & 0x20));
    return acpu.openBus;
}

// Where a read needs nothing but the byte, per 2 KB page of the CPU's space: the internal RAM's
// mirrors and the program windows that are read straight through; null where a read takes the
// full path (the registers, the board's read handlers, $5000-$5FFF). Worked out again whenever the
// board may have switched what is mapped: after every access that reached it, after a PPU
// catch-up, and when a run starts.
const uint8_t* fastPage[32];

void mapFastPages() {
    for (int p = 0; p < 4; ++p) fastPage[p] = mem.cpu;
    for (int p = 4; p < 12; ++p) fastPage[p] = nullptr;
    for (int p = 12; p < 32; ++p) {
        const unsigned a = static_cast<unsigned>(p) << 11;
        fastPage[p] = cpuMap.readHandler[a >> 12] == readThroughWindow ? cpuMap.window[a >> 13] + (a & 0x1800) : nullptr;
    }
}

// The reads other than the internal RAM and the program windows.
uint8_t busReadOther(uint16_t a) {
    if (a < 0x4020) return busReadIo(a);
    idleDirty = 1;
    // A board counter that reads back ($5000-$5FFF) is brought up to this cycle.
    if (a < 0x6000 && aboardWrite) aboardSync();
    const uint8_t v = cpuMap.readHandler[a >> 12](a);
    mapFastPages();  // some boards switch banks on reads
    return v;
}

inline uint8_t busRead(uint16_t a) {
    if (const uint8_t* page = fastPage[a >> 11]) return page[a & 0x7FF];
    const uint8_t inputs = pollInputs();
    const uint8_t v = busReadOther(a);
    afterAccess(inputs);
    return v;
}

// The loaded board is an MMC3 whose counter registers the bus takes as the chip decodes them
// (a & $E001 over $C000-$FFFF); set at power-on.
bool mmc3PlainLayout = false;
// The scrambled MMC3 board (mapper 114): its latch answers at $A001 and its reload at $C001
// (a & $E001); the board's own decode passes only $E000/$E001 on.
bool mmc3Scrambled = false;

void mmc3Write(uint16_t a, uint8_t v) {
    switch (a & 0xE001) {
    case 0xC000: ammc3.latch = v; break;
    case 0xC001:
        ammc3.counter = 0;
        ammc3.reload = 1;
        break;
    case 0xE000:
        ammc3.enabled = 0;
        acpu.boardIrq = 0;
        break;
    case 0xE001: ammc3.enabled = 1; break;
    default: break;
    }
}

// The writes other than to the internal RAM.
void busWriteOther(uint16_t a, uint8_t v) {
    if (a < 0x4000) {
        appuSyncTo(accessDot());
        appuWriteRegister(a, v);
        return;
    }
    if (a < 0x4020) {
        if (a == 0x4014) {
            acpu.oamDmaPending = 1;
            acpu.oamDmaPage = v;
        } else if (a == 0x4016) {
            acpu.padStrobe = v & 1;
            if (acpu.padStrobe) acpu.padIndex[0] = acpu.padIndex[1] = 0;
        } else {
            aapuWrite(a, v);
        }
        return;
    }
    if (a >= 0x8000) {
        // The MMC1's serial port takes only the first of writes on consecutive cycles (the two
        // writes of a read-modify-write instruction).
        const bool consecutive = acpu.lastBoardWrite + 1 == acpu.cycles;
        acpu.lastBoardWrite = acpu.cycles;
        if (consecutive && rom.mapper == 1) return;
    }
    // A board write may switch what the PPU fetches: the PPU catches up first.
    appuSyncTo(accessDot());
    if (aboardWrite) {
        aboardSync();
        if (aboardWrite(a, v)) {
            aboardSync();  // the next IRQ's cycle again
            return;
        }
    }
    if (mmc3Scrambled && a >= 0x8000 && ((a & 0xE001) == 0xA001 || (a & 0xE001) == 0xC001)) {
        mmc3Write((a & 0xE001) == 0xA001 ? 0xC000 : 0xC001, v);
        appuPlan();
        return;
    }
    if (a >= 0xC000 && ammc3.active && mmc3PlainLayout) {
        mmc3Write(a, v);
        appuPlan();
        return;
    }
    if (WriteHandler h = cpuMap.writeHandler[a >> 12]) h(a, v);
    if (aboardWrite) aboardSync();
    // The MMC3 relatives reach the counter through their own decode (mmc3CounterOverride).
    if (ammc3.active) appuPlan();
}

void busWrite(uint16_t a, uint8_t v) {
    if (a < 0x2000) {
        ramWrite(a, v);
        return;
    }
    if (a != 0x4016) idleDirty = 1;  // the pads' strobe is part of a pass
    const uint8_t inputs = pollInputs();
    busWriteOther(a, v);
    if (a >= 0x4020 && cpuMap.writeHandler[a >> 12] != writePlain) mapFastPages();  // a bank may have switched
    afterAccess(inputs);
}

// The four counter registers as the relatives' decodes pass them on.
void mmc3CounterFromBoard(uint16_t reg, uint8_t v) {
    if (reg == 0xC000 || reg == 0xC001 || reg == 0xE000 || reg == 0xE001) mmc3Write(reg, v);
}

inline uint8_t plainReadCycle(uint16_t a) {
    beginCycle();
    const uint8_t v = busRead(a);
    acpu.openBus = v;
    endCycle();
    return v;
}

[[gnu::noinline]] void fullWriteCycle(uint16_t a, uint8_t v) {
    beginCycle();
    acpu.openBus = v;
    busWrite(a, v);
    endCycle();
}

// Most writes go to the internal RAM on a cycle that needs nothing else.
inline void writeCycle(uint16_t a, uint8_t v) {
    const uint64_t c = acpu.cycles + 1;
    if (c < slowAt && a < 0x2000) [[likely]] {
        acpu.cycles = c;
        acpu.openBus = v;
        ramWrite(a, v);
        return;
    }
    fullWriteCycle(a, v);
}

// DMA halts the CPU on a read cycle; the halted cycles repeat the read that was due.
void runDma(uint16_t a) {
    idleDirty = 1;
    unsettle();
    if (acpu.oamDmaPending) {
        acpu.oamDmaPending = 0;
        plainReadCycle(a);  // halt
        if (acpu.cycles & 1) plainReadCycle(a);  // alignment: reads start on an even cycle
        const uint16_t base = static_cast<uint16_t>(acpu.oamDmaPage << 8);
        for (int i = 0; i < 256; ++i) {
            if (aapu.dmcDmaWanted) {
                // A DMC fetch during sprite DMA takes its read cycle and one more.
                const uint8_t b = plainReadCycle(aapu.dmcAddress);
                aapuDmcFetched(b);
                plainReadCycle(a);
            }
            const uint8_t v = plainReadCycle(static_cast<uint16_t>(base + i));
            writeCycle(0x2004, v);
        }
    }
    if (aapu.dmcDmaWanted) {
        plainReadCycle(a);
        plainReadCycle(a);
        plainReadCycle(a);
        const uint8_t b = plainReadCycle(aapu.dmcAddress);
        aapuDmcFetched(b);
    }
}

[[gnu::noinline]] uint8_t fullReadCycle(uint16_t a) {
    if (acpu.oamDmaPending | aapu.dmcDmaWanted) runDma(a);
    return plainReadCycle(a);
}

// Most reads are of the internal RAM or a program window on a cycle that needs nothing else (a
// pending DMA makes every cycle one that does: see planSlow).
[[gnu::always_inline]] inline uint8_t readCycle(uint16_t a) {
    const uint64_t c = acpu.cycles + 1;
    if (c >= slowAt) [[unlikely]] return fullReadCycle(a);
    const uint8_t* page = fastPage[a >> 11];
    if (!page) return fullReadCycle(a);
    acpu.cycles = c;
    const uint8_t v = page[a & 0x7FF];
    acpu.openBus = v;
    return v;
}

// --- registers and flags ---------------------------------------------------------------------

inline void setZN(uint8_t v) { cpu.P = static_cast<uint8_t>((cpu.P & ~(kZ | kN)) | (v & kN) | (v ? 0 : kZ)); }
inline void setFlag(uint8_t f, bool on) { cpu.P = static_cast<uint8_t>(on ? (cpu.P | f) : (cpu.P & ~f)); }

inline uint8_t fetch() { return readCycle(cpu.PC++); }
inline void push(uint8_t v) {
    writeCycle(static_cast<uint16_t>(0x100 | cpu.S), v);
    cpu.S -= 1;
}
inline uint8_t pull() {
    cpu.S += 1;
    return readCycle(static_cast<uint16_t>(0x100 | cpu.S));
}

// --- addressing ----------------------------------------------------------------------------------

inline uint16_t addrZp() { return fetch(); }
inline uint16_t addrZpIndexed(uint8_t index) {
    const uint8_t base = fetch();
    readCycle(base);
    return static_cast<uint8_t>(base + index);
}
inline uint16_t addrAbs() {
    const uint8_t lo = fetch();
    const uint8_t hi = fetch();
    return static_cast<uint16_t>(lo | (hi << 8));
}
// Indexed absolute: a read pays the extra (dummy) cycle only when the page changes; writes and
// read-modify-writes always make the dummy read at the unfixed address.
inline uint16_t addrAbsIndexed(uint8_t index, bool always) {
    const uint16_t base = addrAbs();
    const uint16_t a = static_cast<uint16_t>(base + index);
    if (always || ((base ^ a) & 0x100)) readCycle(static_cast<uint16_t>((base & 0xFF00) | (a & 0xFF)));
    return a;
}
inline uint16_t addrIndX() {
    uint8_t p = fetch();
    readCycle(p);
    p = static_cast<uint8_t>(p + cpu.X);
    const uint8_t lo = readCycle(p);
    const uint8_t hi = readCycle(static_cast<uint8_t>(p + 1));
    return static_cast<uint16_t>(lo | (hi << 8));
}
inline uint16_t addrIndY(bool always) {
    const uint8_t p = fetch();
    const uint8_t lo = readCycle(p);
    const uint8_t hi = readCycle(static_cast<uint8_t>(p + 1));
    const uint16_t base = static_cast<uint16_t>(lo | (hi << 8));
    const uint16_t a = static_cast<uint16_t>(base + cpu.Y);
    if (always || ((base ^ a) & 0x100)) readCycle(static_cast<uint16_t>((base & 0xFF00) | (a & 0xFF)));
    return a;
}

// --- operations ------------------------------------------------------------------------------

inline void opAdc(uint8_t v) {
    const unsigned sum = cpu.A + v + (cpu.P & kC);
    setFlag(kV, (~(cpu.A ^ v) & (cpu.A ^ sum) & 0x80) != 0);
    setFlag(kC, sum > 0xFF);
    cpu.A = static_cast<uint8_t>(sum);
    setZN(cpu.A);
}
inline void opSbc(uint8_t v) { opAdc(static_cast<uint8_t>(v ^ 0xFF)); }
inline void opCmp(uint8_t r, uint8_t v) {
    setFlag(kC, r >= v);
    setZN(static_cast<uint8_t>(r - v));
}
inline uint8_t opAsl(uint8_t v) {
    setFlag(kC, v & 0x80);
    v = static_cast<uint8_t>(v << 1);
    setZN(v);
    return v;
}
inline uint8_t opLsr(uint8_t v) {
    setFlag(kC, v & 1);
    v >>= 1;
    setZN(v);
    return v;
}
inline uint8_t opRol(uint8_t v) {
    const uint8_t c = cpu.P & kC;
    setFlag(kC, v & 0x80);
    v = static_cast<uint8_t>((v << 1) | c);
    setZN(v);
    return v;
}
inline uint8_t opRor(uint8_t v) {
    const uint8_t c = cpu.P & kC;
    setFlag(kC, v & 1);
    v = static_cast<uint8_t>((v >> 1) | (c << 7));
    setZN(v);
    return v;
}
inline void opBit(uint8_t v) {
    setFlag(kZ, (cpu.A & v) == 0);
    cpu.P = static_cast<uint8_t>((cpu.P & ~(kN | kV)) | (v & (kN | kV)));
}

enum Alu { kOra, kAnd, kEor, kAdc, kLda, kCmp, kSbc, kLdx, kLdy, kCpx, kCpy, kLax, kNop, kBit };

inline void alu(int op, uint8_t v) {
    switch (op) {
    case kOra: setZN(cpu.A |= v); break;
    case kAnd: setZN(cpu.A &= v); break;
    case kEor: setZN(cpu.A ^= v); break;
    case kAdc: opAdc(v); break;
    case kLda: setZN(cpu.A = v); break;
    case kCmp: opCmp(cpu.A, v); break;
    case kSbc: opSbc(v); break;
    case kLdx: setZN(cpu.X = v); break;
    case kLdy: setZN(cpu.Y = v); break;
    case kCpx: opCmp(cpu.X, v); break;
    case kCpy: opCmp(cpu.Y, v); break;
    case kLax: setZN(cpu.A = cpu.X = v); break;
    case kBit: opBit(v); break;
    default: break;
    }
}

enum Rmw { kAsl, kRol, kLsr, kRor, kInc, kDec, kSlo, kRla, kSre, kRra, kDcp, kIsc };

inline uint8_t rmw(int op, uint8_t v) {
    switch (op) {
    case kAsl: return opAsl(v);
    case kRol: return opRol(v);
    case kLsr: return opLsr(v);
    case kRor: return opRor(v);
    case kInc: v = static_cast<uint8_t>(v + 1); setZN(v); return v;
    case kDec: v = static_cast<uint8_t>(v - 1); setZN(v); return v;
    case kSlo: v = opAsl(v); setZN(cpu.A |= v); return v;
    case kRla: v = opRol(v); setZN(cpu.A &= v); return v;
    case kSre: v = opLsr(v); setZN(cpu.A ^= v); return v;
    case kRra: v = opRor(v); opAdc(v); return v;
    case kDcp: v = static_cast<uint8_t>(v - 1); opCmp(cpu.A, v); return v;
    case kIsc: v = static_cast<uint8_t>(v + 1); opSbc(v); return v;
    default: return v;
    }
}

// One function per operation: the operation's switch folds away.
template <int Op>
[[gnu::noinline]] void readOp(uint16_t a) {
    alu(Op, readCycle(a));
}
template <int Op>
[[gnu::noinline]] void rmwOp(uint16_t a) {
    uint8_t v = readCycle(a);
    writeCycle(a, v);  // the unmodified value is written back first
    v = rmw(Op, v);
    writeCycle(a, v);
}

// The unstable stores: value & (high byte of the base address + 1); when the index carried into
// the high byte, the stored value also replaces the high byte of the address.
inline void unstableStore(uint16_t base, uint8_t index, uint8_t value) {
    const uint16_t a = static_cast<uint16_t>(base + index);
    readCycle(static_cast<uint16_t>((base & 0xFF00) | (a & 0xFF)));
    const uint8_t v = static_cast<uint8_t>(value & ((base >> 8) + 1));
    const uint16_t target = ((base ^ a) & 0x100) ? static_cast<uint16_t>((v << 8) | (a & 0xFF)) : a;
    writeCycle(target, v);
}

// A backward branch or jump marks a loop head; a new head forgets the pass measured at the old one.
inline void watchLoop(uint16_t target) {
    if (target == idle.head) return;
    if (idle.armed && !idle.failed && acpu.cycles - idle.cyclesAtHead < kIdleInnerCycles) return;
    idle.head = target;
    idle.armed = 0;
}

void branch(bool taken) {
    const int8_t offset = static_cast<int8_t>(fetch());
    if (!taken) return;
    const uint8_t nmiAfterOperand = acpu.prevNmiPoll;
    const uint8_t irqAfterOperand = acpu.prevIrqPoll;
    readCycle(cpu.PC);
    const uint16_t target = static_cast<uint16_t>(cpu.PC + offset);
    if ((target ^ cpu.PC) & 0x100) {
        readCycle(static_cast<uint16_t>((cpu.PC & 0xFF00) | (target & 0xFF)));
    } else {
        // A taken branch that stays on its page does not poll on its last cycle.
        if ((acpu.prevNmiPoll ^ nmiAfterOperand) | (acpu.prevIrqPoll ^ irqAfterOperand)) {
            acpu.prevNmiPoll = nmiAfterOperand;
            acpu.prevIrqPoll = irqAfterOperand;
            unsettle();  // the next cycle's end polls again
        }
    }
    if (offset < 0) watchLoop(target);
    cpu.PC = target;
}

// The interrupt entry shared by BRK, IRQ and NMI (and the reset, which reads instead of
// pushing). The vector is chosen when P is pushed: an NMI pending by then takes it.
void interruptEntry(bool brk) {
    if (brk) {
        fetch();
    } else {
        // An interrupt returns where it was taken: a level IRQ that nobody acknowledges makes a
        // loop of the entry, the handler and its return.
        watchLoop(cpu.PC);
        readCycle(cpu.PC);
        readCycle(cpu.PC);
    }
    push(static_cast<uint8_t>(cpu.PC >> 8));
    push(static_cast<uint8_t>(cpu.PC));
    const bool nmi = acpu.nmiPending != 0;
    if (nmi) acpu.nmiPending = 0;
    push(static_cast<uint8_t>(cpu.P | kU | (brk ? kB : 0)));
    cpu.P |= kI;
    const uint16_t vector = nmi ? 0xFFFA : 0xFFFE;
    const uint8_t lo = readCycle(vector);
    const uint8_t hi = readCycle(static_cast<uint16_t>(vector + 1));
    cpu.PC = static_cast<uint16_t>(lo | (hi << 8));
    // The entry does not poll: the handler's first instruction always runs.
    acpu.prevNmiPoll = 0;
    acpu.prevIrqPoll = 0;
    unsettle();
}

void resetSequence() {
    startAfresh();
    readCycle(cpu.PC);
    readCycle(cpu.PC);
    for (int i = 0; i < 3; ++i) {
        readCycle(static_cast<uint16_t>(0x100 | cpu.S));
        cpu.S -= 1;
    }
    cpu.P |= kI;
    const uint8_t lo = readCycle(0xFFFC);
    const uint8_t hi = readCycle(0xFFFD);
    cpu.PC = static_cast<uint16_t>(lo | (hi << 8));
    acpu.nmiPending = 0;
    acpu.nmiPoll = acpu.prevNmiPoll = 0;
    acpu.irqPoll = acpu.prevIrqPoll = 0;
    unsettle();
}

inline void implied() { readCycle(cpu.PC); }

void execute(uint8_t op) {
    switch (op) {
    // --- the ALU group: ORA AND EOR ADC STA LDA CMP SBC
#define ALU_ROW(base, kind)                                             \
    case base + 0x01: readOp<kind>(addrIndX()); break;                  \
    case base + 0x05: readOp<kind>(addrZp()); break;                    \
    case base + 0x09: readOp<kind>(cpu.PC++); break;                    \
    case base + 0x0D: readOp<kind>(addrAbs()); break;                   \
    case base + 0x11: readOp<kind>(addrIndY(false)); break;             \
    case base + 0x15: readOp<kind>(addrZpIndexed(cpu.X)); break;        \
    case base + 0x19: readOp<kind>(addrAbsIndexed(cpu.Y, false)); break; \
    case base + 0x1D: readOp<kind>(addrAbsIndexed(cpu.X, false)); break;
        ALU_ROW(0x00, kOra)
        ALU_ROW(0x20, kAnd)
        ALU_ROW(0x40, kEor)
        ALU_ROW(0x60, kAdc)
        ALU_ROW(0xA0, kLda)
        ALU_ROW(0xC0, kCmp)
        ALU_ROW(0xE0, kSbc)
#undef ALU_ROW
    case 0xEB: readOp<kSbc>(cpu.PC++); break;
    // STA
    case 0x81: writeCycle(addrIndX(), cpu.A); break;
    case 0x85: writeCycle(addrZp(), cpu.A); break;
    case 0x8D: writeCycle(addrAbs(), cpu.A); break;
    case 0x91: writeCycle(addrIndY(true), cpu.A); break;
    case 0x95: writeCycle(addrZpIndexed(cpu.X), cpu.A); break;
    case 0x99: writeCycle(addrAbsIndexed(cpu.Y, true), cpu.A); break;
    case 0x9D: writeCycle(addrAbsIndexed(cpu.X, true), cpu.A); break;
    // STX STY SAX
    case 0x86: writeCycle(addrZp(), cpu.X); break;
    case 0x8E: writeCycle(addrAbs(), cpu.X); break;
    case 0x96: writeCycle(addrZpIndexed(cpu.Y), cpu.X); break;
    case 0x84: writeCycle(addrZp(), cpu.Y); break;
    case 0x8C: writeCycle(addrAbs(), cpu.Y); break;
    case 0x94: writeCycle(addrZpIndexed(cpu.X), cpu.Y); break;
    case 0x83: writeCycle(addrIndX(), cpu.A & cpu.X); break;
    case 0x87: writeCycle(addrZp(), cpu.A & cpu.X); break;
    case 0x8F: writeCycle(addrAbs(), cpu.A & cpu.X); break;
    case 0x97: writeCycle(addrZpIndexed(cpu.Y), cpu.A & cpu.X); break;
    // LDX LDY CPX CPY BIT
    case 0xA2: readOp<kLdx>(cpu.PC++); break;
    case 0xA6: readOp<kLdx>(addrZp()); break;
    case 0xAE: readOp<kLdx>(addrAbs()); break;
    case 0xB6: readOp<kLdx>(addrZpIndexed(cpu.Y)); break;
    case 0xBE: readOp<kLdx>(addrAbsIndexed(cpu.Y, false)); break;
    case 0xA0: readOp<kLdy>(cpu.PC++); break;
    case 0xA4: readOp<kLdy>(addrZp()); break;
    case 0xAC: readOp<kLdy>(addrAbs()); break;
    case 0xB4: readOp<kLdy>(addrZpIndexed(cpu.X)); break;
    case 0xBC: readOp<kLdy>(addrAbsIndexed(cpu.X, false)); break;
    case 0xE0: readOp<kCpx>(cpu.PC++); break;
    case 0xE4: readOp<kCpx>(addrZp()); break;
    case 0xEC: readOp<kCpx>(addrAbs()); break;
    case 0xC0: readOp<kCpy>(cpu.PC++); break;
    case 0xC4: readOp<kCpy>(addrZp()); break;
    case 0xCC: readOp<kCpy>(addrAbs()); break;
    case 0x24: readOp<kBit>(addrZp()); break;
    case 0x2C: readOp<kBit>(addrAbs()); break;
    // LAX
    case 0xA3: readOp<kLax>(addrIndX()); break;
    case 0xA7: readOp<kLax>(addrZp()); break;
    case 0xAF: readOp<kLax>(addrAbs()); break;
    case 0xB3: readOp<kLax>(addrIndY(false)); break;
    case 0xB7: readOp<kLax>(addrZpIndexed(cpu.Y)); break;
    case 0xBF: readOp<kLax>(addrAbsIndexed(cpu.Y, false)); break;
    // read-modify-write, official and unofficial
#define RMW_ROW(base, kind)                                                 \
    case base + 0x06: rmwOp<kind>(addrZp()); break;                         \
    case base + 0x0E: rmwOp<kind>(addrAbs()); break;                        \
    case base + 0x16: rmwOp<kind>(addrZpIndexed(cpu.X)); break;             \
    case base + 0x1E: rmwOp<kind>(addrAbsIndexed(cpu.X, true)); break;
        RMW_ROW(0x00, kAsl)
        RMW_ROW(0x20, kRol)
        RMW_ROW(0x40, kLsr)
        RMW_ROW(0x60, kRor)
        RMW_ROW(0xC0, kDec)
        RMW_ROW(0xE0, kInc)
#undef RMW_ROW
#define URMW_ROW(base, kind)                                                \
    case base + 0x03: rmwOp<kind>(addrIndX()); break;                       \
    case base + 0x07: rmwOp<kind>(addrZp()); break;                         \
    case base + 0x0F: rmwOp<kind>(addrAbs()); break;                        \
    case base + 0x13: rmwOp<kind>(addrIndY(true)); break;                   \
    case base + 0x17: rmwOp<kind>(addrZpIndexed(cpu.X)); break;             \
    case base + 0x1B: rmwOp<kind>(addrAbsIndexed(cpu.Y, true)); break;      \
    case base + 0x1F: rmwOp<kind>(addrAbsIndexed(cpu.X, true)); break;
        URMW_ROW(0x00, kSlo)
        URMW_ROW(0x20, kRla)
        URMW_ROW(0x40, kSre)
        URMW_ROW(0x60, kRra)
        URMW_ROW(0xC0, kDcp)
        URMW_ROW(0xE0, kIsc)
#undef URMW_ROW
    // accumulator shifts
    case 0x0A: implied(); cpu.A = opAsl(cpu.A); break;
    case 0x2A: implied(); cpu.A = opRol(cpu.A); break;
    case 0x4A: implied(); cpu.A = opLsr(cpu.A); break;
    case 0x6A: implied(); cpu.A = opRor(cpu.A); break;
    // implied
    case 0xAA: implied(); setZN(cpu.X = cpu.A); break;
    case 0x8A: implied(); setZN(cpu.A = cpu.X); break;
    case 0xA8: implied(); setZN(cpu.Y = cpu.A); break;
    case 0x98: implied(); setZN(cpu.A = cpu.Y); break;
    case 0xBA: implied(); setZN(cpu.X = cpu.S); break;
    case 0x9A: implied(); cpu.S = cpu.X; break;
    case 0xCA: implied(); setZN(--cpu.X); break;
    case 0x88: implied(); setZN(--cpu.Y); break;
    case 0xE8: implied(); setZN(++cpu.X); break;
    case 0xC8: implied(); setZN(++cpu.Y); break;
    case 0x18: implied(); cpu.P &= ~kC; break;
    case 0x38: implied(); cpu.P |= kC; break;
    case 0x58: implied(); cpu.P &= ~kI; unsettle(); break;
    case 0x78: implied(); cpu.P |= kI; unsettle(); break;
    case 0xB8: implied(); cpu.P &= ~kV; break;
    case 0xD8: implied(); cpu.P &= ~kD; break;
    case 0xF8: implied(); cpu.P |= kD; break;
    case 0xEA:
    case 0x1A:
    case 0x3A:
    case 0x5A:
    case 0x7A:
    case 0xDA:
    case 0xFA: implied(); break;
    // unofficial NOPs with operands (they read)
    case 0x80:
    case 0x82:
    case 0x89:
    case 0xC2:
    case 0xE2: readCycle(cpu.PC++); break;
    case 0x04:
    case 0x44:
    case 0x64: readCycle(addrZp()); break;
    case 0x14:
    case 0x34:
    case 0x54:
    case 0x74:
    case 0xD4:
    case 0xF4: readCycle(addrZpIndexed(cpu.X)); break;
    case 0x0C: readCycle(addrAbs()); break;
    case 0x1C:
    case 0x3C:
    case 0x5C:
    case 0x7C:
    case 0xDC:
    case 0xFC: readCycle(addrAbsIndexed(cpu.X, false)); break;
    // unofficial immediates
    case 0x0B:
    case 0x2B:
        setZN(cpu.A &= fetch());
        setFlag(kC, cpu.A & 0x80);
        break;
    case 0x4B:
        cpu.A &= fetch();
        cpu.A = opLsr(cpu.A);
        break;
    case 0x6B: {
        cpu.A &= fetch();
        cpu.A = static_cast<uint8_t>((cpu.A >> 1) | ((cpu.P & kC) << 7));
        setZN(cpu.A);
        setFlag(kC, cpu.A & 0x40);
        setFlag(kV, ((cpu.A >> 6) ^ (cpu.A >> 5)) & 1);
        break;
    }
    case 0x8B: {
        const uint8_t v = fetch();
        setZN(cpu.A = static_cast<uint8_t>((cpu.A | 0xEE) & cpu.X & v));
        break;
    }
    case 0xAB: {
        // The magic constant ORed into A is $FF here, as on most consoles: A = X = operand.
        const uint8_t v = fetch();
        setZN(cpu.A = cpu.X = static_cast<uint8_t>((cpu.A | 0xFF) & v));
        break;
    }
    case 0xCB: {
        const uint8_t v = fetch();
        const uint8_t ax = cpu.A & cpu.X;
        setFlag(kC, ax >= v);
        setZN(cpu.X = static_cast<uint8_t>(ax - v));
        break;
    }
    // unstable stores and LAS
    case 0x93: {
        const uint8_t p = fetch();
        const uint8_t lo = readCycle(p);
        const uint8_t hi = readCycle(static_cast<uint8_t>(p + 1));
        unstableStore(static_cast<uint16_t>(lo | (hi << 8)), cpu.Y, cpu.A & cpu.X);
        break;
    }
    case 0x9F: unstableStore(addrAbs(), cpu.Y, cpu.A & cpu.X); break;
    case 0x9C: unstableStore(addrAbs(), cpu.X, cpu.Y); break;
    case 0x9E: unstableStore(addrAbs(), cpu.Y, cpu.X); break;
    case 0x9B:
        cpu.S = cpu.A & cpu.X;
        unstableStore(addrAbs(), cpu.Y, cpu.S);
        break;
    case 0xBB: {
        const uint8_t v = static_cast<uint8_t>(readCycle(addrAbsIndexed(cpu.Y, false)) & cpu.S);
        cpu.A = cpu.X = cpu.S = v;
        setZN(v);
        break;
    }
    // stack
    case 0x48: implied(); push(cpu.A); break;
    case 0x08: implied(); push(static_cast<uint8_t>(cpu.P | kB | kU)); break;
    case 0x68:
        implied();
        readCycle(static_cast<uint16_t>(0x100 | cpu.S));
        setZN(cpu.A = pull());
        break;
    case 0x28: {
        implied();
        readCycle(static_cast<uint16_t>(0x100 | cpu.S));
        const uint8_t v = pull();
        cpu.P = static_cast<uint8_t>((v & ~kB) | kU);
        unsettle();
        break;
    }
    // jumps and returns
    case 0x4C: {
        const uint16_t target = addrAbs();
        if (target < cpu.PC) watchLoop(target);
        cpu.PC = target;
        break;
    }
    case 0x6C: {
        const uint16_t ptr = addrAbs();
        const uint8_t lo = readCycle(ptr);
        // The pointer's high byte comes from the same page: ($xxFF) wraps to $xx00.
        const uint8_t hi = readCycle(static_cast<uint16_t>((ptr & 0xFF00) | ((ptr + 1) & 0xFF)));
        cpu.PC = static_cast<uint16_t>(lo | (hi << 8));
        break;
    }
    case 0x20: {
        const uint8_t lo = fetch();
        readCycle(static_cast<uint16_t>(0x100 | cpu.S));
        push(static_cast<uint8_t>(cpu.PC >> 8));
        push(static_cast<uint8_t>(cpu.PC));
        const uint8_t hi = readCycle(cpu.PC);
        cpu.PC = static_cast<uint16_t>(lo | (hi << 8));
        break;
    }
    case 0x60: {
        implied();
        readCycle(static_cast<uint16_t>(0x100 | cpu.S));
        const uint8_t lo = pull();
        const uint8_t hi = pull();
        cpu.PC = static_cast<uint16_t>(lo | (hi << 8));
        readCycle(cpu.PC++);
        break;
    }
    case 0x40: {
        implied();
        readCycle(static_cast<uint16_t>(0x100 | cpu.S));
        const uint8_t p = pull();
        cpu.P = static_cast<uint8_t>((p & ~kB) | kU);
        unsettle();
        const uint8_t lo = pull();
        const uint8_t hi = pull();
        cpu.PC = static_cast<uint16_t>(lo | (hi << 8));
        break;
    }
    case 0x00: interruptEntry(true); break;
    // branches
    case 0x10: branch(!(cpu.P & kN)); break;
    case 0x30: branch(cpu.P & kN); break;
    case 0x50: branch(!(cpu.P & kV)); break;
    case 0x70: branch(cpu.P & kV); break;
    case 0x90: branch(!(cpu.P & kC)); break;
    case 0xB0: branch(cpu.P & kC); break;
    case 0xD0: branch(!(cpu.P & kZ)); break;
    case 0xF0: branch(cpu.P & kZ); break;
    // the halt opcodes stop the CPU until a reset
    default:
        acpu.jammed = 1;
        cpu.PC -= 1;
        break;
    }
}

inline uint8_t pollState() {
    return static_cast<uint8_t>(acpu.nmiLine | (acpu.nmiPending << 1) | (acpu.nmiPoll << 2) | (acpu.prevNmiPoll << 3) |
                                (acpu.irqPoll << 4) | (acpu.prevIrqPoll << 5) | (acpu.boardIrq << 6));
}

// How many further passes of `length` cycles repeat the last one before anything can differ.
uint64_t idlePassesLeft(uint64_t length) {
    if (appu.nextEvent <= dotNow() || aapuDue <= acpu.cycles + 1) return 0;
    // Every cycle of the counted passes must end before the PPU's next event, leave the APU
    // counting only, and end before the board counter's IRQ.
    uint64_t n = (appu.nextEvent - 1 - dotNow()) / (3 * length);
    n = std::min(n, (aapuDue - acpu.cycles - 1) / length);
    if (aboard.wake != UINT64_MAX) n = aboard.wake > acpu.cycles ? std::min(n, (aboard.wake - 1 - acpu.cycles) / length) : 0;
    if (idleStatusDot) {
        // Each pass's $2002 read must stay before the dot where the read stops being steady.
        const uint64_t until = appuStatusSteadyUntil();
        n = until > idleStatusDot ? std::min(n, (until - 1 - idleStatusDot) / (3 * length)) : 0;
    }
    return n;
}

// At a loop head: counts the passes that repeat the last one, or starts measuring a pass. A DMA
// that waits for the next read (the DMC's, asked for on the pass's last cycle) makes the next pass
// another one.
void idleAtHead() {
    const uint8_t polls = pollState();
    if (idle.armed && !idleDirty && idle.a == cpu.A && idle.x == cpu.X && idle.y == cpu.Y && idle.p == cpu.P &&
        idle.s == cpu.S && idle.polls == polls && idle.padStrobe == acpu.padStrobe &&
        idle.padIndex0 == acpu.padIndex[0] && idle.padIndex1 == acpu.padIndex[1] &&
        !(aapu.dmcDmaWanted | acpu.oamDmaPending) && idleWritesRepeat()) {
        const uint64_t length = acpu.cycles - idle.cyclesAtHead;
        const uint64_t n = idlePassesLeft(length);
        if (n) {
            const uint64_t cycles = n * length;
            acpu.cycles += cycles;
            // (the APU counts them at its catch-up)
            idleCounted += cycles;
        }
        // The pass just measured stays the one to repeat (the next pass, run in full, records its
        // $2002 read again).
        idle.cyclesAtHead = acpu.cycles;
        idle.failed = 0;
        return;
    }
    idle.failed = idle.armed;
    idle.armed = 1;
    idle.a = cpu.A;
    idle.x = cpu.X;
    idle.y = cpu.Y;
    idle.p = cpu.P;
    idle.s = cpu.S;
    idle.polls = polls;
    idle.padStrobe = acpu.padStrobe;
    idle.padIndex0 = acpu.padIndex[0];
    idle.padIndex1 = acpu.padIndex[1];
    idle.logged = 0;
    idle.cyclesAtHead = acpu.cycles;
    idleDirty = 0;
    idleStatusDot = 0;
}

template <bool SkipIdle>
void stepInstruction() {
    if (acpu.jammed) {
        beginCycle();
        endCycle();
        return;
    }
    // At a loop head before the interrupt check: a pass may begin with an interrupt's entry.
    if (SkipIdle && cpu.PC == idle.head) idleAtHead();
    // Two byte loads, as the polls may have been stored a moment ago: one wider load across them
    // (which the compiler would otherwise make of the two tests) waits for the stores to reach
    // memory.
    if (__atomic_load_n(&acpu.prevNmiPoll, __ATOMIC_RELAXED) | __atomic_load_n(&acpu.prevIrqPoll, __ATOMIC_RELAXED)) {
        interruptEntry(false);
        return;
    }
    execute(fetch());
}

}  // namespace

void ammc3Clock() {
    if (ammc3.ownCounter) {
        if (!aboard.mode) aboardOwnA12Clock();
        return;
    }
    const uint8_t before = ammc3.counter;
    const bool reloaded = ammc3.reload != 0;
    if (ammc3.counter == 0 || ammc3.reload) {
        ammc3.counter = ammc3.latch;
        ammc3.reload = 0;
    } else {
        ammc3.counter -= 1;
    }
    if (ammc3.counter == 0 && ammc3.enabled) {
        // Revision A stays quiet when a counter of 0 reloads 0 by itself.
        if (!accurateMmc3RevisionA || before != 0 || reloaded) acpu.boardIrq = 1;
    }
}

namespace {
// The boards whose counter the accurate machine clocks from A12: the MMC3's plain register layout,
// the relatives whose own decode hands the four counter registers to mmc3CounterWrite (or
// mmc3CounterHandOff), and the boards with a counter of their own that A12 clocks
// (accurate_boards.cpp).
bool mmc3CounterFromA12() {
    if (rom.kind != kImageCartridge) return false;
    switch (rom.mapper) {
    case 33:
    case 90:
    case 91:
    case 117: return true;
    default: break;
    }
    if (hooks.onVisibleLine != mmc3ClockCounter) return false;
    switch (rom.mapper) {
    case 4:
    case 64:
    case 118:
    case 119:
    case 74:
    case 114:
    case 115:
    case 187:
    case 248:
    case 249:
    case 250:
    case 251:
    case 254:
    case 256:
    case 257: return true;
    default: return false;
    }
}
}  // namespace

const char* accurateBoardProblem() {
    if (rom.kind != kImageCartridge && rom.kind != kImageDisk) return "it is not a game image";
    if (const BoardInfo* board = findBoard(rom.mapper); board && board->accurateFallback) return board->accurateFallback;
    // A board whose counter steps with the lines and that the table does not mark.
    if (!mmc3CounterFromA12() && !aboardCountsCycles() && (hooks.onVisibleLine || hooks.onLineEnd || hooks.onVblankStart))
        return "its IRQ counter is modelled per scanline only";
    return nullptr;
}

void accuratePower() {
    std::memset(&acpu, 0, sizeof acpu);
    std::memset(&ammc3, 0, sizeof ammc3);
    ammc3.active = mmc3CounterFromA12() ? 1 : 0;
    ammc3.ownCounter = ammc3.active && rom.mapper == 64 ? 1 : 0;
    mmc3PlainLayout = ammc3.active && (rom.mapper == 4 || rom.mapper == 118 || rom.mapper == 119);
    mmc3Scrambled = ammc3.active && rom.mapper == 114;
    mmc3CounterOverride = ammc3.active ? mmc3CounterFromBoard : nullptr;
    aboardPower();
    frameEmphasis = 0;
    std::memset(lineEmphasis, 0, sizeof lineEmphasis);
    appuPower();
    aapuPower();
    // The internal RAM's power-on contents are not defined; zeros, as the line machine has.
    cpu.A = cpu.X = cpu.Y = 0;
    cpu.P = kU | kI;
    cpu.S = 0;
    accurateActive = 1;
    idleCounted = 0;
    appuSyncTo(0);
    resetSequence();
    recordDot();
}

void accurateReset() {
    appuSyncTo(dotNow());
    acpu.jammed = 0;
    acpu.oamDmaPending = 0;
    acpu.boardIrq = 0;
    appuReset();
    aapuReset();
    resetSequence();
    recordDot();
}

void accurateStop() {
    accurateActive = 0;
    aboardStop();
    mmc3CounterOverride = nullptr;
    // The line machine shows no emphasis: nothing of this machine's may linger on its pictures.
    frameEmphasis = 0;
    std::memset(lineEmphasis, 0, sizeof lineEmphasis);
}

void accurateRunFrame() {
    appuFrameEnded = 0;
    frameDone = 0;
    frameEnd = 0;
    // A frame is about 29,780 cycles; the bound keeps a broken state from spinning for ever.
    // Passes are counted only here, and between frames the program's memory or the whole machine
    // may have been changed from outside (cheats, a loaded state, a reset): no pass measured before
    // counts.
    idle.armed = 0;
    startAfresh();
    for (int guard = 0; !appuFrameEnded && guard < 200000; ++guard) stepInstruction<true>();
    appuSyncTo(dotNow());
    recordDot();
    frameEnd = 1;
    framesRun += 1;
    if (renderThisFrame == 1) frameDone = 1;
}

void accurateStepInstruction() {
    // One instruction at a time (traces, tests): every pass runs.
    startAfresh();
    stepInstruction<false>();
    appuSyncTo(dotNow());
    recordDot();
}

uint64_t accurateCycles() { return acpu.cycles; }

uint64_t accurateIdleCycles() { return idleCounted; }

// --- the state block -------------------------------------------------------------------------

namespace {
// Version 3 added the cycle counters' record; a version-1 block (saved before any such board ran
// here) leaves it as the power-on left it.
constexpr uint32_t kBlockVersion = 3;
constexpr size_t kVersion1Size = 4 + sizeof(ACpu) + sizeof(APpu) + sizeof(AApu) + sizeof(AMmc3) + 1;
}

void accurateWriteState(StateWriter& out) {
    appuSyncTo(dotNow());
    aapuCatchUp();
    recordDot();
    out.i32(static_cast<int32_t>(kBlockVersion));
    out.bytes(&acpu, sizeof acpu);
    out.bytes(&appu, sizeof appu);
    out.bytes(&aapu, sizeof aapu);
    out.bytes(&ammc3, sizeof ammc3);
    out.u8(static_cast<uint8_t>(accurateMmc3RevisionA));
    out.bytes(&aboard, sizeof aboard);
}

size_t accurateStateSize() { return kVersion1Size + sizeof aboard; }

bool accurateReadState(const uint8_t* data, size_t size) {
    if (size != accurateStateSize() && size != kVersion1Size) return false;
    StateReader in(data, size);
    const uint32_t version = static_cast<uint32_t>(in.i32());
    if (version != (size == kVersion1Size ? 1u : kBlockVersion)) return false;
    ACpu c;
    APpu p;
    AApu a;
    AMmc3 m;
    in.bytes(&c, sizeof c);
    in.bytes(&p, sizeof p);
    in.bytes(&a, sizeof a);
    in.bytes(&m, sizeof m);
    const uint8_t revA = in.u8();
    ABoard b = aboard;
    if (version == kBlockVersion) {
        in.bytes(&b, sizeof b);
    } else {
        b.synced = c.cycles;
        b.wake = UINT64_MAX;
    }
    if (!in.ok() || !aboardStateValid(b, c.cycles)) return false;
    if (c.dotTarget != 3 * c.cycles) return false;  // three dots a cycle, from power-on
    if (p.scanline < 0 || p.scanline > 261 || p.dot < 0 || p.dot > 340 || p.fineX > 7) return false;
    if (a.dmcRate <= 0 || a.dmcRate > 428 || a.dmcTimer > 428 || a.frameCycle < 0 || a.frameCycle > 40000) return false;
    if (a.dmcBitsLeft > 8 || p.evalFound > 8 || p.evalN > 63 || p.evalM > 3 || p.lineSpriteCount > 8) return false;
    acpu = c;
    appu = p;
    aapu = a;
    aapuResync();
    ammc3 = m;
    aboard = b;
    appuResync();
    startAfresh();
    accurateMmc3RevisionA = revA ? 1 : 0;
    return true;
}

}  // namespace kaplor
