// SPDX-License-Identifier: MIT
// The host's music played from a tracker module (MOD, S3M, XM, IT) through libopenmpt. Positions
// come from a timeline of row start times measured once, before playing, with the same player
// and settings that make the sound; the player's own read cursor is never published. The same
// module played again from the same order in this process takes the timeline measured before.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/music.h"

namespace openmpt {
class module;
}

namespace host {

constexpr uint32_t MODULE_SAMPLE_RATE = 48000;  // Hz, for both the timeline and the sound
constexpr double TEMPO_SECONDS_PER_TICK = 2.5;  // a tick lasts 2.5 / tempo seconds
constexpr double MIN_TEMPO_FACTOR = 1.0 / 16;   // what libopenmpt's tempo factor allows
constexpr double MAX_TEMPO_FACTOR = 4;

// A module that cannot be read or played; what() is one line.
struct ModuleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One row as the player reaches it, in the order played.
struct TimelineRow {
    uint64_t frame = 0;  // frames at MODULE_SAMPLE_RATE after the start order's row 0
    MusicPosition position;
    uint64_t row() const { return position.row; }
};

struct ModuleSettings {
    uint16_t startOrder = 0;
    int stereoSeparationPercent = 100;  // libopenmpt's default
};

class ModuleMusic : public Music {
  public:
    // Throws ModuleError when libopenmpt cannot load `bytes` or the start order is not in the
    // module's order list (a module with a kept timeline has loaded before).
    ModuleMusic(const std::vector<uint8_t>& bytes, const ModuleSettings& settings);
    ~ModuleMusic() override;

    // The player stops at the end instead of wrapping round to order 0; from there the position
    // counts on, row by row at the last row's length, into the following orders.
    MusicPosition positionAt(uint64_t ns) const override;
    double tickHz() const override;  // the tempo at the start order
    uint32_t sampleRate() const override { return MODULE_SAMPLE_RATE; }
    void render(int16_t* interleavedStereo, size_t frames) override;
    // From the row playing at `frame`, played on to the frame; the notes still sounding from
    // earlier rows start at their sample position (libopenmpt's sample sync).
    void renderFrom(uint64_t frame) override;
    // libopenmpt's tempo factor: MIN_TEMPO_FACTOR..MAX_TEMPO_FACTOR.
    bool setTempo(double factor) override;

    // The whole timeline and where the player stops, once the measuring is done (they wait).
    const std::vector<TimelineRow>& timeline() const;
    uint64_t endFrame() const;
    int tempo() const;  // tempo (BPM) and ticks a row at the start order
    int speed() const;
    int orderCount() const { return orderCount_; }

  private:
    void measureTimeline(const std::vector<uint8_t>& bytes, const ModuleSettings& settings);
    void finishMeasuring(uint64_t frame);
    void waitUntil(const std::function<bool()>& ready) const;
    void readTempo(const openmpt::module& player);
    void openSoundPlayer();
    MusicPosition positionAfterTheEnd(uint64_t frame) const;

    // Renders the sound, continuing from call to call. With a kept timeline the module is known
    // to play, so the player opens at the first render (render is called from one thread), from
    // the bytes and settings kept for it.
    std::unique_ptr<openmpt::module> player_;
    double tempoFactor_ = 1;  // the player's tempo factor (setTempo)
    std::vector<uint8_t> bytes_;
    ModuleSettings settings_;
    int orderCount_ = 0;  // entries in the module's order list

    // Written by the measuring thread, read under mutex_ by everyone else.
    mutable std::mutex mutex_;
    mutable std::condition_variable measured_notify_;
    std::vector<TimelineRow> timeline_;  // ascending frames; the first is the start order
    uint64_t measuredFrames_ = 0;        // frames measured so far
    uint64_t endFrame_ = 0;              // where the player stopped, once measured_
    bool measured_ = false;              // the timeline is complete
    bool stopMeasuring_ = false;         // the music is being destroyed
    bool tempoKnown_ = false;            // tempo_ and speed_ hold the start row's
    bool startRowMeasured_ = false;      // (measuring thread only) the start row has ended
    int tempo_ = 0;                      // tempo (BPM) at the start order
    int speed_ = 0;                      // ticks a row at the start order
    std::thread measurer_;  // last: starts once everything above exists (none for a kept timeline)
};

// A timeline measured to the module's end, as a music keeps it for the module's next play.
struct MeasuredTimeline {
    std::vector<TimelineRow> rows;
    uint64_t endFrame = 0;
    int tempo = 0;
    int speed = 0;
    int orderCount = 0;  // entries in the module's order list
};

// The timelines kept in this process: a ModuleMusic of `bytes` from `startOrder` takes the kept
// one at once and measures nothing. keepTimeline replaces one kept for the same module and order.
void keepTimeline(const std::vector<uint8_t>& bytes, uint16_t startOrder,
                  MeasuredTimeline timeline);
// Forgets them all, so that the next music of any module measures its own (as the first run of a
// process does).
void forgetMeasuredTimelines();

// The largest module file that is read: far above any tracker module, and a bound on what a
// device or a mistaken file can make the program hold.
constexpr uint64_t MAX_MODULE_BYTES = uint64_t{64} << 20;

// Why a module file of `bytes` bytes is not read ("larger than the 64 MiB a module may have"), or
// "" when its size is fine.
std::string moduleSizeProblem(uint64_t bytes);

// Throws the one-line ModuleError a ModuleMusic of `bytes` with `settings` would throw, without
// measuring its timeline (only the module's loading and its start order are checked).
void checkModule(const std::vector<uint8_t>& bytes, const ModuleSettings& settings);

// The bytes of a regular file of at most MAX_MODULE_BYTES, or a ModuleError saying why not
// ("cannot read FILE: reason"). Never blocks on a FIFO or reads a device without end.
std::vector<uint8_t> readModuleFile(const std::filesystem::path& file);

// Loads `file` to be played from `startOrder`; a one-line ModuleError on any failure.
std::unique_ptr<ModuleMusic> loadModuleFile(const std::filesystem::path& file, uint16_t startOrder);

}  // namespace host
