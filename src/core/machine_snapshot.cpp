// Machine extras: the header with the image's identity, then four sections, each a 32-bit length
// and its bytes: sound, machine (scheduler, bus, pads, $4015, palette, PPU, frame margins), board
// and memory. The lengths let a block be checked whole before anything of it is applied.
#include "core/machine_snapshot.h"

#include <bit>
#include <cstring>

#include "boards/bandai_fcg.h"
#include "boards/mapper.h"
#include "core/machine.h"
#include "core/pad_port.h"
#include "core/rom_image.h"
#include "core/scheduler.h"
#include "core/state_stream.h"
#include "ppu/ppu.h"
#include "sound/sound.h"

namespace kaplor {

static_assert(std::endian::native == std::endian::little, "extras are little-endian memory images");

namespace {

// magic, version, mapper, CRC, CPU / PRG / CHR block sizes, byte count of the sections.
constexpr size_t kHeaderSize = 4 + 7 * 4;
constexpr int kSectionCount = 4;
constexpr size_t kSectionLengthSize = 4;

// The margin columns of each frame-buffer row: 0-7 left of the picture, 264-271 right of it.
constexpr int kMarginWidth = 8;
constexpr int kRightMargin = kFrameBufferPitch - kMarginWidth;
constexpr size_t kMarginBytes = static_cast<size_t>(kFrameBufferRows) * 2 * kMarginWidth;

// Memory section flags.
constexpr uint8_t kUpperCpuMemory = 1;
constexpr uint8_t kChrRomImage = 2;

// Room for what the board's extras and the caller append (the runner's trailer), so that the one
// reservation usually covers the whole snapshot.
constexpr size_t kSlack = 256;

bool machineLoaded() { return mem.cpu && mem.cpuSize >= 0x8000 && mem.ppu && mem.spriteRam && mem.frameBuffer; }

uint32_t upperCpuBytes() { return mem.cpuSize > 0x8000 ? mem.cpuSize - 0x8000 : 0; }

// Pattern writes reach CHR ROM when a cartridge with CHR ROM has writable pattern memory and maps
// a window onto the ROM; the disk system's writes are in its own state block.
bool chrRomWritable() { return rom.kind == kImageCartridge && mem.chrRom && mem.chrSize > 0 && state.chrRamWritable; }

uint32_t readU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void putU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

void writeIdentity(StateWriter& w) {
    w.i32(static_cast<int32_t>(rom.mapper));
    w.i32(static_cast<int32_t>(rom.crc));
    w.i32(static_cast<int32_t>(mem.cpuSize));
    w.i32(static_cast<int32_t>(mem.prgSize));
    w.i32(static_cast<int32_t>(mem.chrSize));
}

bool identityMatches(const uint8_t* p) {
    return readU32(p) == static_cast<uint32_t>(rom.mapper) && readU32(p + 4) == rom.crc &&
           readU32(p + 8) == mem.cpuSize && readU32(p + 12) == mem.prgSize && readU32(p + 16) == mem.chrSize;
}

// --- sections ----------------------------------------------------------------------------------

// The machine section before the PPU's values and the margins.
constexpr size_t kMachineSectionBytes = 9 * 4 + kPadCount + 1 + sizeof ColourLut + sizeof PaletteColours;
// Room for the PPU's values (ppuWriteExtras) in the reservation.
constexpr size_t kPpuExtrasRoom = 64;

void writeMachineSection(StateWriter& w) {
    w.i32(lineCarry);
    w.i32(renderThisFrame);
    w.i32(nmiDelayPending);
    w.i32(nmiDelayThisFrame);
    w.i32(cpuStopRequest);
    w.i32(frameIrqEnabled);
    w.i32(padReadIndex[0]);
    w.i32(padReadIndex[1]);
    w.i32(cycleCounter);
    w.bytes(padButtons, sizeof padButtons);
    w.u8(mem.cpu[0x4015]);
    w.bytes(ColourLut, sizeof ColourLut);
    w.bytes(PaletteColours, sizeof PaletteColours);
    ppuWriteExtras(w);
    uint8_t margins[kMarginBytes];
    uint8_t* m = margins;
    for (int row = 0; row < kFrameBufferRows; ++row, m += 2 * kMarginWidth) {
        const uint8_t* line = mem.frameBuffer + row * kFrameBufferPitch;
        std::memcpy(m, line, kMarginWidth);
        std::memcpy(m + kMarginWidth, line + kRightMargin, kMarginWidth);
    }
    w.bytes(margins, sizeof margins);
}

void readMachineSection(StateReader& r) {
    lineCarry = r.i32();
    renderThisFrame = r.i32();
    nmiDelayPending = r.i32();
    nmiDelayThisFrame = r.i32();
    cpuStopRequest = r.i32();
    frameIrqEnabled = r.i32();
    // The serial positions index 8 buttons; keep them there whatever the block says.
    padReadIndex[0] = r.i32() & 7;
    padReadIndex[1] = r.i32() & 7;
    cycleCounter = r.i32();
    r.bytes(padButtons, sizeof padButtons);
    mem.cpu[0x4015] = r.u8();
    uint8_t lut[sizeof ColourLut];
    uint8_t colours[sizeof PaletteColours];
    r.bytes(lut, sizeof lut);
    r.bytes(colours, sizeof colours);
    // With another colour table since the snapshot, the rebuild of the state load stands.
    if (std::memcmp(lut, ColourLut, sizeof lut) == 0) std::memcpy(PaletteColours, colours, sizeof colours);
    ppuReadExtras(r);
    uint8_t margins[kMarginBytes];
    if (!r.bytes(margins, sizeof margins)) return;
    const uint8_t* m = margins;
    for (int row = 0; row < kFrameBufferRows; ++row, m += 2 * kMarginWidth) {
        uint8_t* line = mem.frameBuffer + row * kFrameBufferPitch;
        std::memcpy(line, m, kMarginWidth);
        std::memcpy(line + kRightMargin, m + kMarginWidth, kMarginWidth);
    }
}

// The handler catalogue: one byte per page and direction in snapshots.
constexpr int kCatalogueRoom = 64;
struct HandlerCatalogue {
    ReadHandler reads[kCatalogueRoom];
    int readCount;
    WriteHandler writes[kCatalogueRoom];
    int writeCount;
};
HandlerCatalogue catalogue{};

template <typename Handler>
int catalogueIndex(Handler const* list, int count, Handler h) {
    for (int i = 0; i < count; ++i)
        if (list[i] == h) return i;
    return -1;
}

template <typename Handler>
void catalogueAdd(Handler* list, int& count, Handler h) {
    if (catalogueIndex(list, count, h) < 0 && count < kCatalogueRoom) list[count++] = h;
}

constexpr size_t kBoardSectionFixedBytes = sizeof regs + 4 + 2 * 16 + sizeof eepromPort + 4;

int32_t barcodeBytes() { return BarcodeLength < 0 ? 0 : BarcodeLength > kBarcodeCapacity ? kBarcodeCapacity : BarcodeLength; }

void writeBoardSection(StateWriter& w) {
    w.bytes(&regs, sizeof regs);
    w.i32(ppuReadOverride);
    // A handler put there from outside the board (a test's) joins the list for this process.
    for (int p = 0; p < 16; ++p) {
        catalogueAdd(catalogue.reads, catalogue.readCount, cpuMap.readHandler[p]);
        catalogueAdd(catalogue.writes, catalogue.writeCount, cpuMap.writeHandler[p]);
    }
    for (int p = 0; p < 16; ++p)
        w.u8(static_cast<uint8_t>(catalogueIndex(catalogue.reads, catalogue.readCount, cpuMap.readHandler[p])));
    for (int p = 0; p < 16; ++p)
        w.u8(static_cast<uint8_t>(catalogueIndex(catalogue.writes, catalogue.writeCount, cpuMap.writeHandler[p])));
    w.bytes(&eepromPort, sizeof eepromPort);
    const int32_t barcode = barcodeBytes();
    w.i32(barcode);
    w.bytes(BarcodeSignal, static_cast<size_t>(barcode));
    if (hooks.saveExtras) hooks.saveExtras(w);
}

void readBoardSection(StateReader& r) {
    r.bytes(&regs, sizeof regs);
    ppuReadOverride = r.i32();
    // machineExtrasValid has checked every index.
    for (int p = 0; p < 16; ++p) cpuMap.readHandler[p] = catalogue.reads[r.u8()];
    for (int p = 0; p < 16; ++p) cpuMap.writeHandler[p] = catalogue.writes[r.u8()];
    r.bytes(&eepromPort, sizeof eepromPort);
    int32_t barcode = r.i32();
    if (barcode < 0 || barcode > kBarcodeCapacity) barcode = 0;
    r.bytes(BarcodeSignal, static_cast<size_t>(barcode));
    BarcodeLength = barcode;
    if (hooks.loadExtras) hooks.loadExtras(r);
}

size_t memorySectionBytes(uint8_t flags) {
    size_t n = 1;
    if (flags & kUpperCpuMemory) n += upperCpuBytes();
    if (flags & kChrRomImage) n += mem.chrSize;
    return n;
}

uint8_t memoryFlags() {
    return static_cast<uint8_t>((upperCpuBytes() ? kUpperCpuMemory : 0) | (chrRomWritable() ? kChrRomImage : 0));
}

void writeMemorySection(StateWriter& w, uint8_t flags) {
    w.u8(flags);
    if (flags & kUpperCpuMemory) w.bytes(mem.cpu + 0x8000, upperCpuBytes());
    if (flags & kChrRomImage) w.bytes(mem.chrRom, mem.chrSize);
}

void readMemorySection(StateReader& r) {
    const uint8_t flags = r.u8();
    if (flags & kUpperCpuMemory) r.bytes(mem.cpu + 0x8000, upperCpuBytes());
    if (flags & kChrRomImage) r.bytes(mem.chrRom, mem.chrSize);
}

// Writes one section behind its length word.
template <typename Fill>
void section(std::vector<uint8_t>& out, Fill fill) {
    const size_t at = out.size();
    out.resize(at + kSectionLengthSize);
    StateWriter w(out);
    fill(w);
    putU32(out.data() + at, static_cast<uint32_t>(out.size() - at - kSectionLengthSize));
}

// The sections of a block already checked with machineExtrasValid.
struct Sections {
    const uint8_t* data[kSectionCount];
    size_t size[kSectionCount];
};

bool splitSections(const uint8_t* p, size_t left, Sections& s) {
    for (int i = 0; i < kSectionCount; ++i) {
        if (left < kSectionLengthSize) return false;
        const size_t n = readU32(p);
        p += kSectionLengthSize;
        left -= kSectionLengthSize;
        if (n > left) return false;
        s.data[i] = p;
        s.size[i] = n;
        p += n;
        left -= n;
    }
    return left == 0;
}

enum SectionIndex { kSound, kMachine, kBoard, kMemory };

}  // namespace

void recordHandlerCatalogue() {
    catalogue = HandlerCatalogue{};
    for (ReadHandler h : {readInternalRam, readThroughWindow, readIo, ppuReadRegister})
        catalogueAdd(catalogue.reads, catalogue.readCount, h);
    for (WriteHandler h : {writeInternalRam, writePlain, writeIo, ppuWriteRegister, writeNothing})
        catalogueAdd(catalogue.writes, catalogue.writeCount, h);
    for (int p = 0; p < 16; ++p) {
        catalogueAdd(catalogue.reads, catalogue.readCount, cpuMap.readHandler[p]);
        catalogueAdd(catalogue.writes, catalogue.writeCount, cpuMap.writeHandler[p]);
    }
}

size_t machineExtrasGrowthLimit() {
    if (!machineLoaded()) return 0;
    size_t room = soundStateSizeLimit() - soundStateSize();
    room += static_cast<size_t>(kBarcodeCapacity - barcodeBytes());
    if (rom.kind == kImageCartridge && mem.chrRom && !chrRomWritable()) room += mem.chrSize;
    return room;
}

void writeMachineExtras(std::vector<uint8_t>& out) {
    if (!machineLoaded()) return;
    const uint8_t flags = memoryFlags();
    out.reserve(out.size() + kHeaderSize + kSectionCount * kSectionLengthSize + soundStateSize() +
                kMachineSectionBytes + kPpuExtrasRoom + kMarginBytes + kBoardSectionFixedBytes +
                static_cast<size_t>(barcodeBytes()) + memorySectionBytes(flags) + kSlack);
    const size_t start = out.size();
    StateWriter w(out);
    w.bytes(kMachineExtrasMagic, sizeof kMachineExtrasMagic);
    w.i32(static_cast<int32_t>(kMachineExtrasVersion));
    writeIdentity(w);
    const size_t countAt = out.size();
    w.i32(0);
    section(out, soundWriteState);
    section(out, writeMachineSection);
    section(out, writeBoardSection);
    section(out, [flags](StateWriter& s) { writeMemorySection(s, flags); });
    putU32(out.data() + countAt, static_cast<uint32_t>(out.size() - start - kHeaderSize));
}

bool machineExtrasValid(const uint8_t* data, size_t size) {
    if (!data || size < kHeaderSize || !machineLoaded()) return false;
    if (std::memcmp(data, kMachineExtrasMagic, sizeof kMachineExtrasMagic) != 0) return false;
    if (readU32(data + 4) != kMachineExtrasVersion || !identityMatches(data + 8)) return false;
    if (readU32(data + 28) != size - kHeaderSize) return false;
    Sections s;
    if (!splitSections(data + kHeaderSize, size - kHeaderSize, s)) return false;
    // The memory section must hold exactly the blocks its flags name, for this machine.
    if (s.size[kMemory] < 1) return false;
    const uint8_t flags = s.data[kMemory][0];
    if ((flags & ~(kUpperCpuMemory | kChrRomImage)) != 0) return false;
    if (((flags & kUpperCpuMemory) != 0) != (upperCpuBytes() != 0)) return false;
    if ((flags & kChrRomImage) && !mem.chrRom) return false;
    if (s.size[kMemory] != memorySectionBytes(flags) || s.size[kMachine] < kMachineSectionBytes ||
        s.size[kBoard] < kBoardSectionFixedBytes)
        return false;
    // Every page's handler must be one of the board's.
    const uint8_t* handlers = s.data[kBoard] + sizeof regs + 4;
    for (int p = 0; p < 16; ++p)
        if (handlers[p] >= catalogue.readCount || handlers[16 + p] >= catalogue.writeCount) return false;
    return true;
}

void readMachineExtras(const uint8_t* data, size_t size) {
    if (!machineExtrasValid(data, size)) return;
    Sections s;
    splitSections(data + kHeaderSize, size - kHeaderSize, s);
    StateReader sound(s.data[kSound], s.size[kSound]);
    soundReadState(sound);
    StateReader machine(s.data[kMachine], s.size[kMachine]);
    readMachineSection(machine);
    StateReader board(s.data[kBoard], s.size[kBoard]);
    readBoardSection(board);
    StateReader memory(s.data[kMemory], s.size[kMemory]);
    readMemorySection(memory);
}

}  // namespace kaplor
