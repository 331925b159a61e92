/*
 * Turns the music position and the emulated time into one terminal line that is overwritten in
 * place. update() limits how often it prints, while finish() prints regardless and adds the
 * newline; both go through print(), which works out the speed as an average since the start.
 */
#include "frontend/headless_progress.h"

#include <algorithm>

#include "frontend/music_position.h"

namespace frontend {

namespace {

constexpr int ROWS_PER_ORDER = 64;

// Negative when `to` lies before `from`. From order 1 row 10 to order 3 row 2: 2 * 64 - 8 = 120
// rows.
int rowsBetween(const host::MusicPosition& from, const host::MusicPosition& to) {
    return (int{to.order} - int{from.order}) * ROWS_PER_ORDER + (int{to.row} - int{from.row});
}

}  // namespace

ProgressLine::ProgressLine(FILE* out, host::MusicPosition first, host::MusicPosition last)
    : out_(out),
      first_(first),
      last_(last),
      wallStart_(std::chrono::steady_clock::now()),
      lastPrint_(wallStart_) {}

int ProgressLine::percentOf(const host::MusicPosition& position) const {
    const int total = rowsBetween(first_, last_);
    // A run of a single row has a total of 0, which must not reach the division.
    if (total <= 0) return 100;
    // Multiplied before dividing, as integers: 64 rows into 127 gives 6400 / 127 = 50. Positions
    // outside the run are clamped.
    return std::clamp(rowsBetween(first_, position) * 100 / total, 0, 100);
}

std::string ProgressLine::text(const host::MusicPosition& position, int percent, uint64_t frames,
                               double speed) {
    char line[128];
    // The position in a column of its own, so that the line keeps its shape as it is rewritten.
    std::snprintf(line, sizeof line, "%-5s  %3d%%  %llu frames  %.0fx real time",
                  positionText(position).c_str(), percent, static_cast<unsigned long long>(frames),
                  speed);
    return line;
}

void ProgressLine::update(const host::MusicPosition& position, uint64_t emulatedNs,
                          uint64_t frames) {
    if (!started_) {
        // The first call sets the zero point, so emulated time before it does not count towards
        // the speed.
        emulatedStart_ = emulatedNs;
        started_ = true;
    }
    if (std::chrono::steady_clock::now() - lastPrint_ < UPDATE_INTERVAL) return;
    print(position, emulatedNs, frames);
}

void ProgressLine::finish(const host::MusicPosition& position, uint64_t emulatedNs,
                          uint64_t frames) {
    print(position, emulatedNs, frames);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void ProgressLine::print(const host::MusicPosition& position, uint64_t emulatedNs,
                         uint64_t frames) {
    lastPrint_ = std::chrono::steady_clock::now();
    const double wall = std::chrono::duration<double>(lastPrint_ - wallStart_).count();
    // The subtraction is unsigned, so emulatedNs must not fall below the first value given to
    // update(). 60 emulated seconds in half a second of wall time show as 120x.
    const double emulated = (emulatedNs - emulatedStart_) / 1e9;
    const double speed = wall > 0 ? emulated / wall : 0;
    // Carriage return and erase-to-end keep the line in place on the terminal.
    std::fprintf(out_, "\r%s\x1b[K", text(position, percentOf(position), frames, speed).c_str());
    std::fflush(out_);
}

}  // namespace frontend
