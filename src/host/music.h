// SPDX-License-Identifier: MIT
// The host's music: where it is at a moment of emulated time, and what it sounds like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace host {

struct MusicPosition {
    uint16_t order = 0;  // pattern order number, published as syncOrder
    uint16_t row = 0;    // row within the pattern, published as syncRow
};

class Music {
  public:
    virtual ~Music() = default;
    // The position being heard `ns` nanoseconds after the music started. Positions come from a
    // timeline fixed before playing, never from a player's read cursor.
    virtual MusicPosition positionAt(uint64_t ns) const = 0;
    // The host handler's rate in Hz (the tracker's tick rate at the start).
    virtual double tickHz() const = 0;
    // Audio: the next `frames` interleaved stereo frames at sampleRate(), continuing from the last
    // call; silence where there is no sound.
    virtual uint32_t sampleRate() const { return 48000; }
    virtual void render(int16_t* interleavedStereo, size_t frames) = 0;
    // Audio after a seek: the next render() starts `frame` frames after the music started.
    virtual void renderFrom(uint64_t frame) = 0;
    // Audio from now on plays `factor` times as fast at the same pitch (frames rendered hold
    // `factor` times as much of the music); false, and the music as before, when it cannot.
    // Positions never change: they are the music's own time.
    virtual bool setTempo(double factor) { return factor == 1; }
};

}  // namespace host
