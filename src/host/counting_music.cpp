/*
 * Works the position out from elapsed time alone, with no running count, so calls may come in any
 * order.
 */
#include "host/counting_music.h"

#include <algorithm>

namespace host {

namespace {

constexpr uint64_t NS_PER_SECOND = 1'000'000'000;
// A tracker's tick is 2.5 / BPM seconds: ticks = ns * BPM * 2 / (5 * NS_PER_SECOND).
constexpr uint64_t TICK_NUMERATOR = TRACKER_BPM * 2;
constexpr uint64_t TICK_DENOMINATOR = 5 * NS_PER_SECOND;

}  // namespace

MusicPosition CountingMusic::positionAt(uint64_t ns) const {
    // Multiplying before dividing keeps the fraction until the end: 120 ms gives 6 ticks, which is
    // one row.
    const uint64_t ticks = ns * TICK_NUMERATOR / TICK_DENOMINATOR;
    const uint64_t rows = ticks / TICKS_PER_ROW;
    MusicPosition position;
    position.order = static_cast<uint16_t>(startOrder_ + rows / ROWS_PER_PATTERN);
    position.row = static_cast<uint16_t>(rows % ROWS_PER_PATTERN);
    return position;
}

double CountingMusic::tickHz() const {
    return TRACKER_BPM * 2 / 5.0;
}

void CountingMusic::render(int16_t* interleavedStereo, size_t frames) {
    // A frame is two samples, left and right.
    std::fill(interleavedStereo, interleavedStereo + 2 * frames, int16_t{0});
}

}  // namespace host
