// SPDX-License-Identifier: MIT
// The run as a seek bar shows it: its music orders with the moment each begins, the part's main
// stages, and its length, in emulated time since power-on. Built from the frames of a run as they
// come (a frame cache's run) or, before that, estimated from the music alone. The arithmetic that
// turns a place on a bar into a moment is here too, so that every frontend's bar agrees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/music.h"
#include "shell/probe.h"

namespace player {

using host::MusicPosition;

// What the player knows of one displayed frame.
struct FrameInfo {
    uint64_t frame = 0;       // refreshes since power-on
    uint64_t emulatedNs = 0;  // emulated time of the frame
    MusicPosition position;   // as the host published it
    shell::PartProbe part;
};

struct TimelineOrder {
    uint16_t order = 0;
    uint64_t startNs = 0;     // the first frame at the order (estimated: the music's row 0)
    uint64_t firstFrame = 0;  // 0 while estimated
};

enum class Stage {
    MazeFadeIn,   // the generation loop begins: the maze scene fades in
    FirstFlight,  // the top window's first flight frame
    LoopEnd,      // the loop ends (Esc, or the last order) and the finale begins
};

struct TimelineMark {
    Stage stage = Stage::MazeFadeIn;
    uint64_t ns = 0;
    uint64_t frame = 0;
    bool byEsc = false;  // LoopEnd: Esc ended it before the last order
};

struct Timeline {
    std::vector<TimelineOrder> orders;  // in the order played
    std::vector<TimelineMark> marks;    // in time order
    uint64_t lengthNs = 0;              // the last frame's moment (estimated until complete)
    uint64_t lastFrame = 0;             // the last frame followed so far (0 for an estimate)
    bool complete = false;              // followed to the part's end: lastFrame is the run's last

    // The finale's span: from the loop's end to the end, when it is known.
    std::optional<uint64_t> finaleStartNs() const;
    // Where `ns` lies along the run, 0..1, and the moment at a place along it.
    double fractionAt(uint64_t ns) const;
    uint64_t timeAt(double fraction) const;
    // The order playing at `ns` (the last that began at or before it); none before the first.
    const TimelineOrder* orderAt(uint64_t ns) const;
};

// A run followed part of the way (`followed`, not complete), filled out by the estimate beyond
// its last frame: the orders still to come and the estimated length. A complete one as it is.
Timeline extended(const Timeline& followed, const Timeline& estimate);

// A stage's name as a bar labels it: "fade-in", "flight", "Esc" or "loop end".
std::string stageLabel(const TimelineMark& mark);

// "m:ss" of emulated time, rounded down to the second.
std::string clockText(uint64_t ns);

// Follows a run's frames in order; timeline() is what is known so far.
class TimelineBuilder {
  public:
    void add(const FrameInfo& frame);
    void finish();  // the run has ended after the last frame added
    const Timeline& timeline() const { return timeline_; }

  private:
    Timeline timeline_;
};

// The orders from the music's own timeline, from its first order to `lastOrder`, and a length up
// to the end of `lastOrder`'s pattern: what a bar can show before a run has been followed.
Timeline estimatedTimeline(const host::Music& music, uint16_t lastOrder);

}  // namespace player
