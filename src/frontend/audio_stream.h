// SPDX-License-Identifier: MIT
// The sound between the emulated machine and an audio device. The machine's side renders the
// music ahead of emulated time into a ring of frames; the device's side asks for the frames that
// will be heard when its buffer plays, so what is heard follows the emulated clock (and so the
// published position) instead of the device's own count of frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "host/music.h"

// The music's side (render, renderFrom) is only ever called from the machine's side.

namespace frontend {

struct AudioStreamStats {
    uint64_t resyncs = 0;       // jumps of the device's frame to where it should be
    uint64_t nudges = 0;        // buffers that skipped or repeated a few frames to close an offset
    uint64_t silentFrames = 0;  // frames played as silence (not rendered yet, or dropped)
    uint64_t maxJitter = 0;     // frames between one buffer's frame and its expected one, at worst
    uint64_t maxOffset = 0;     // frames of the averaged offset once settled, at worst
    uint64_t buffers = 0;       // device buffers served
};

class AudioStream {
  public:
    // `capacity` frames of sound are kept; `tolerance` frames is how far the device's frame may
    // be from the expected one before it jumps (a jump is audible); an averaged offset of more
    // than `nudgeFrom` frames is closed gently.
    AudioStream(host::Music& music, size_t capacity, uint64_t tolerance, uint64_t nudgeFrom);

    // Machine side: renders the music on until frame `end` (exclusive) is available.
    void produceUntil(uint64_t end);
    uint64_t produced() const;
    // Machine side, after a seek: the music renders from `frame` on; the frames before it are
    // gone, and the device starts afresh wherever it is due.
    void restartAt(uint64_t frame);

    // Device side: `frames` interleaved stereo frames, continuing from the last call unless that
    // is more than the tolerance away from `expected`, the frame due at the buffer's start.
    void play(int16_t* out, size_t frames, uint64_t expected);

    AudioStreamStats stats() const;

  private:
    host::Music& music_;
    const uint64_t tolerance_;      // frames
    const uint64_t nudgeFrom_;      // frames
    std::vector<int16_t> ring_;     // interleaved stereo, frame f at (f % capacity)
    std::vector<int16_t> scratch_;  // the machine side's render buffer
    mutable std::mutex mutex_;      // guards everything below
    uint64_t produced_ = 0;         // frames [produced_ - capacity, produced_) are in the ring
    uint64_t validFrom_ = 0;        // and of these only those from here on (the last restart)
    uint64_t next_ = 0;             // the device's next frame
    bool started_ = false;          // the device has been given a frame to go from
    double offset_ = 0;             // running average of the expected frame less the device's
    uint64_t settled_ = 0;          // buffers since the last start or jump
    AudioStreamStats stats_;
};

// Which frame of the music is due at a moment of the wall clock: from the last frame the machine
// said was due when (between two refreshes the emulated clock runs with the wall clock), held
// back by the picture's delay so that a frame is heard when it is seen. The machine's side
// anchors it, the device's side asks it.
class AudioClock {
  public:
    using Clock = std::chrono::steady_clock;
    explicit AudioClock(uint32_t sampleRate) : sampleRate_(sampleRate) {}

    void anchor(uint64_t frame, Clock::time_point due);
    void release();  // play stopped: no frame is due
    void setPictureDelay(Clock::duration delay);

    // The frame due at `wall`, `ahead` frames on (the device's latency); none without an anchor.
    std::optional<uint64_t> frameAt(Clock::time_point wall, uint32_t ahead) const;

  private:
    const uint32_t sampleRate_;
    mutable std::mutex mutex_;  // guards everything below
    bool anchored_ = false;
    uint64_t frame_ = 0;
    Clock::time_point due_;
    Clock::duration pictureDelay_{};
};

}  // namespace frontend
