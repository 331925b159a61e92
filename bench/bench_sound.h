// SPDX-License-Identifier: MIT
// The sound as the window plays it, for the benchmarks of play on the real clock: the window's
// stream and clock, drained by a device of our own that takes DEVICE_BUFFER_FRAMES at exactly
// the sample rate on a thread, as a sound card would.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "frontend/audio_stream.h"
#include "host/music.h"

namespace bench_support {

constexpr uint32_t DEVICE_BUFFER_FRAMES = 512;
constexpr double LEAD_SECONDS = 0.1;  // how far ahead of the emulated time the music is made
constexpr double RING_SECONDS = 2.0;
constexpr double TOLERANCE_SECONDS = 0.032;
constexpr double NUDGE_SECONDS = 0.001;

class DeviceAtSampleRate {
  public:
    using Clock = std::chrono::steady_clock;

    explicit DeviceAtSampleRate(host::Music& music)
        : sampleRate(music.sampleRate()),
          stream(music, frames(RING_SECONDS), frames(TOLERANCE_SECONDS), frames(NUDGE_SECONDS)),
          clock(sampleRate),
          device_([this] { play(); }) {}
    ~DeviceAtSampleRate() { stop(); }
    DeviceAtSampleRate(const DeviceAtSampleRate&) = delete;
    DeviceAtSampleRate& operator=(const DeviceAtSampleRate&) = delete;

    uint64_t frames(double seconds) const { return static_cast<uint64_t>(seconds * sampleRate); }

    // Ends the device's thread; the stream's figures stay.
    void stop() {
        playing_ = false;
        if (device_.joinable()) device_.join();
    }

    const uint32_t sampleRate;
    frontend::AudioStream stream;
    frontend::AudioClock clock;

  private:
    void play() {
        std::vector<int16_t> buffer(2 * DEVICE_BUFFER_FRAMES);
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double{DEVICE_BUFFER_FRAMES} / sampleRate));
        Clock::time_point next = Clock::now();
        while (playing_) {
            next += period;
            std::this_thread::sleep_until(next);
            if (const auto due = clock.frameAt(Clock::now(), DEVICE_BUFFER_FRAMES)) {
                stream.play(buffer.data(), DEVICE_BUFFER_FRAMES, *due);
            }
        }
    }

    std::atomic<bool> playing_{true};
    std::thread device_;  // last: it starts once the rest is made
};

}  // namespace bench_support
