// SPDX-License-Identifier: MIT
// Where "now" comes from: costs on the virtual clock, costs paced against the wall clock on the
// real clock, the wall clock alone on the native clock.
//
// The real clock keeps the virtual clock's timeline exactly: it only ever waits. Emulated time
// runs ahead of the wall clock by at most a slice, then the thread sleeps until the absolute
// moment that emulated time is due. When the host falls behind (start-up, a slow frame, a page
// fault) the machine runs flat out until it has caught up; no emulated time is skipped, so a run
// shows the very frames of the virtual run with the same seed and the same key presses.
#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/machine_impl.h"

namespace platform {

namespace {

// How far emulated time may run ahead of the wall clock before the machine waits.
constexpr uint64_t REAL_AHEAD_SLICE_NS = 1'000'000;
// A lag longer than this is no hiccup (the process was stopped, say): instead of racing through
// it, the wall clock is anchored afresh and the run goes on from where it was.
constexpr uint64_t REAL_MAX_LAG_NS = 250'000'000;

// The followed clock's reading: the frontend's clock, or the steady clock.
int64_t followedNowNs(const Machine::Impl& m) {
    if (m.config.realClock) return static_cast<int64_t>(m.config.realClock->nowNs());
    return std::chrono::duration_cast<std::chrono::nanoseconds>(WallClock::now().time_since_epoch())
        .count();
}

// Emulated nanoseconds in `followed` nanoseconds of the followed clock at the clock's rate.
uint64_t emulatedNsIn(const Machine::Impl& m, int64_t followed) {
    if (followed <= 0) return 0;
    if (m.clock.rate == 1.0) return static_cast<uint64_t>(followed);
    return static_cast<uint64_t>(std::llround(static_cast<double>(followed) * m.clock.rate));
}

// Until the followed clock shows emulated time `ns` (or a little less, if the wait returns early).
void waitUntilDue(const Machine::Impl& m, uint64_t ns) {
    const int64_t deadline = m.clock.anchorNs + clockFollowedNs(m, ns);
    if (m.config.realClock) {
        m.config.realClock->waitUntil(static_cast<uint64_t>(std::max<int64_t>(deadline, 0)));
    } else {
        std::this_thread::sleep_until(WallClock::time_point(
            std::chrono::duration_cast<WallClock::duration>(std::chrono::nanoseconds(deadline))));
    }
}

}  // namespace

int64_t clockFollowedNs(const Machine::Impl& m, uint64_t ns) {
    if (m.clock.rate == 1.0) return static_cast<int64_t>(ns);
    return std::llround(static_cast<double>(ns) / m.clock.rate);
}

uint64_t clockWallNs(const Machine::Impl& m) {
    return emulatedNsIn(m, followedNowNs(m) - m.clock.anchorNs);
}

void clockAnchor(Machine::Impl& m) {
    m.clock.anchorNs = followedNowNs(m) - clockFollowedNs(m, m.clock.emulatedNs);
}

void clockPaceReal(Machine::Impl& m) {
    const uint64_t emulated = m.clock.emulatedNs;
    const uint64_t wall = clockWallNs(m);
    if (emulated > wall) {
        waitUntilDue(m, emulated);
        m.clock.nextLookNs = emulated + REAL_AHEAD_SLICE_NS;
        return;
    }
    if (wall - emulated > REAL_MAX_LAG_NS) {
        if (m.config.realClock && m.config.realClock->pullUpAfterLongLag) {
            m.clock.emulatedNs = wall;
        } else {
            m.clock.anchorNs += clockFollowedNs(m, wall - emulated);
        }
        m.clock.nextLookNs = m.clock.emulatedNs + REAL_AHEAD_SLICE_NS;
        return;
    }
    // Behind: flat out, with no look at the wall until emulated time has passed where it is now.
    m.clock.nextLookNs = wall + REAL_AHEAD_SLICE_NS;
}

void clockSetMode(Machine::Impl& m, ClockMode mode) {
    const uint64_t now = clockNow(m);
    m.clock.emulatedNs = now;
    m.clock.mode = mode;
    clockAnchor(m);
    m.clock.nextLookNs = now;
}

void clockSetRate(Machine::Impl& m, double rate) {
    const uint64_t now = clockNow(m);
    m.clock.emulatedNs = now;
    m.clock.rate = rate;
    clockAnchor(m);
    m.clock.nextLookNs = now;
}

}  // namespace platform
