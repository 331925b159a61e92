// SPDX-License-Identifier: MIT
// The window's sound: the music through SDL2's audio device, following the emulated clock.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "frontend/audio_stream.h"
#include "host/music.h"
#include "platform/machine.h"

namespace frontend {

// Emulated nanoseconds since the music started, as the host counts them.
using MusicClock = std::function<uint64_t(const platform::Machine&)>;

class AudioDevice {
  public:
    // Opens the default output; when there is none the run goes on silent and error() says why.
    AudioDevice(host::Music& music, MusicClock clock);
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // At every refresh: renders ahead of the emulated clock and tells the device where the music
    // is now. Only a clock that runs with the wall clock is followed; on the virtual clock the
    // device stays silent, as no one could listen at that pace.
    void follow(const platform::Machine& machine);
    // Play stops (a pause, a seek): the device falls silent.
    void hold();
    // Play goes on from the machine's moment, wherever the music was before (a seek, a pause),
    // at the machine's rate: the music at that tempo and its own pitch, or silent at a rate it
    // cannot play at.
    void restart(const platform::Machine& machine);
    // The output's level: 0 silent, 1 as rendered.
    void setGain(float gain) { gain_ = gain; }

    // How long after its moment a frame reaches the screen (the display's latency, as measured):
    // the sound is held back as much, so that it is heard with the picture it belongs to.
    void setPictureDelay(std::chrono::nanoseconds delay) { audioClock_.setPictureDelay(delay); }

    bool open() const { return device_ != 0; }
    const std::string& error() const { return error_; }
    uint32_t latencyFrames() const { return latencyFrames_; }
    AudioStreamStats stats() const { return stream_.stats(); }

  private:
    using Clock = std::chrono::steady_clock;
    static void SDLCALL fill(void* self, Uint8* stream, int bytes);
    uint64_t musicFrame(const platform::Machine& machine) const;
    // The frame of the sound played that holds music frame `frame`: the sound runs at the rate
    // from the last restart on, where both counts meet.
    uint64_t playedFrame(uint64_t frame) const;

    host::Music& music_;
    MusicClock clock_;
    AudioStream stream_;
    AudioClock audioClock_;
    uint64_t restartFrame_ = 0;  // the music frame of the last restart, where both counts meet
    double rate_ = 1;            // music frames per frame played since then
    bool silentAtRate_ = false;  // the music cannot play at the rate
    std::atomic<float> gain_{1};
    SDL_AudioDeviceID device_ = 0;
    uint32_t latencyFrames_ = 0;  // frames between a buffer's fill and its first frame heard
    std::string error_;
};

}  // namespace frontend
