// The output stream's looping buffer and the audio device that plays it.
//
// The buffer holds four chunks of 16-bit mono PCM. The sound feed writes chunks at its write
// cursor; the device reads the buffer round and round from the play position, which it reports
// back through `playByte`. While not playing the device outputs silence and the play position
// stays, so once three chunks are queued the feed renders nothing more.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kaplor {

struct LoopingBuffer {
    std::mutex lock;  // held while a chunk is copied in and while the device copies out
    std::vector<int16_t> samples;
    std::atomic<uint32_t> playByte{0};  // the byte the device reads next
    std::atomic<bool> playing{false};

    // A silent buffer of `sampleCount` samples, play position 0, not playing.
    void reset(size_t sampleCount);
    uint32_t sizeBytes() const { return static_cast<uint32_t>(samples.size() * 2); }
    // Copies `count` samples in at a byte offset, wrapping at the end of the buffer.
    void write(uint32_t byteOffset, const int16_t* src, size_t count);
    void clear();
    // The device side: fills `out` with the next `bytes` bytes from the play position and moves
    // it on, or with silence when not playing (or when the buffer is empty).
    void play(uint8_t* out, size_t bytes);
};

// An audio device plays a looping buffer at a rate. `open` starts the device calling
// LoopingBuffer::play from its own thread; it returns false when no device can be opened.
// `close` stops those calls before it returns.
struct AudioDevice {
    bool (*open)(LoopingBuffer& buffer, int32_t rate);
    void (*close)();
};
// The device soundStreamStart opens (nullptr: none, and sound stays silent). The SDL platform
// layer installs its own (platform/audio_sdl.h).
void setAudioDevice(const AudioDevice* device);

// The stream's buffer and write cursor, for tests and the device.
LoopingBuffer& soundStreamBuffer();
uint32_t soundStreamWriteCursor();

}  // namespace kaplor
