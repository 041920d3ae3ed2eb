// The output stream: four chunks in a looping buffer, refilled from the pacing timer (games) or the
// NSF player's thread so that at least three chunks stay queued ahead of the play position.
#include <algorithm>
#include <cstring>

#include "sound/sound.h"
#include "sound/sound_stream.h"

namespace kaplor {

void LoopingBuffer::reset(size_t sampleCount) {
    std::lock_guard<std::mutex> g(lock);
    samples.assign(sampleCount, 0);
    playByte = 0;
    playing = false;
}

void LoopingBuffer::write(uint32_t byteOffset, const int16_t* src, size_t count) {
    std::lock_guard<std::mutex> g(lock);
    const size_t size = samples.size();
    if (size == 0) return;
    size_t at = (byteOffset / 2) % size;
    while (count > 0) {
        const size_t piece = std::min(count, size - at);
        std::memcpy(samples.data() + at, src, piece * 2);
        src += piece;
        count -= piece;
        at = 0;
    }
}

void LoopingBuffer::clear() {
    std::lock_guard<std::mutex> g(lock);
    std::fill(samples.begin(), samples.end(), 0);
}

void LoopingBuffer::play(uint8_t* out, size_t bytes) {
    std::lock_guard<std::mutex> g(lock);
    const uint32_t size = sizeBytes();
    if (!playing || size == 0) {
        std::memset(out, 0, bytes);
        return;
    }
    uint32_t at = playByte % size;
    const auto* src = reinterpret_cast<const uint8_t*>(samples.data());
    while (bytes > 0) {
        const size_t piece = std::min<size_t>(bytes, size - at);
        std::memcpy(out, src + at, piece);
        out += piece;
        bytes -= piece;
        at = static_cast<uint32_t>((at + piece) % size);
    }
    playByte = at;
}

static const AudioDevice* audioDevice = nullptr;
static LoopingBuffer ring;
static uint32_t writeCursor = 0;  // bytes
static bool streamRunning = false;
static int32_t streamChunk = 0;  // samples per chunk while the stream runs
static std::vector<int16_t> staging;  // four chunks
static std::mutex streamMutex;        // one fill, start, silence or stop at a time

void setAudioDevice(const AudioDevice* device) {
    std::lock_guard<std::mutex> g(streamMutex);
    audioDevice = device;
}

LoopingBuffer& soundStreamBuffer() { return ring; }

uint32_t soundStreamWriteCursor() {
    std::lock_guard<std::mutex> g(streamMutex);
    return writeCursor;
}

bool soundStreamRunning() {
    std::lock_guard<std::mutex> g(streamMutex);
    return streamRunning;
}

bool soundStreamStart() {
    std::lock_guard<std::mutex> g(streamMutex);
    if (streamRunning) return true;
    const int32_t chunk = samplesPerChunk;
    streamChunk = chunk;
    ring.reset(static_cast<size_t>(chunk) * 4);
    staging.assign(static_cast<size_t>(chunk) * 4, 0);
    writeCursor = 0;
    if (!audioDevice || !audioDevice->open(ring, soundRate)) return false;
    ring.playing = true;
    streamRunning = true;
    return true;
}

void soundStreamFill(void (*beforeEachChunk)()) {
    std::lock_guard<std::mutex> g(streamMutex);
    // The chunk length is fixed while the stream runs; a changed setting waits for the next start.
    if (!streamRunning || samplesPerChunk != streamChunk) return;
    const uint32_t chunk = static_cast<uint32_t>(streamChunk);
    const uint32_t chunkBytes = 2 * chunk;
    const uint32_t size = ring.sizeBytes();
    int64_t queued = static_cast<int64_t>(writeCursor) - ring.playByte.load();
    if (queued < 0) queued += size;
    if (queued >= 6 * static_cast<int64_t>(chunk)) return;  // three chunks or more still queued
    const auto count = static_cast<uint32_t>((8 * static_cast<int64_t>(chunk) - queued) / chunkBytes);
    for (uint32_t c = 0; c < count; ++c) {
        if (beforeEachChunk) beforeEachChunk();
        renderChunk(staging.data() + c * chunk);
    }
    for (uint32_t c = 0; c < count; ++c) {
        ring.write(writeCursor, staging.data() + c * chunk, chunk);
        writeCursor = (writeCursor + chunkBytes) % size;
    }
}

void soundStreamSilence() {
    std::lock_guard<std::mutex> g(streamMutex);
    ring.clear();
}

void soundStreamPlay(bool playing) {
    std::lock_guard<std::mutex> g(streamMutex);
    if (streamRunning) ring.playing = playing;
}

void soundStreamStop() {
    std::lock_guard<std::mutex> g(streamMutex);
    if (!streamRunning) return;
    ring.playing = false;
    if (audioDevice) audioDevice->close();
    streamRunning = false;
}

}  // namespace kaplor
