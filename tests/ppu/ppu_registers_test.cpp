#include <gtest/gtest.h>

#include <algorithm>

#include "ppu/ppu_fixture.h"

using namespace kaplor;
using namespace kaplor::test;

using PpuRegisters = PpuTest;

TEST_F(PpuRegisters, FirstControlWriteOf80IsTakenAsZero) {
    state.tempAddr = 0x0C00;
    reg(0x2000, 0x80);
    EXPECT_EQ(control(), 0x00);
    EXPECT_EQ(state.tempAddr & 0x0C00, 0);
    reg(0x2000, 0x80);  // only the first write is affected
    EXPECT_EQ(control(), 0x80);

    // A CPU reset re-arms the rule; a first value other than 0x80 is stored as written.
    ppuResetDetector();
    reg(0x2000, 0x83);
    EXPECT_EQ(control(), 0x83);
    EXPECT_EQ(state.tempAddr & 0x0C00, 0x0C00);
    reg(0x2000, 0x80);
    EXPECT_EQ(control(), 0x80);

    ppuResetDetector();
    reg(0x2000, 0x80);
    EXPECT_EQ(control(), 0x00);
}

TEST_F(PpuRegisters, ScrollAndAddressWritesFillTheLatchedAddress) {
    reg(0x2000, 0x02);  // nametable 2
    reg(0x2005, 0x7D);  // coarse X 15, fine X 5
    EXPECT_EQ(state.writeToggle & 1, 1);
    reg(0x2005, 0x5E);  // coarse Y 11, fine Y 6
    EXPECT_EQ(state.writeToggle & 1, 0);
    EXPECT_EQ(state.fineX, 5);
    EXPECT_EQ(state.tempAddr, 0x6000 | 0x0800 | (11 << 5) | 15);
    EXPECT_EQ(state.renderAddr, 0);  // $2005 alone never reaches the render address

    // The first $2006 write replaces bits 8-13 and clears bit 14; the second sets everything.
    state.tempAddr = 0x7FFF;
    reg(0x2006, 0xFF);
    EXPECT_EQ(state.tempAddr, 0x3FFF);
    EXPECT_EQ(state.addrHighLatch, 0xFF);
    reg(0x2006, 0x12);
    EXPECT_EQ(state.tempAddr, 0x3F12);
    EXPECT_EQ(state.renderAddr, 0x3F12);
    EXPECT_EQ(state.vramAddr, 0x3F12);

    // $2005 and $2006 share the toggle: here the $2005 write is the second of the pair.
    reg(0x2006, 0x21);
    EXPECT_EQ(state.tempAddr, 0x2112);
    reg(0x2005, 0x4A);  // fine Y 2, coarse Y 9
    EXPECT_EQ(state.writeToggle & 1, 0);
    EXPECT_EQ(state.tempAddr, 0x2132);
}

TEST_F(PpuRegisters, StatusReadClearsVblankAndTheToggle) {
    mem.cpu[0x2002] = 0xE0;
    reg(0x2006, 0x21);
    EXPECT_EQ(readReg(0x2002), 0xE0);
    EXPECT_EQ(status(), 0x60);  // sprite-0 and overflow bits stay
    reg(0x2006, 0x23);          // a first write again
    reg(0x2006, 0x45);
    EXPECT_EQ(state.vramAddr, 0x2345);

    reg(0x2002, 0xFF);  // writes are dropped
    EXPECT_EQ(status(), 0x60);
}

TEST_F(PpuRegisters, OtherRegistersReadAsZero) {
    mem.cpu[0x2000] = 0x12;
    mem.cpu[0x2001] = 0x34;
    mem.cpu[0x2003] = 0x56;
    const int32_t address = state.vramAddr;
    for (uint16_t a : {0x2000, 0x2001, 0x2003, 0x2004, 0x2005, 0x2006})
        EXPECT_EQ(readReg(a), 0) << std::hex << a;
    EXPECT_EQ(state.vramAddr, address);
}

TEST_F(PpuRegisters, DataReadsAreBufferedOneAccessBehind) {
    writeVram(0x2105, {0xAB, 0xCD});
    state.readBuffer = 0x99;
    setAddress(0x2105);
    EXPECT_EQ(readReg(0x2007), 0x99);  // stale buffer
    EXPECT_EQ(readReg(0x2007), 0xAB);
    EXPECT_EQ(readReg(0x2007), 0xCD);
    EXPECT_EQ(state.vramAddr, 0x2108);

    // $3000-$3EFF show $2000-$2EFF; palette reads also come through the buffer.
    setAddress(0x3105);
    readReg(0x2007);
    EXPECT_EQ(readReg(0x2007), 0xAB);
    setPalette(0x01, 0x2A);
    setAddress(0x3F01);
    EXPECT_NE(readReg(0x2007), 0x2A);
    EXPECT_EQ(readReg(0x2007), 0x2A);

    // Pattern memory through its window.
    mem.ppu[0x1234] = 0x5C;
    setAddress(0x1234);
    readReg(0x2007);
    EXPECT_EQ(readReg(0x2007), 0x5C);
}

TEST_F(PpuRegisters, ReadOverrideReplacesTheBuffer) {
    writeVram(0x2000, {0x11, 0x22});
    setAddress(0x2000);
    ppuReadOverride = 0x1F7;
    EXPECT_EQ(readReg(0x2007), 0xF7);
    EXPECT_EQ(readReg(0x2007), 0xF7);
    EXPECT_EQ(state.readBuffer, 0x22);  // the buffer still follows the address
    ppuReadOverride = -1;
    EXPECT_EQ(readReg(0x2007), 0x22);
}

TEST_F(PpuRegisters, PaletteWritesAndTheBackdropMirrors) {
    setPalette(0x10, 0x21);
    for (int e = 0; e < 32; e += 4) {
        EXPECT_EQ(mem.ppu[0x3F00 + e], 0x21) << e;
        EXPECT_EQ(PaletteColours[e], px(0x21)) << e;
    }
    setPalette(0x14, 0xC5);  // stored as 0x05, entry 0x14 only
    EXPECT_EQ(mem.ppu[0x3F14], 0x05);
    EXPECT_EQ(PaletteColours[0x14], px(0x05));
    EXPECT_EQ(mem.ppu[0x3F04], 0x21);
    EXPECT_EQ(PaletteColours[0x04], px(0x21));

    setPalette(0x04, 0x16);
    EXPECT_EQ(mem.ppu[0x3F14], 0x05);

    // $3F20-$3FFF repeat the 32 entries.
    writeVram(0x3F23, {0x07});
    EXPECT_EQ(mem.ppu[0x3F03], 0x07);
    EXPECT_EQ(PaletteColours[0x03], px(0x07));
    writeVram(0x3FF0, {0x2C});
    EXPECT_EQ(mem.ppu[0x3F00], 0x2C);
    EXPECT_EQ(mem.ppu[0x3F1C], 0x2C);

    // A later colour table is applied by the rebuild.
    for (int i = 0; i < 64; ++i) ColourLut[i] = static_cast<uint8_t>(i + 1);
    ppuRebuildPaletteColours();
    EXPECT_EQ(PaletteColours[0x14], 0x2D);
    EXPECT_EQ(PaletteColours[0x03], 0x08);
}

TEST_F(PpuRegisters, NametableWritesFollowTheSlots) {
    // Vertical mirroring: slots 0 and 2 share the area at $2000, 1 and 3 the one at $2400.
    writeVram(0x3123, {0x42});
    EXPECT_EQ(mem.ppu[0x2123], 0x42);
    writeVram(0x2C05, {0x43});
    EXPECT_EQ(mem.ppu[0x2405], 0x43);
    writeVram(0x2800, {0x44});
    EXPECT_EQ(mem.ppu[0x2000], 0x44);
}

TEST_F(PpuRegisters, IncrementOf32WalksDownAColumn) {
    reg(0x2000, 0x04);
    setAddress(0x2000);
    for (int i = 0; i < 32; ++i) reg(0x2007, static_cast<uint8_t>(i + 1));
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(mem.ppu[0x2000 + 32 * i], i + 1) << i;
        EXPECT_EQ(mem.ppu[0x2001 + 32 * i], 0) << i;
    }
    EXPECT_EQ(state.vramAddr, 0x2400);
}

TEST_F(PpuRegisters, DataAccessesPastTheTopUseTheAddressModulo4000) {
    mem.ppu[0x0000] = 0x5A;
    setPalette(0x1F, 0x33);
    setAddress(0x3FFF);
    readReg(0x2007);
    EXPECT_EQ(readReg(0x2007), 0x33);  // $3FFF: palette entry 0x1F
    EXPECT_EQ(state.vramAddr, 0x4001);  // not wrapped
    EXPECT_EQ(readReg(0x2007), 0x5A);   // $4000 read pattern byte 0
    reg(0x2007, 0x77);                  // $4002
    EXPECT_EQ(mem.ppu[0x0002], 0x77);

    // A saved address far out of range is still reduced at every use.
    state.vramAddr = 0x7FFFFFFF;
    reg(0x2007, 0x66);
    EXPECT_EQ(mem.ppu[0x3F1F], 0x26);
    EXPECT_EQ(state.vramAddr, static_cast<int32_t>(0x80000000u));
    reg(0x2007, 0x01);
    EXPECT_EQ(mem.ppu[0x0000], 0x01);
}

TEST_F(PpuRegisters, MirrorsOfTheRegisters) {
    const uint8_t before = control();
    cpuMap.writeHandler[2](0x2008, 0x77);
    EXPECT_EQ(mem.cpu[0x2008], 0x77);
    EXPECT_EQ(control(), before);
    EXPECT_EQ(state.writeToggle, 0);

    mem.cpu[0x2002] = 0x80;
    EXPECT_EQ(cpuRead(0x200A), 0x80);
    EXPECT_EQ(status(), 0x00);

    // Page 3 never reaches the PPU.
    cpuMap.writeHandler[3](0x3000, 0xFF);
    EXPECT_EQ(mem.cpu[0x3000], 0xFF);
    EXPECT_EQ(cpuRead(0x3000), 0xFF);
    EXPECT_EQ(control(), before);
}

TEST_F(PpuRegisters, SpriteRamPort) {
    reg(0x2003, 0x37);
    for (int i = 0; i < 256; ++i) reg(0x2004, static_cast<uint8_t>(i));
    EXPECT_EQ(mem.cpu[0x2003], 0x37);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(mem.spriteRam[(0x37 + i) & 0xFF], i);
}

TEST_F(PpuRegisters, RepeatedAddressPairStepsFineY) {
    struct Write {
        int line;
        uint8_t first, second;
        uint16_t render;  // render address after the pair
    } const writes[] = {
        {50, 0x21, 0x40, 0x2140},  // recorded
        {51, 0x21, 0x40, 0x3140},  // same pair one line later: fine Y one higher
        {52, 0x21, 0x40, 0x2140},  // the record still says line 50: recorded afresh
        {53, 0x21, 0x40, 0x3140},
        {54, 0x21, 0x41, 0x2141},  // another pair is recorded
        {55, 0x22, 0x41, 0x2241},  // first byte differs
        {57, 0x22, 0x41, 0x2241},  // two lines later
        {10, 0x23, 0x00, 0x2300},  // outside lines 20-219 nothing is recorded or stepped
        {11, 0x23, 0x00, 0x2300},
        {219, 0x24, 0x00, 0x2400},
        {220, 0x24, 0x00, 0x2400},
        {221, 0x24, 0x00, 0x2400},
    };
    for (const Write& w : writes) {
        state.scanline = w.line;
        readReg(0x2002);
        reg(0x2006, w.first);
        reg(0x2006, w.second);
        EXPECT_EQ(state.renderAddr, w.render) << "line " << w.line;
        EXPECT_EQ(state.tempAddr, w.render) << "line " << w.line;
        EXPECT_EQ(state.vramAddr, ((w.first << 8) | w.second) & 0x3FFF) << "line " << w.line;
    }

    // A CPU reset forgets the record.
    state.scanline = 60;
    writeVram(0x2140, {});
    ppuResetDetector();
    state.scanline = 61;
    setAddress(0x2140);
    EXPECT_EQ(state.renderAddr, 0x2140);
}

TEST(PpuFineYStep, RowsAndNametables) {
    struct Case {
        uint16_t in, out;
    } const cases[] = {
        {0x0000, 0x1000}, {0x6ABC, 0x7ABC},
        {0x7000, 0x0020},  // fine Y 7 moves to the next tile row
        {0x73A0, 0x0800},  // row 29 to row 0 of the vertically adjacent nametable
        {0x7BA0, 0x0000},
        {0x73C0, 0x03E0},  // row 30 (attribute bytes) to 31
        {0x77FF, 0x041F},  // row 31 wraps to 0 without changing nametable
        {0xF000, 0x0020},  // a stray bit 15 is dropped
    };
    for (const Case& c : cases) EXPECT_EQ(ppuFineYStep(c.in), c.out) << std::hex << c.in;
}

TEST_F(PpuRegisters, PatternAndRomNametableWritesAreDropped) {
    hooks.onPpuAddress = recordPpuAddress;
    // CHR RAM: pattern writes land wherever the window points.
    writeVram(0x0400, {0x12});
    EXPECT_EQ(mem.ppu[0x0400], 0x12);
    mapChrRam1(1, 6);
    writeVram(0x0401, {0x13});
    EXPECT_EQ(mem.ppu[0x1801], 0x13);
    state.chrRamWritable = 0;
    writeVram(0x0402, {0x14});
    EXPECT_EQ(mem.ppu[0x1802], 0);

    // Every data-port write reaches the hook with its 14-bit address, even a dropped one.
    EXPECT_EQ(hookCalls(), (std::vector<uint16_t>{0x0400, 0x0401, 0x0402}));

    // CHR ROM: pattern memory and a nametable slot mapped to ROM refuse writes.
    load({.chr8 = 1, .vertical = true});
    uint8_t savedChr[4];
    std::copy(mem.chrRom + 0x1000, mem.chrRom + 0x1004, savedChr);
    mapNametableRom(1, 4);
    writeVram(0x2400, {0xEE, 0xEE});
    writeVram(0x0000, {0xEE});
    EXPECT_TRUE(std::equal(savedChr, savedChr + 4, mem.chrRom + 0x1000));
    EXPECT_EQ(mem.chrRom[0], 0);
    EXPECT_EQ(mem.ppu[0x2400], 0);
    writeVram(0x2000, {0xEF});  // slot 0 is still video memory
    EXPECT_EQ(mem.ppu[0x2000], 0xEF);
    // Reading a ROM slot works.
    setAddress(0x2400);
    readReg(0x2007);
    EXPECT_EQ(readReg(0x2007), chrPattern(0x1000));
}
