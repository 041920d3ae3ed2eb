// Sound: output settings, the sound lock, chunk rendering, the output stream and the sound feed.
//
// Threads: register writes (apuWrite, the expansion chips) arrive from the emulation thread while
// chunks are rendered on the pacing timer's thread (games) or the NSF player's thread. Each register
// write and each rendered chunk holds the sound lock, so each sees a consistent sound state.
//
// How a game uses it (the runner, runner/runner.h, does this for every front end):
//   soundSetEngine(engineMode, effect);                      // "Nes Sound Engine Mode"/"Effect"
//   soundSetOutput(enabled, rate, chunkSamplesFor(rate, bufferSize));
//   soundReset(); soundStreamStart();   // then the pacing timer fills the stream every 5 ms
//   soundStreamPlay(false / true)       // around dialogs and screen switches
//   soundStreamStop();
//
// Headless runs (kaplor-cli run --wav): soundSetEngine, soundSetOutput, soundReset once, then
// soundRenderFrameChunk once per emulated frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/state_stream.h"

namespace kaplor {

// Output settings, set before sound starts and fixed while it runs.
extern int32_t soundEnabled;     // "Nes Sound Enable"
extern int32_t soundRate;        // output samples per second: 22050 or 44100
extern int32_t samplesPerChunk;  // samples per rendered chunk (one video frame's worth)
extern int32_t soundEngine;      // 0 = engine 1 (integrating), 1 = engine 2 (fast)
extern int32_t soundEffect;      // tone filter: 0 soft, 1 standard, 2 sharp

constexpr int32_t kMaxChunkSamples = 2048;

// Samples per chunk for a rate and a buffer-size step 0..10: 735 + 73 x step at 44100 Hz,
// 368 + 36 x step at 22050 Hz.
int32_t chunkSamplesFor(int32_t rate, int32_t bufferSize);
// Switches sound on or off with its rate and chunk length. Off always means 44100 Hz and 735
// samples. Rates other than 22050 count as 44100; the chunk length is kept within 1..2048.
void soundSetOutput(int32_t enabled, int32_t rate, int32_t chunkSamples);
void soundSetEngine(int32_t engine, int32_t effect);

// The lock around every register write and every rendered chunk.
std::mutex& soundMutex();

// Starts the sound state of a game or NSF tune: APU registers and channels, voices, filters, the
// expansion chips, the chunk buffer, and for mapper 86 the voice samples (sound/expansion.h).
void soundReset();

// The whole sound state, for in-memory machine snapshots (core/machine_snapshot.h): APU registers
// and channels, the captured $4011 stream, the decoded delta samples the voices play, the voices,
// the noise generator, both filter histories, the VRC6 and Namco 106 chips and the sample player.
// Voice waveforms are kept as addresses, so a block is only good in the process that wrote it.
// The output settings (rate, chunk length, engine, effect) are not part of it. Both take the
// sound lock; the reader keeps the stream and decoded-sample counts inside their arrays.
void soundWriteState(StateWriter& out);
void soundReadState(StateReader& in);
// The byte count soundWriteState would write now (takes the sound lock).
size_t soundStateSize();
// The most soundWriteState can ever write: every byte of the register stream and of both decoded
// sample buffers in use.
size_t soundStateSizeLimit();

// Renders samplesPerChunk samples of 16-bit mono PCM into buffer (takes the sound lock).
void renderChunk(int16_t* buffer);
// The same chunk rendered the plain way, every voice stepped at every sample: the reference that
// renderChunk's faster voice renderer must match exactly.
void renderChunkPlain(int16_t* buffer);
// Renders one chunk and appends it to `out`: one call per emulated frame gives the sound of a
// headless run.
void soundRenderFrameChunk(std::vector<int16_t>& out);

// The output stream: a looping buffer of four chunks played by the audio device (sound_stream.h).
// Start returns false when no device opens; the game then runs silently.
bool soundStreamStart();
// Keeps at least three chunks queued ahead of the play position: when fewer are, renders enough
// chunks to fill the buffer (up to four after a stall) and writes them one after another at the
// write cursor. `beforeEachChunk` (the NSF player's play routine) is called before each chunk.
void soundStreamFill(void (*beforeEachChunk)() = nullptr);
// Zeroes the whole buffer (an NSF tune change).
void soundStreamSilence();
// Stops or restarts the playback of the buffer; the play position stays where it is.
void soundStreamPlay(bool playing);
void soundStreamStop();
bool soundStreamRunning();

}  // namespace kaplor
