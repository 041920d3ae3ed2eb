// Machine extras: everything that decides the running machine's future and that a save state
// (persist/save_state.h) leaves out, as one in-memory block. A save state followed by this block
// is the whole machine, so rewind and run-ahead can put it back exactly: restoring both and
// running on gives the same frames and the same sound samples as never having left.
//
// The block holds:
//   - the sound state: APU registers and channels, the $4011 stream, the decoded delta samples in
//     use, the voices, the noise generator, the filter histories, the VRC6 and Namco 106 chips and
//     the sample player (sound/sound.h);
//   - the scheduler's loop values (lineCarry, renderThisFrame, the delayed NMI), the bus flags
//     (cpuStopRequest, frameIrqEnabled, padReadIndex, cycleCounter) and padButtons;
//   - the status byte $4015 as it was (a state load writes $0F to $4015);
//   - the palette colours (the entries a program has not written since the reset are 0, which a
//     rebuild from palette RAM would not give) with the colour table they were made with;
//   - the PPU's first-$2000-write flag and repeated-address detector;
//   - the frame buffer's margin columns 0-7 and 264-271, which the background's fine scroll and
//     sprites near the right edge write and no line clears (the picture columns are redrawn by
//     every drawn line);
//   - the shared board registers (regs), ppuReadOverride, the CPU page handlers (a board may swap
//     them while running), the Bandai EEPROM port and pending barcode, and the board's own extras
//     (MapperHooks::saveExtras);
//   - the CPU memory above $8000 of 64 KB machines, and the whole CHR ROM when pattern writes can
//     land in it (a cartridge with writable pattern memory and CHR ROM).
// It does not hold the output settings of sound and picture, nor framesRun. Take and put back
// snapshots between passes of the loop (core/scheduler.h), after enterInterrupt: the request bits
// runLineSlice returns in the middle of a pass are the caller's, not the machine's.
//
// Voice waveforms and handlers are kept as addresses: a block is only good in the process that
// wrote it, for the image that was loaded then. It starts with a version and the image's
// identity (mapper, CRC, block sizes), so a block of another image is refused.
//
//   std::vector<uint8_t> bytes = saveStateToBytes();
//   const size_t stateSize = bytes.size();
//   writeMachineExtras(bytes);
//   ...
//   if (machineExtrasValid(extras, n) && loadStateFromBytes(state, stateSize)) readMachineExtras(extras, n);
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kaplor {

constexpr char kMachineExtrasMagic[4] = {'K', 'X', 'T', 'R'};
constexpr uint32_t kMachineExtrasVersion = 2;

// Appends the extras of the running machine to `out` (nothing when no image is loaded). Takes
// the sound lock while it copies the sound state.
void writeMachineExtras(std::vector<uint8_t>& out);

// Whether `data` is a whole extras block of this version for the image loaded now: its magic,
// version and identity match, and its sections fill it exactly. A short, long or foreign block
// is refused.
bool machineExtrasValid(const uint8_t* data, size_t size);
// How many bytes the extras of the loaded game may grow beyond what writeMachineExtras writes
// now: the sound's register stream and decoded samples, a barcode signal, CHR ROM that becomes
// writable. A caller that needs a size fixed for the whole game (libretro front ends) adds it.
size_t machineExtrasGrowthLimit();

// The handlers the loaded board may put on a CPU page: the default ones and those in the map
// right after the board's reset, in a fixed order. Snapshots store a page's handler as its place
// in this list, so a snapshot means the same in another process or another copy of the program
// (where code sits at other addresses), and one naming no such handler is refused. The board
// reset (resetMapper) records it.
void recordHandlerCatalogue();

// Puts the machine extras back; call it after loadStateFromBytes of the state written with
// them, whose sound, scheduler and board values it overrides. Does nothing with a block that
// machineExtrasValid refuses.
void readMachineExtras(const uint8_t* data, size_t size);

}  // namespace kaplor
