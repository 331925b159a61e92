// SPDX-License-Identifier: MIT
// The window's frame cache: the run played again on the virtual clock on a thread of its own (at a
// lower priority, so that the picture and the sound never wait for it), filling a FrameCache that
// the window's thread reads for scrubbing and stepping back. When the player's key presses change,
// the frames after the first changed press are dropped at once and the run goes again from
// power-on with the new presses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "player/cache_run.h"

namespace frontend {

class CacheThread {
  public:
    using Clock = std::chrono::steady_clock;

    // Will run the part as `shown` plays it; nothing starts before start().
    explicit CacheThread(const player::PlayerConfig& shown,
                         size_t budgetBytes = player::FRAME_CACHE_BUDGET);
    ~CacheThread();  // stops the run and waits for it
    CacheThread(const CacheThread&) = delete;
    CacheThread& operator=(const CacheThread&) = delete;

    // Starts the run with the seed the player shown powered on with (once); with `fill` false
    // only the music's estimate of the timeline is made, and no frame is cached.
    void start(uint32_t seed, bool fill = true);
    // The player's presses changed (any thread).
    void keysChanged(const std::vector<player::KeyPress>& keys);

    // The readers below are for one thread (the window's), and never wait for the cache's: while
    // it holds the cache for a moment they find nothing (or the timeline they found before), and
    // the window asks again at its next refresh.

    // The cached frame, if it is held and still the player's.
    enum class Read { Found, Missing, Busy };
    Read frame(uint64_t frame, platform::ScanFrame& out, player::FrameInfo& info);
    // The first cached frame at or after `ns`, within what is the player's.
    std::optional<uint64_t> frameAtTime(uint64_t ns);
    // What the bar shows: the run as followed so far, filled out by the music's estimate.
    player::Timeline timeline();
    // How far the cache reaches, emulated ns; none while it is empty.
    std::optional<uint64_t> reachNs();
    // What is known of the first cached frame at or after `ns`.
    std::optional<player::FrameInfo> infoAtTime(uint64_t ns);
    // The run's last frame, once the run has been followed to its end with the player's presses.
    std::optional<uint64_t> lastFrame();

    struct Figures {
        size_t frames = 0;
        size_t bytes = 0;
        bool complete = false;
        double buildSeconds = 0;  // from start() to the run's end, once complete
    };
    Figures figures();

  private:
    void run();
    bool valid(uint64_t frame) const;  // under mutex_

    player::PlayerConfig shown_;
    player::Timeline lastTimeline_;  // the readers' thread only: what timeline() found last
    mutable std::mutex mutex_;       // guards everything below
    std::condition_variable changed_;
    player::FrameCache cache_;
    player::Timeline estimate_;
    std::vector<player::KeyPress> keys_;  // the player's
    std::optional<uint64_t> validUpTo_;   // frames after it are from other presses
    bool keysNew_ = false;                // keys_ changed since the run took them
    bool stopping_ = false;
    bool fill_ = true;
    std::optional<uint32_t> seed_;
    Clock::time_point started_;
    double buildSeconds_ = 0;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace frontend
