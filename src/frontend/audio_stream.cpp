#include "frontend/audio_stream.h"

#include <algorithm>
#include <cstring>

namespace frontend {

namespace {
constexpr size_t CHANNELS = 2;
constexpr size_t RENDER_CHUNK_FRAMES = 1024;
}  // namespace

AudioStream::AudioStream(host::Music& music, size_t capacity, uint64_t tolerance)
    : music_(music),
      tolerance_(tolerance),
      ring_(CHANNELS * capacity),
      scratch_(CHANNELS * RENDER_CHUNK_FRAMES) {}

uint64_t AudioStream::produced() const {
    std::lock_guard lock(mutex_);
    return produced_;
}

// Rendering happens outside the lock so that the device never waits for the player.
void AudioStream::produceUntil(uint64_t end) {
    const size_t capacity = ring_.size() / CHANNELS;
    uint64_t from = produced();
    while (from < end) {
        const size_t count =
            static_cast<size_t>(std::min<uint64_t>(RENDER_CHUNK_FRAMES, end - from));
        music_.render(scratch_.data(), count);
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < count; ++i) {
            const size_t slot = static_cast<size_t>((from + i) % capacity);
            std::memcpy(&ring_[CHANNELS * slot], &scratch_[CHANNELS * i],
                        CHANNELS * sizeof(int16_t));
        }
        from += count;
        produced_ = from;
    }
}

void AudioStream::play(int16_t* out, size_t frames, uint64_t expected) {
    std::lock_guard lock(mutex_);
    const uint64_t drift = next_ > expected ? next_ - expected : expected - next_;
    ++stats_.buffers;
    if (started_) stats_.maxDrift = std::max(stats_.maxDrift, drift);
    if (!started_ || drift > tolerance_) {
        if (started_) ++stats_.resyncs;
        next_ = expected;
        started_ = true;
    }
    const size_t capacity = ring_.size() / CHANNELS;
    const uint64_t oldest = produced_ > capacity ? produced_ - capacity : 0;
    for (size_t i = 0; i < frames; ++i) {
        const uint64_t frame = next_ + i;
        int16_t* target = out + CHANNELS * i;
        if (frame >= oldest && frame < produced_) {
            std::memcpy(target, &ring_[CHANNELS * (frame % capacity)], CHANNELS * sizeof(int16_t));
        } else {
            std::fill(target, target + CHANNELS, int16_t{0});
            ++stats_.silentFrames;
        }
    }
    next_ += frames;
}

AudioStreamStats AudioStream::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

}  // namespace frontend
