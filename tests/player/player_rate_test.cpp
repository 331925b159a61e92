// SPDX-License-Identifier: MIT
// The rate of play: [ and ] step through the rates, and on the real clock emulated time runs at
// the rate asked, from the start or changed in play.
#include <gtest/gtest.h>

#include "host/counting_music.h"
#include "player/player.h"
#include "support/test_machine.h"

namespace {

TEST(PlayerRate, StepsThroughTheRatesAndStopsAtTheEnds) {
    struct Case {
        double from;
        bool faster;
        double to;
    };
    const Case cases[] = {
        {1, true, 2},        {1, false, 0.5}, {8, true, 8},   {0.125, false, 0.125},
        {0.125, true, 0.25}, {4, false, 2},   {1.5, true, 2}, {1.5, false, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(player::nextRate(c.from, c.faster), c.to) << c.from << (c.faster ? " ]" : " [");
    }
}

// A followed clock that moves only when the machine waits for it.
struct FollowedClock {
    uint64_t now = 1'000'000'000;
    platform::RealClockSource source() {
        return {[this] { return now; }, [this](uint64_t until) { now = std::max(now, until); }};
    }
};

struct Timed {
    uint64_t emulatedNs = 0;
    uint64_t followedNs = 0;
};

// Plays the part on the real clock at `rate`, asks for `then` once 2 emulated seconds have gone
// by, and quits 2 seconds later: where emulated and followed time stood at the four moments.
std::vector<Timed> playAt(double rate, double then) {
    struct Recorder : player::Frontend {
        FollowedClock* clock = nullptr;
        double then = 1;
        std::vector<Timed> marks;
        uint64_t lastNs = 0;
        void showFrame(const platform::Machine& machine, const player::Status&) override {
            lastNs = machine.now();
        }
        void pollInput(player::Player& p) override {
            const uint64_t at = marks.empty() ? 0 : marks.size() * 2'000'000'000ull;
            if (lastNs < at) return;
            marks.push_back({lastNs, clock->now});
            if (marks.size() == 2) p.setRate(then);
            if (marks.size() == 3) p.quit();
        }
        void waitWhilePaused(player::Player& p) override { p.quit(); }
    } recorder;
    FollowedClock clock;
    recorder.clock = &clock;
    recorder.then = then;
    host::CountingMusic music;
    player::PlayerConfig config;
    config.machine = testing_support::testConfig();
    config.machine.clock = platform::ClockMode::Real;
    config.machine.realClock = clock.source();
    config.music = &music;
    config.rate = rate;
    player::Player player(config, recorder);
    player.run();
    return recorder.marks;
}

TEST(PlayerRate, EmulatedTimeRunsAtTheRateOnTheRealClock) {
    const auto marks = playAt(0.5, 4);
    ASSERT_EQ(marks.size(), 3u);
    const auto rateBetween = [&](size_t a, size_t b) {
        return static_cast<double>(marks[b].emulatedNs - marks[a].emulatedNs) /
               static_cast<double>(marks[b].followedNs - marks[a].followedNs);
    };
    EXPECT_NEAR(rateBetween(0, 1), 0.5, 0.0005);
    EXPECT_NEAR(rateBetween(1, 2), 4, 0.004);
}

TEST(PlayerRate, ARateOutsideTheRangeIsRefused) {
    host::CountingMusic music;
    player::PlayerConfig config;
    config.music = &music;
    config.rate = 16;
    struct None : player::Frontend {
        void showFrame(const platform::Machine&, const player::Status&) override {}
        void pollInput(player::Player&) override {}
        void waitWhilePaused(player::Player&) override {}
    } none;
    EXPECT_THROW(player::Player(config, none), std::invalid_argument);
}

}  // namespace
