// SPDX-License-Identifier: MIT
// The silent music: a tracker's clock with no sound, counting orders and rows from a start order.
#pragma once

#include "host/music.h"

namespace host {

constexpr uint16_t DEFAULT_START_ORDER = 22;
constexpr uint32_t TRACKER_BPM = 125;      // beats a minute; the tick rate is BPM * 2 / 5 Hz
constexpr uint32_t TICKS_PER_ROW = 6;      // tracker "speed"
constexpr uint32_t ROWS_PER_PATTERN = 64;  // rows of one order

class CountingMusic : public Music {
  public:
    explicit CountingMusic(uint16_t startOrder = DEFAULT_START_ORDER) : startOrder_(startOrder) {}

    // Counts on past the last order of any real song: the part only needs the numbers to rise.
    MusicPosition positionAt(uint64_t ns) const override;
    double tickHz() const override;
    void render(int16_t* interleavedStereo, size_t frames) override;
    void renderFrom(uint64_t) override {}  // silence is the same everywhere

  private:
    uint16_t startOrder_;  // order at ns = 0, row 0
};

}  // namespace host
