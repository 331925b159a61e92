// SPDX-License-Identifier: MIT
// The progress line of a headless run on a terminal: position, share of the run, frames and
// speed, rewritten in place a few times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/music.h"

namespace frontend {

class ProgressLine {
  public:
    // The run goes from `first` to `last` (both included); the line goes to `out`.
    ProgressLine(FILE* out, host::MusicPosition first, host::MusicPosition last);

    // At a refresh; prints at most every UPDATE_INTERVAL of wall time.
    void update(const host::MusicPosition& position, uint64_t emulatedNs, uint64_t frames);
    // Prints the final state and ends the line.
    void finish(const host::MusicPosition& position, uint64_t emulatedNs, uint64_t frames);

    // "26:32  48%  3012 frames  127x real time"
    static std::string text(const host::MusicPosition& position, int percent, uint64_t frames,
                            double speed);
    int percentOf(const host::MusicPosition& position) const;

    static constexpr std::chrono::milliseconds UPDATE_INTERVAL{100};

  private:
    void print(const host::MusicPosition& position, uint64_t emulatedNs, uint64_t frames);

    FILE* out_;
    host::MusicPosition first_;
    host::MusicPosition last_;
    std::chrono::steady_clock::time_point wallStart_;
    std::chrono::steady_clock::time_point lastPrint_;
    uint64_t emulatedStart_ = 0;
    bool started_ = false;  // emulatedStart_ taken
};

}  // namespace frontend
