// The 6502 interpreter.
//
// One function body runs the whole instruction set: every opcode is a label, the 256-entry table
// below maps opcodes to labels, and each handler ends by checking the budget and jumping straight
// to the next opcode's handler (threaded dispatch through GCC/Clang label addresses). The
// registers live in locals for the whole run and P is held unpacked (see flags.h), so a typical
// instruction is a fetch, a byte store or two and an indirect jump.
//
// Where bytes come from:
//   opcode and operands   the CPU window of the program counter, never a handler. A 16-bit
//                         operand whose second byte lies in the next window (or past $FFFF, which
//                         wraps to $0000) takes that byte from its own window.
//   zero page, stack      the CPU memory block directly ($0000-$00FF, $0100-$01FF). A (zp,X) or
//                         (zp),Y pointer at $FF takes its high byte from $0100, not $0000.
//   everything else       the read and write handler of the 4 KB page, so the PPU, the sound
//                         unit and the boards see every data access outside the zero page and
//                         the stack. JMP (ind) reads its pointer this way too, and a pointer at
//                         $xxFF takes its high byte from the next page.
//
// Timing is the instruction's base count: reads never pay for crossing a page, only taken branches
// to another page do. Interrupts are not polled here; the scheduler enters them between runs.
//
// The same body, instantiated a second time, runs a subroutine to its final RTS for the NSF player:
// no budget, no cycle count, no stop request, and opcode $80 is an ordinary undefined opcode there.
#include "cpu/cpu.h"

#include "core/machine.h"
#include "cpu/flags.h"

namespace kaplor {

CpuRegisters cpu;

namespace {

#define KAPLOR_INLINE __attribute__((always_inline))

struct RunOutcome {
    int32_t budget;  // budgeted run: what is left (0 or negative unless stopped)
    bool returned;   // subroutine run: true when the final RTS was reached
};

template <bool kSubroutine>
RunOutcome execute(int32_t budget, uint32_t instructionLimit) {
    // The CPU memory block never moves during a run; windows and handlers are read from cpuMap at
    // every access because a board's write handler may switch banks between two instructions.
    uint8_t* const ram = mem.cpu;

    uint8_t A = cpu.A, X = cpu.X, Y = cpu.Y, S = cpu.S;
    uint32_t pc = cpu.PC;
    UnpackedFlags f = unpackFlags(cpu.P);
    uint8_t zeroByte = f.zeroByte, signByte = f.signByte;
    uint32_t overflowBit = f.overflowBit, carryBit = f.carryBit, otherFlags = f.otherFlags;

    const uint8_t entryS = S;
    uint32_t remaining = instructionLimit;
    bool returned = false;

    // --- fetch and data paths -------------------------------------------------------------------
    auto fetch = [&]() KAPLOR_INLINE -> uint32_t {
        const uint32_t v = cpuMap.window[pc >> 13][pc & 0x1FFF];
        pc = (pc + 1) & 0xFFFF;
        return v;
    };
    auto fetch16 = [&]() KAPLOR_INLINE -> uint32_t {
        const uint32_t off = pc & 0x1FFF;
        const uint8_t* w = cpuMap.window[pc >> 13];
        uint32_t v;
        if (off != 0x1FFF) [[likely]] {
            v = w[off] | (w[off + 1] << 8);
        } else {  // the high byte is the first byte of the next window ($FFFF wraps to $0000)
            const uint32_t next = (pc + 1) & 0xFFFF;
            v = w[off] | (cpuMap.window[next >> 13][next & 0x1FFF] << 8);
        }
        pc = (pc + 2) & 0xFFFF;
        return v;
    };
    auto read = [&](uint32_t a) KAPLOR_INLINE -> uint8_t { return cpuMap.readHandler[a >> 12](static_cast<uint16_t>(a)); };
    auto write = [&](uint32_t a, uint8_t v) KAPLOR_INLINE { cpuMap.writeHandler[a >> 12](static_cast<uint16_t>(a), v); };
    // A pointer at $FF reads its high byte from $0100: ram[0xFF + 1] is exactly that byte.
    auto zpWord = [&](uint32_t p) KAPLOR_INLINE -> uint32_t { return ram[p] | (ram[p + 1] << 8); };
    auto push = [&](uint8_t v) KAPLOR_INLINE {
        ram[0x100 + S] = v;
        S = static_cast<uint8_t>(S - 1);
    };
    auto pull = [&]() KAPLOR_INLINE -> uint8_t {
        S = static_cast<uint8_t>(S + 1);
        return ram[0x100 + S];
    };

    // Effective addresses.
    auto aZpx = [&]() KAPLOR_INLINE -> uint32_t { return (fetch() + X) & 0xFF; };
    auto aZpy = [&]() KAPLOR_INLINE -> uint32_t { return (fetch() + Y) & 0xFF; };
    auto aAbx = [&]() KAPLOR_INLINE -> uint32_t { return (fetch16() + X) & 0xFFFF; };
    auto aAby = [&]() KAPLOR_INLINE -> uint32_t { return (fetch16() + Y) & 0xFFFF; };
    auto aIzx = [&]() KAPLOR_INLINE -> uint32_t { return zpWord((fetch() + X) & 0xFF); };
    auto aIzy = [&]() KAPLOR_INLINE -> uint32_t { return (zpWord(fetch()) + Y) & 0xFFFF; };

    auto packP = [&]() KAPLOR_INLINE -> uint8_t {
        return packFlags({zeroByte, signByte, static_cast<uint8_t>(overflowBit), static_cast<uint8_t>(carryBit),
                          static_cast<uint8_t>(otherFlags)});
    };
    auto setP = [&](uint8_t p) KAPLOR_INLINE {
        const UnpackedFlags u = unpackFlags(p);
        zeroByte = u.zeroByte;
        signByte = u.signByte;
        overflowBit = u.overflowBit;
        carryBit = u.carryBit;
        otherFlags = u.otherFlags;
    };

    // --- operations -----------------------------------------------------------------------------
    auto nz = [&](uint8_t v) KAPLOR_INLINE { zeroByte = signByte = v; };
    auto ora = [&](uint8_t m) KAPLOR_INLINE { nz(A |= m); };
    auto and_ = [&](uint8_t m) KAPLOR_INLINE { nz(A &= m); };
    auto eor = [&](uint8_t m) KAPLOR_INLINE { nz(A ^= m); };
    auto adc = [&](uint32_t m) KAPLOR_INLINE {
        const uint32_t sum = A + m + carryBit;
        overflowBit = (~(A ^ m) & (A ^ sum) & 0x80) >> 7;
        if (!(otherFlags & 0x08)) [[likely]] {
            carryBit = sum >> 8;
            A = static_cast<uint8_t>(sum);
        } else {
            // Decimal: adjust the low digit on a digit above 9 or a carry out of bit 3, the high
            // digit on a sum above $99 or a carry out of bit 7. V keeps the binary result.
            const uint32_t s0 = sum & 0xFF;
            const bool halfCarry = (A & 0x0F) + (m & 0x0F) + carryBit > 0x0F;
            uint32_t s = s0;
            if ((s0 & 0x0F) > 9 || halfCarry) s += 6;
            if (s0 > 0x99 || sum > 0xFF) {
                s += 0x60;
                carryBit = 1;
            } else {
                carryBit = 0;
            }
            A = static_cast<uint8_t>(s);
        }
        nz(A);
    };
    auto sbc = [&](uint32_t m) KAPLOR_INLINE {
        const uint32_t borrowIn = 1 - carryBit;
        const uint32_t diff = A - m - borrowIn;  // above $FF (wrapped) exactly when bit 7 borrows
        overflowBit = ((A ^ m) & (A ^ diff) & 0x80) >> 7;
        if (!(otherFlags & 0x08)) [[likely]] {
            carryBit = diff <= 0xFF;
            A = static_cast<uint8_t>(diff);
        } else {
            const int32_t d0 = static_cast<int32_t>(diff & 0xFF);
            const bool borrow7 = diff > 0xFF;
            const bool borrow3 = (A & 0x0F) < (m & 0x0F) + borrowIn;
            int32_t d = d0;
            bool borrow = borrow7;
            if ((d0 & 0x0F) > 9 || borrow3) {
                if (d < 6) borrow = true;
                d -= 6;
            }
            if (d0 > 0x99 || borrow7) {
                d -= 0x60;
                borrow = true;
            }
            A = static_cast<uint8_t>(d);
            carryBit = borrow ? 0 : 1;
        }
        nz(A);
    };
    auto cmp = [&](uint8_t r, uint8_t m) KAPLOR_INLINE {
        carryBit = r >= m;
        nz(static_cast<uint8_t>(r - m));
    };
    auto bit = [&](uint8_t m) KAPLOR_INLINE {
        signByte = m;
        overflowBit = (m >> 6) & 1;
        zeroByte = A & m;
    };
    auto asl = [&](uint8_t v) KAPLOR_INLINE -> uint8_t {
        carryBit = v >> 7;
        v = static_cast<uint8_t>(v << 1);
        nz(v);
        return v;
    };
    auto lsr = [&](uint8_t v) KAPLOR_INLINE -> uint8_t {
        carryBit = v & 1;
        v = static_cast<uint8_t>(v >> 1);
        nz(v);
        return v;
    };
    auto rol = [&](uint8_t v) KAPLOR_INLINE -> uint8_t {
        const uint8_t r = static_cast<uint8_t>((v << 1) | carryBit);
        carryBit = v >> 7;
        nz(r);
        return r;
    };
    auto ror = [&](uint8_t v) KAPLOR_INLINE -> uint8_t {
        const uint8_t r = static_cast<uint8_t>((v >> 1) | (carryBit << 7));
        carryBit = v & 1;
        nz(r);
        return r;
    };
    auto inc = [&](uint8_t v) KAPLOR_INLINE -> uint8_t {
        nz(++v);
        return v;
    };
    auto dec = [&](uint8_t v) KAPLOR_INLINE -> uint8_t {
        nz(--v);
        return v;
    };

    // --- dispatch -------------------------------------------------------------------------------
    // Row = high nibble of the opcode, column = low nibble. UNDEF is the 104 undefined opcodes
    // (one byte, 4 cycles); X80 is the machine's extra opcode $80.
    static const void* const dispatch[256] = {
        // clang-format off
        //        x0        x1        x2        x3        x4        x5        x6        x7        x8        x9        xA        xB        xC        xD        xE        xF
        /* 0x */ &&BRK,    &&ORA_izx,&&UNDEF,  &&UNDEF,  &&UNDEF,  &&ORA_zp, &&ASL_zp, &&UNDEF,  &&PHP,    &&ORA_imm,&&ASL_acc,&&UNDEF,  &&UNDEF,  &&ORA_abs,&&ASL_abs,&&UNDEF,
        /* 1x */ &&BPL,    &&ORA_izy,&&UNDEF,  &&UNDEF,  &&UNDEF,  &&ORA_zpx,&&ASL_zpx,&&UNDEF,  &&CLC,    &&ORA_aby,&&UNDEF,  &&UNDEF,  &&UNDEF,  &&ORA_abx,&&ASL_abx,&&UNDEF,
        /* 2x */ &&JSR,    &&AND_izx,&&UNDEF,  &&UNDEF,  &&BIT_zp, &&AND_zp, &&ROL_zp, &&UNDEF,  &&PLP,    &&AND_imm,&&ROL_acc,&&UNDEF,  &&BIT_abs,&&AND_abs,&&ROL_abs,&&UNDEF,
        /* 3x */ &&BMI,    &&AND_izy,&&UNDEF,  &&UNDEF,  &&UNDEF,  &&AND_zpx,&&ROL_zpx,&&UNDEF,  &&SEC,    &&AND_aby,&&UNDEF,  &&UNDEF,  &&UNDEF,  &&AND_abx,&&ROL_abx,&&UNDEF,
        /* 4x */ &&RTI,    &&EOR_izx,&&UNDEF,  &&UNDEF,  &&UNDEF,  &&EOR_zp, &&LSR_zp, &&UNDEF,  &&PHA,    &&EOR_imm,&&LSR_acc,&&UNDEF,  &&JMP_abs,&&EOR_abs,&&LSR_abs,&&UNDEF,
        /* 5x */ &&BVC,    &&EOR_izy,&&UNDEF,  &&UNDEF,  &&UNDEF,  &&EOR_zpx,&&LSR_zpx,&&UNDEF,  &&CLI,    &&EOR_aby,&&UNDEF,  &&UNDEF,  &&UNDEF,  &&EOR_abx,&&LSR_abx,&&UNDEF,
        /* 6x */ &&RTS,    &&ADC_izx,&&UNDEF,  &&UNDEF,  &&UNDEF,  &&ADC_zp, &&ROR_zp, &&UNDEF,  &&PLA,    &&ADC_imm,&&ROR_acc,&&UNDEF,  &&JMP_ind,&&ADC_abs,&&ROR_abs,&&UNDEF,
        /* 7x */ &&BVS,    &&ADC_izy,&&UNDEF,  &&UNDEF,  &&UNDEF,  &&ADC_zpx,&&ROR_zpx,&&UNDEF,  &&SEI,    &&ADC_aby,&&UNDEF,  &&UNDEF,  &&UNDEF,  &&ADC_abx,&&ROR_abx,&&UNDEF,
        /* 8x */ &&X80,    &&STA_izx,&&UNDEF,  &&UNDEF,  &&STY_zp, &&STA_zp, &&STX_zp, &&UNDEF,  &&DEY,    &&UNDEF,  &&TXA,    &&UNDEF,  &&STY_abs,&&STA_abs,&&STX_abs,&&UNDEF,
        /* 9x */ &&BCC,    &&STA_izy,&&UNDEF,  &&UNDEF,  &&STY_zpx,&&STA_zpx,&&STX_zpy,&&UNDEF,  &&TYA,    &&STA_aby,&&TXS,    &&UNDEF,  &&UNDEF,  &&STA_abx,&&UNDEF,  &&UNDEF,
        /* Ax */ &&LDY_imm,&&LDA_izx,&&LDX_imm,&&UNDEF,  &&LDY_zp, &&LDA_zp, &&LDX_zp, &&UNDEF,  &&TAY,    &&LDA_imm,&&TAX,    &&UNDEF,  &&LDY_abs,&&LDA_abs,&&LDX_abs,&&UNDEF,
        /* Bx */ &&BCS,    &&LDA_izy,&&UNDEF,  &&UNDEF,  &&LDY_zpx,&&LDA_zpx,&&LDX_zpy,&&UNDEF,  &&CLV,    &&LDA_aby,&&TSX,    &&UNDEF,  &&LDY_abx,&&LDA_abx,&&LDX_aby,&&UNDEF,
        /* Cx */ &&CPY_imm,&&CMP_izx,&&UNDEF,  &&UNDEF,  &&CPY_zp, &&CMP_zp, &&DEC_zp, &&UNDEF,  &&INY,    &&CMP_imm,&&DEX,    &&UNDEF,  &&CPY_abs,&&CMP_abs,&&DEC_abs,&&UNDEF,
        /* Dx */ &&BNE,    &&CMP_izy,&&UNDEF,  &&UNDEF,  &&UNDEF,  &&CMP_zpx,&&DEC_zpx,&&UNDEF,  &&CLD,    &&CMP_aby,&&UNDEF,  &&UNDEF,  &&UNDEF,  &&CMP_abx,&&DEC_abx,&&UNDEF,
        /* Ex */ &&CPX_imm,&&SBC_izx,&&UNDEF,  &&UNDEF,  &&CPX_zp, &&SBC_zp, &&INC_zp, &&UNDEF,  &&INX,    &&SBC_imm,&&NOP,    &&UNDEF,  &&CPX_abs,&&SBC_abs,&&INC_abs,&&UNDEF,
        /* Fx */ &&BEQ,    &&SBC_izy,&&UNDEF,  &&UNDEF,  &&UNDEF,  &&SBC_zpx,&&INC_zpx,&&UNDEF,  &&SED,    &&SBC_aby,&&UNDEF,  &&UNDEF,  &&UNDEF,  &&SBC_abx,&&INC_abx,&&UNDEF,
        // clang-format on
    };

#define DISPATCH() goto* dispatch[fetch()]

    // After every instruction: count its cycles against the budget and stop on an exhausted budget
    // or a stop request (a sprite DMA wants its stall accounted); a subroutine run only counts
    // instructions against its runaway limit. cycleCounter wraps around like a 32-bit register when
    // nothing resets it for a long time (sound off), instead of overflowing a signed int.
#define NEXT(cycles)                                                                               \
    do {                                                                                           \
        if constexpr (kSubroutine) {                                                               \
            if (--remaining == 0) goto leave;                                                      \
        } else {                                                                                   \
            cycleCounter = static_cast<int32_t>(static_cast<uint32_t>(cycleCounter) + (cycles));   \
            budget -= (cycles);                                                                    \
            if (budget < 0 || cpuStopRequest != 0) goto leave;                                     \
        }                                                                                          \
        DISPATCH();                                                                                \
    } while (0)

    // Read instructions in their eight addressing modes.
#define READ_MODES(NAME, OP)                               \
    NAME##_imm : {                                         \
        const uint8_t m = static_cast<uint8_t>(fetch());   \
        OP;                                                \
        NEXT(2);                                           \
    }                                                      \
    NAME##_zp : {                                          \
        const uint8_t m = ram[fetch()];                    \
        OP;                                                \
        NEXT(3);                                           \
    }                                                      \
    NAME##_zpx : {                                         \
        const uint8_t m = ram[aZpx()];                     \
        OP;                                                \
        NEXT(4);                                           \
    }                                                      \
    NAME##_abs : {                                         \
        const uint8_t m = read(fetch16());                 \
        OP;                                                \
        NEXT(4);                                           \
    }                                                      \
    NAME##_abx : {                                         \
        const uint8_t m = read(aAbx());                    \
        OP;                                                \
        NEXT(4);                                           \
    }                                                      \
    NAME##_aby : {                                         \
        const uint8_t m = read(aAby());                    \
        OP;                                                \
        NEXT(4);                                           \
    }                                                      \
    NAME##_izx : {                                         \
        const uint8_t m = read(aIzx());                    \
        OP;                                                \
        NEXT(6);                                           \
    }                                                      \
    NAME##_izy : {                                         \
        const uint8_t m = read(aIzy());                    \
        OP;                                                \
        NEXT(5);                                           \
    }

    // Read-modify-write in zero page (directly in RAM) and elsewhere (one handler read, one
    // handler write of the new value), plus the accumulator form for the shifts.
#define RMW_MODES(NAME, OP)                                \
    NAME##_zp : {                                          \
        uint8_t& r = ram[fetch()];                         \
        r = OP(r);                                         \
        NEXT(5);                                           \
    }                                                      \
    NAME##_zpx : {                                         \
        uint8_t& r = ram[aZpx()];                          \
        r = OP(r);                                         \
        NEXT(6);                                           \
    }                                                      \
    NAME##_abs : {                                         \
        const uint32_t a = fetch16();                      \
        write(a, OP(read(a)));                             \
        NEXT(6);                                           \
    }                                                      \
    NAME##_abx : {                                         \
        const uint32_t a = aAbx();                         \
        write(a, OP(read(a)));                             \
        NEXT(7);                                           \
    }

#define BRANCH(NAME, CONDITION)                                                       \
    NAME : {                                                                          \
        const int8_t offset = static_cast<int8_t>(fetch());                           \
        if (!(CONDITION)) NEXT(2);                                                    \
        const uint32_t target = (pc + static_cast<uint32_t>(offset)) & 0xFFFF;        \
        const int cost = ((target ^ pc) & 0xFF00) ? 4 : 3;                            \
        pc = target;                                                                  \
        NEXT(cost);                                                                   \
    }

    if constexpr (kSubroutine) {
        if (remaining == 0) goto leave;
    }
    DISPATCH();

    READ_MODES(ORA, ora(m))
    READ_MODES(AND, and_(m))
    READ_MODES(EOR, eor(m))
    READ_MODES(ADC, adc(m))
    READ_MODES(SBC, sbc(m))
    READ_MODES(CMP, cmp(A, m))
    READ_MODES(LDA, nz(A = m))

    RMW_MODES(ASL, asl)
    RMW_MODES(LSR, lsr)
    RMW_MODES(ROL, rol)
    RMW_MODES(ROR, ror)
    RMW_MODES(INC, inc)
    RMW_MODES(DEC, dec)
ASL_acc:
    A = asl(A);
    NEXT(2);
LSR_acc:
    A = lsr(A);
    NEXT(2);
ROL_acc:
    A = rol(A);
    NEXT(2);
ROR_acc:
    A = ror(A);
    NEXT(2);

    // LDX, LDY, CPX, CPY and BIT have fewer modes; LDX and STX index with Y.
LDX_imm:
    nz(X = static_cast<uint8_t>(fetch()));
    NEXT(2);
LDX_zp:
    nz(X = ram[fetch()]);
    NEXT(3);
LDX_zpy:
    nz(X = ram[aZpy()]);
    NEXT(4);
LDX_abs:
    nz(X = read(fetch16()));
    NEXT(4);
LDX_aby:
    nz(X = read(aAby()));
    NEXT(4);
LDY_imm:
    nz(Y = static_cast<uint8_t>(fetch()));
    NEXT(2);
LDY_zp:
    nz(Y = ram[fetch()]);
    NEXT(3);
LDY_zpx:
    nz(Y = ram[aZpx()]);
    NEXT(4);
LDY_abs:
    nz(Y = read(fetch16()));
    NEXT(4);
LDY_abx:
    nz(Y = read(aAbx()));
    NEXT(4);
CPX_imm:
    cmp(X, static_cast<uint8_t>(fetch()));
    NEXT(2);
CPX_zp:
    cmp(X, ram[fetch()]);
    NEXT(3);
CPX_abs:
    cmp(X, read(fetch16()));
    NEXT(4);
CPY_imm:
    cmp(Y, static_cast<uint8_t>(fetch()));
    NEXT(2);
CPY_zp:
    cmp(Y, ram[fetch()]);
    NEXT(3);
CPY_abs:
    cmp(Y, read(fetch16()));
    NEXT(4);
BIT_zp:
    bit(ram[fetch()]);
    NEXT(3);
BIT_abs:
    bit(read(fetch16()));
    NEXT(4);

    // Stores.
STA_zp:
    ram[fetch()] = A;
    NEXT(3);
STA_zpx:
    ram[aZpx()] = A;
    NEXT(4);
STA_abs:
    write(fetch16(), A);
    NEXT(4);
STA_abx:
    write(aAbx(), A);
    NEXT(5);
STA_aby:
    write(aAby(), A);
    NEXT(5);
STA_izx:
    write(aIzx(), A);
    NEXT(6);
STA_izy:
    write(aIzy(), A);
    NEXT(6);
STX_zp:
    ram[fetch()] = X;
    NEXT(3);
STX_zpy:
    ram[aZpy()] = X;
    NEXT(4);
STX_abs:
    write(fetch16(), X);
    NEXT(4);
STY_zp:
    ram[fetch()] = Y;
    NEXT(3);
STY_zpx:
    ram[aZpx()] = Y;
    NEXT(4);
STY_abs:
    write(fetch16(), Y);
    NEXT(4);

    // Register transfers and counters.
TAX:
    nz(X = A);
    NEXT(2);
TAY:
    nz(Y = A);
    NEXT(2);
TXA:
    nz(A = X);
    NEXT(2);
TYA:
    nz(A = Y);
    NEXT(2);
TSX:
    nz(X = S);
    NEXT(2);
TXS:
    S = X;
    NEXT(2);
INX:
    nz(++X);
    NEXT(2);
INY:
    nz(++Y);
    NEXT(2);
DEX:
    nz(--X);
    NEXT(2);
DEY:
    nz(--Y);
    NEXT(2);

    // Flags.
CLC:
    carryBit = 0;
    NEXT(2);
SEC:
    carryBit = 1;
    NEXT(2);
CLI:
    otherFlags &= ~0x04u;
    NEXT(2);
SEI:
    otherFlags |= 0x04;
    NEXT(2);
CLD:
    otherFlags &= ~0x08u;
    NEXT(2);
SED:
    otherFlags |= 0x08;
    NEXT(2);
CLV:
    overflowBit = 0;
    NEXT(2);

    BRANCH(BPL, !(signByte & 0x80))
    BRANCH(BMI, signByte & 0x80)
    BRANCH(BVC, !overflowBit)
    BRANCH(BVS, overflowBit)
    BRANCH(BCC, !carryBit)
    BRANCH(BCS, carryBit)
    BRANCH(BNE, zeroByte != 0)
    BRANCH(BEQ, zeroByte == 0)

    // Stack. PHP pushes P exactly as held: B is not forced on, so it is set only inside a BRK
    // handler (BRK leaves it set in P) until a PLP or RTI replaces it.
PHA:
    push(A);
    NEXT(3);
PHP:
    push(packP());
    NEXT(3);
PLA:
    nz(A = pull());
    NEXT(4);
PLP:
    setP(pull() | 0x20);
    NEXT(4);

    // Jumps, calls and returns.
JMP_abs:
    pc = fetch16();
    NEXT(3);
JMP_ind: {
    // Both pointer bytes go through the read handlers; a pointer at $xxFF takes its high byte
    // from the next page.
    const uint32_t p = fetch16();
    const uint32_t lo = read(p);
    pc = lo | (read((p + 1) & 0xFFFF) << 8);
    NEXT(5);
}
JSR: {
    const uint32_t target = fetch16();
    const uint32_t last = (pc - 1) & 0xFFFF;  // address of the last operand byte
    push(static_cast<uint8_t>(last >> 8));
    push(static_cast<uint8_t>(last));
    pc = target;
    NEXT(6);
}
RTS: {
    if constexpr (kSubroutine) {
        if (S >= entryS) {  // the routine the player called returns: stop without pulling
            returned = true;
            goto leave;
        }
    }
    const uint32_t lo = pull();
    pc = ((lo | (pull() << 8)) + 1) & 0xFFFF;
    NEXT(6);
}
RTI: {
    setP(pull() | 0x20);
    const uint32_t lo = pull();
    pc = lo | (pull() << 8);
    NEXT(6);
}
BRK: {
    pc = (pc + 1) & 0xFFFF;  // the padding byte after the opcode is skipped
    push(static_cast<uint8_t>(pc >> 8));
    push(static_cast<uint8_t>(pc));
    otherFlags |= 0x10;
    push(packP());
    otherFlags = (otherFlags | 0x04) & ~0x08u;
    const uint8_t* w7 = cpuMap.window[7];
    pc = w7[0x1FFE] | (w7[0x1FFF] << 8);
    NEXT(7);
}

NOP:
    NEXT(2);

X80:
    // The machine's own two-byte opcode: sets I, clears D and skips its operand. The NSF player's
    // subroutine run treats it as an undefined opcode.
    if constexpr (kSubroutine) goto UNDEF;
    pc = (pc + 1) & 0xFFFF;
    otherFlags = (otherFlags | 0x04) & ~0x08u;
    NEXT(4);

UNDEF:
    NEXT(4);

#undef BRANCH
#undef RMW_MODES
#undef READ_MODES
#undef NEXT
#undef DISPATCH

leave:
    cpu.A = A;
    cpu.X = X;
    cpu.Y = Y;
    cpu.S = S;
    cpu.PC = static_cast<uint16_t>(pc);
    cpu.P = packP();
    return {budget, returned};
}

#undef KAPLOR_INLINE

}  // namespace

int32_t cpuRun(int32_t cycles) { return execute<false>(static_cast<int16_t>(cycles), 0).budget; }

bool cpuRunSubroutine(uint32_t instructionLimit) { return execute<true>(0, instructionLimit).returned; }

void cpuInterrupt(int kind) {
    if (kind == 0) return;
    const bool nmi = kind == kNmi;
    if (!nmi && (cpu.P & 0x04)) return;  // dropped, not remembered
    uint8_t* const ram = mem.cpu;
    ram[0x100 + cpu.S] = static_cast<uint8_t>(cpu.PC >> 8);
    cpu.S = static_cast<uint8_t>(cpu.S - 1);
    ram[0x100 + cpu.S] = static_cast<uint8_t>(cpu.PC);
    cpu.S = static_cast<uint8_t>(cpu.S - 1);
    ram[0x100 + cpu.S] = cpu.P & 0xEF;
    cpu.S = static_cast<uint8_t>(cpu.S - 1);
    cpu.P &= 0xEF & 0xF7;
    if (!nmi) cpu.P |= 0x04;
    const uint8_t* w7 = cpuMap.window[7];
    const int vector = nmi ? 0x1FFA : 0x1FFE;
    cpu.PC = static_cast<uint16_t>(w7[vector] | (w7[vector + 1] << 8));
}

}  // namespace kaplor
