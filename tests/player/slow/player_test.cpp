// SPDX-License-Identifier: MIT
// The player on the whole part: every frame it shows is the frame of a plain run from power-on
// with the same key presses at the same refreshes, after pauses, steps and seeks either way.
#include "player/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "frontend/headless_hashes.h"
#include "host/counting_music.h"
#include "host/host.h"
#include "support/test_machine.h"

namespace {

using player::MusicPosition;

constexpr uint32_t SEED = 1;
constexpr uint8_t ESC_MAKE = 0x01;
constexpr uint8_t ESC_BREAK = 0x81;

struct Frame {
    MusicPosition position;
    std::string hash;  // the picture's and the palette's
};

std::string frameHash(const platform::Machine& machine) {
    platform::ScanFrame frame;
    machine.scanOut(frame);
    const std::string line = frontend::frameHashLine(0, {}, frame);
    return line.substr(line.find(' ', line.find(' ') + 1) + 1);
}

platform::MachineConfig quietConfig(platform::ClockMode clock) {
    platform::MachineConfig config = testing_support::testConfig();
    config.timeOfDay = SEED;
    config.clock = clock;
    return config;
}

// A plain virtual run of the part from power-on, with `keys` pressed at their refreshes: every
// refresh's position and picture, up to `until`.
using Keys = std::multimap<uint64_t, uint8_t>;
std::map<uint64_t, Frame> plainRun(const Keys& keys, MusicPosition until) {
    struct Enough {};
    std::map<uint64_t, Frame> frames;
    host::CountingMusic music;
    host::hostResetState();
    platform::Machine machine(quietConfig(platform::ClockMode::Virtual));
    machine.setRefreshListener([&](platform::Machine& m, uint64_t refresh) {
        const MusicPosition position = host::hostPosition();
        frames[refresh] = {position, frameHash(m)};
        const auto [first, last] = keys.equal_range(refresh);
        for (auto key = first; key != last; ++key) m.pressKey(key->second);
        if (player::reached(position, until)) throw Enough{};
    });
    try {
        host::runPart(machine, music, {});
    } catch (const Enough&) {
    }
    return frames;
}

uint64_t firstFrameAt(const std::map<uint64_t, Frame>& frames, MusicPosition target) {
    for (const auto& [refresh, frame] : frames) {
        if (player::reached(frame.position, target)) return refresh;
    }
    return 0;
}

// Shows nothing; records what it is given and lets a script drive the player.
struct ScriptedFrontend : player::Frontend {
    struct Shown {
        uint64_t frame = 0;
        MusicPosition position;
        std::string hash;
        bool paused = false;
        uint64_t emulatedNs = 0;
        shell::PartProbe part;
        uint32_t seed = 0;
    };
    std::vector<Shown> shown;
    std::function<void(player::Player&, const Shown&)> onShow;
    std::function<void(player::Player&, const Shown&)> onWait;  // default: quit
    int resumed = 0;

    void showFrame(const platform::Machine& machine, const player::Status& status) override {
        shown.push_back({status.frame, status.position, frameHash(machine), status.paused,
                         status.emulatedNs, status.part, status.seed});
    }
    void pollInput(player::Player& p) override {
        if (onShow && shown.size() > handled) {
            handled = shown.size();
            onShow(p, shown.back());
        }
    }
    void waitWhilePaused(player::Player& p) override {
        if (onWait) {
            onWait(p, shown.back());
        } else {
            p.quit();
        }
    }
    void playResumed(const platform::Machine&) override { ++resumed; }

  private:
    size_t handled = 0;  // frames the script has seen
};

// The script sees each shown frame once: from the poll of the refresh after it.
struct Session {
    host::CountingMusic music;
    ScriptedFrontend frontend;
    player::PlayerConfig config;
    explicit Session(platform::ClockMode clock = platform::ClockMode::Virtual) {
        config.machine = quietConfig(clock);
        config.music = &music;
    }
    player::Outcome run() {
        player::Player p(config, frontend);
        return p.run();
    }
};

// Every frame shown is the plain run's frame of that refresh.
void expectPlainFrames(const std::vector<ScriptedFrontend::Shown>& shown,
                       const std::map<uint64_t, Frame>& plain, const std::string& name,
                       size_t from = 0) {
    for (size_t i = from; i < shown.size(); ++i) {
        const auto reference = plain.find(shown[i].frame);
        ASSERT_NE(reference, plain.end()) << name << ": frame " << shown[i].frame;
        ASSERT_EQ(shown[i].hash, reference->second.hash) << name << ": frame " << shown[i].frame;
    }
}

const std::map<uint64_t, Frame>& plainToOrder30() {
    static const std::map<uint64_t, Frame> frames = plainRun({}, {30, 0});
    return frames;
}

TEST(PlayerSeek, EveryWayTo27Shows27sFirstFrame) {
    const auto& plain = plainToOrder30();
    const uint64_t at27 = firstFrameAt(plain, {27, 0});
    struct Case {
        const char* name;
        MusicPosition openAt;
        std::function<void(player::Player&)> command;  // at the first frame shown
    };
    const Case cases[] = {
        {"opened there", {27, 0}, nullptr},
        {"forward from 25:0",
         {25, 0},
         [](player::Player& p) {
             p.seek({27, 0});
         }},
        {"back from 29:0",
         {29, 0},
         [](player::Player& p) {
             p.seek({27, 0});
         }},
        {"PgUp in 28's first rows", {28, 2}, [](player::Player& p) { p.seekPreviousOrder(); }},
        {"PgUp later in 27", {27, 40}, [](player::Player& p) { p.seekPreviousOrder(); }},
        {"PgDn from 26:40", {26, 40}, [](player::Player& p) { p.seekNextOrder(); }},
    };
    for (const Case& c : cases) {
        Session session;
        session.config.startAt = c.openAt;
        bool commanded = c.command == nullptr;
        bool done = false;
        session.frontend.onShow = [&](player::Player& p, const ScriptedFrontend::Shown&) {
            if (!commanded) {
                c.command(p);
                commanded = true;
            } else if (!done) {
                done = true;
                p.quit();
            }
        };
        EXPECT_EQ(session.run().ending, player::Ending::Quit) << c.name;
        const auto& shown = session.frontend.shown;
        ASSERT_GE(shown.size(), c.command ? 2u : 1u) << c.name;
        const auto& target = c.command ? shown[1] : shown[0];
        EXPECT_EQ(target.frame, at27) << c.name;
        expectPlainFrames(shown, plain, c.name);
    }
}

// A target the part never reaches: the run ends as a full play ends, and says what it missed.
TEST(PlayerSeek, PastThePartsEndTheRunEndsWithTheTargetUnreached) {
    Session session;
    session.config.startAt = MusicPosition{40, 0};
    const player::Outcome outcome = session.run();
    EXPECT_EQ(outcome.ending, player::Ending::PartEnded);
    EXPECT_EQ(outcome.exitCode, 0);
    ASSERT_TRUE(outcome.unreached.has_value());
    EXPECT_EQ(outcome.unreached->order, 40);
    EXPECT_TRUE(session.frontend.shown.empty());
}

// Esc is pressed at 22:20 (the loop ends, the finale plays). A seek back to 22:40 replays it; a
// seek back to 22:10, before it, forgets it, and the maze plays on past 22:40.
TEST(PlayerSeek, BackwardSeeksReplayTheKeysPressedBeforeTheTarget) {
    Session session;
    enum { PRESS, RELEASE, SEEK_BACK, CHECKED_AFTER_ESC, PLAYING_WITHOUT_ESC } step = PRESS;
    Keys pressed;  // the script runs at the refresh after the frame it sees: keys go there
    session.frontend.onShow = [&](player::Player& p, const ScriptedFrontend::Shown& frame) {
        if (step == PRESS && player::reached(frame.position, {22, 20})) {
            p.pressKey(ESC_MAKE);
            pressed.insert({frame.frame + 1, ESC_MAKE});
            step = RELEASE;
        } else if (step == RELEASE) {
            p.pressKey(ESC_BREAK);
            pressed.insert({frame.frame + 1, ESC_BREAK});
            step = SEEK_BACK;
        } else if (step == SEEK_BACK && player::reached(frame.position, {22, 50})) {
            p.seek({22, 40});
            step = CHECKED_AFTER_ESC;
        } else if (step == CHECKED_AFTER_ESC && player::reached(frame.position, {22, 44})) {
            EXPECT_EQ(p.recordedKeys(), 2u);
            p.seek({22, 10});
            step = PLAYING_WITHOUT_ESC;
        } else if (step == PLAYING_WITHOUT_ESC && player::reached(frame.position, {22, 50})) {
            EXPECT_EQ(p.recordedKeys(), 0u);
            p.quit();
        }
    };
    EXPECT_EQ(session.run().ending, player::Ending::Quit);
    const auto& shown = session.frontend.shown;
    const auto withEsc = plainRun(pressed, {22, 52});
    size_t afterFirstSeek = 0;
    size_t afterSecondSeek = 0;
    for (size_t i = 1; i < shown.size(); ++i) {
        if (shown[i].frame >= shown[i - 1].frame) continue;
        (afterFirstSeek == 0 ? afterFirstSeek : afterSecondSeek) = i;
    }
    ASSERT_GT(afterFirstSeek, 0u);
    ASSERT_GT(afterSecondSeek, afterFirstSeek);
    // The finale's 256x256 screen after the first seek back, as with Esc pressed at 22:20.
    EXPECT_EQ(shown[afterFirstSeek].frame, firstFrameAt(withEsc, {22, 40}));
    expectPlainFrames({shown.begin(), shown.begin() + afterSecondSeek}, withEsc, "with Esc");
    EXPECT_NE(shown[afterFirstSeek].hash, plainToOrder30().at(shown[afterFirstSeek].frame).hash);
    expectPlainFrames(shown, plainToOrder30(), "Esc forgotten", afterSecondSeek);
    EXPECT_TRUE(player::reached(shown.back().position, {22, 50}));
}

// A pause holds the frame and emulated time; a step shows the next refresh, still paused; play
// then goes on with the very frames of the plain run. The probe tells what the part is doing.
TEST(PlayerPause, HoldsStepsOneFrameAndPlaysOn) {
    Session session;
    session.config.pauseAt = MusicPosition{27, 32};
    int waits = 0;
    session.frontend.onWait = [&](player::Player& p, const ScriptedFrontend::Shown&) {
        ++waits;
        if (waits == 3) p.step();
        if (waits == 5) p.resume();
    };
    int playedOn = 0;
    session.frontend.onShow = [&](player::Player& p, const ScriptedFrontend::Shown& frame) {
        if (!frame.paused && waits > 0 && ++playedOn == 10) p.quit();
    };
    EXPECT_EQ(session.run().ending, player::Ending::Quit);
    const auto& shown = session.frontend.shown;
    const uint64_t held = firstFrameAt(plainToOrder30(), {27, 32});
    size_t first = 0;
    while (first < shown.size() && shown[first].frame != held) ++first;
    ASSERT_LT(first + 3, shown.size());
    const auto& pausedFrame = shown[first];
    EXPECT_TRUE(pausedFrame.paused);
    EXPECT_EQ(shown[first + 1].frame, held + 1);  // the step
    EXPECT_TRUE(shown[first + 1].paused);
    EXPECT_EQ(shown[first + 2].frame, held + 1);  // play goes on from the frame held
    EXPECT_FALSE(shown[first + 2].paused);
    EXPECT_EQ(shown[first + 3].frame, held + 2);
    EXPECT_EQ(waits, 5);
    expectPlainFrames(shown, plainToOrder30(), "pause");
    EXPECT_STREQ(pausedFrame.part.voxelStage, "voxelFlightStage");
    EXPECT_STREQ(pausedFrame.part.middleStage, "middleTrailStage");
    EXPECT_STREQ(pausedFrame.part.bottomStage, "bottomAverageStage");
    EXPECT_GT(pausedFrame.part.generation, 10u);
    EXPECT_GE(pausedFrame.part.bestEver, pausedFrame.part.generationBest);
    EXPECT_FALSE(pausedFrame.part.finale);
}

// After a seek, play goes on in real time with the plain run's frames to the part's end.
TEST(PlayerSeek, RealTimePlayAfterASeekIsThePlainRun) {
    Session session(platform::ClockMode::Real);
    session.config.startAt = MusicPosition{31, 59};
    const player::Outcome outcome = session.run();
    EXPECT_EQ(outcome.ending, player::Ending::PartEnded);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(session.frontend.resumed, 1);
    const auto& shown = session.frontend.shown;
    ASSERT_GT(shown.size(), 20u);  // four rows at 57 Hz
    EXPECT_TRUE(shown.front().part.finale);
    const auto plain = plainRun({}, {31, 63});
    EXPECT_EQ(shown.front().frame, firstFrameAt(plain, {31, 59}));
    expectPlainFrames(shown, plain, "real time", 0);
    // Shown at the pace of the wall clock: 4 rows of 0.12 s, not at once.
    const auto& last = shown[shown.size() - 2];
    EXPECT_GE(last.emulatedNs - shown.front().emulatedNs, 400'000'000u);
}

// Steps either way from a paused frame: each shows the plain run's frame next to the one before,
// and ten steps on and ten back show the paused frame again. Steps back from the first frame
// stay there.
TEST(PlayerStep, TenOnAndTenBackShowTheFrameAgain) {
    Session session;
    session.config.pauseAt = MusicPosition{24, 10};
    int waits = 0;
    session.frontend.onWait = [&](player::Player& p, const ScriptedFrontend::Shown&) {
        ++waits;
        if (waits <= 10) {
            p.step();
        } else if (waits <= 20) {
            p.stepBack();
        } else if (waits == 21) {
            for (int i = 0; i < 3; ++i) p.step();  // quick presses count from one another
        } else {
            p.quit();
        }
    };
    EXPECT_EQ(session.run().ending, player::Ending::Quit);
    const auto& all = session.frontend.shown;
    const auto firstPaused =
        std::find_if(all.begin(), all.end(), [](const auto& frame) { return frame.paused; });
    const std::vector<ScriptedFrontend::Shown> shown(firstPaused, all.end());
    ASSERT_EQ(shown.size(), 22u);
    const uint64_t held = shown[0].frame;
    for (size_t i = 1; i <= 20; ++i) {
        const uint64_t expected = i <= 10 ? held + i : held + 20 - i;
        EXPECT_EQ(shown[i].frame, expected) << "step " << i;
        EXPECT_TRUE(shown[i].paused);
    }
    EXPECT_EQ(shown[20].hash, shown[0].hash);
    EXPECT_EQ(shown[21].frame, held + 3);
    expectPlainFrames(shown, plainToOrder30(), "steps");

    Session first;
    first.frontend.onShow = [](player::Player& p, const ScriptedFrontend::Shown&) { p.pause(); };
    int backs = 0;
    first.frontend.onWait = [&](player::Player& p, const ScriptedFrontend::Shown&) {
        if (++backs <= 3) {
            p.stepBack();
        } else {
            p.quit();
        }
    };
    first.run();
    const auto& atStart = first.frontend.shown;
    ASSERT_EQ(atStart.size(), 3u);  // the first frame, the paused second, and the first again
    EXPECT_EQ(atStart[1].frame, player::FIRST_FRAME + 1);
    EXPECT_EQ(atStart[2].frame, player::FIRST_FRAME);
    EXPECT_EQ(atStart[2].hash, atStart[0].hash);
}

// After Esc the part ends at 22:63 with the finale: a seek to the next order (or any target past
// the end) lands paused on the last frame the part shows, and the player stays open.
TEST(PlayerSeek, PastTheEndAfterEscLandsOnTheLastFrame) {
    Session session;
    Keys pressed;
    bool sought = false;
    session.frontend.onShow = [&](player::Player& p, const ScriptedFrontend::Shown& frame) {
        if (pressed.empty() && player::reached(frame.position, {22, 20})) {
            p.pressKey(ESC_MAKE);
            p.pressKey(ESC_BREAK);
            pressed.insert({frame.frame + 1, ESC_MAKE});
            pressed.insert({frame.frame + 1, ESC_BREAK});
        } else if (!pressed.empty() && !sought && frame.part.finale) {
            p.seekNextOrder();
            sought = true;
        }
    };
    int waits = 0;
    session.frontend.onWait = [&](player::Player& p, const ScriptedFrontend::Shown&) {
        if (++waits == 1) {
            p.step();  // nothing after the last frame: it stays
        } else {
            p.quit();
        }
    };
    EXPECT_EQ(session.run().ending, player::Ending::Quit);
    const auto plain = plainRun(pressed, {99, 0});
    const auto& last = session.frontend.shown.back();
    EXPECT_TRUE(last.paused);
    EXPECT_EQ(last.frame, plain.rbegin()->first);
    EXPECT_EQ(last.hash, plain.rbegin()->second.hash);
    EXPECT_EQ(waits, 2);
}

// Without a seed the first power-on reads the local time; a seek back runs with that same seed.
TEST(PlayerSeek, BackwardSeeksKeepTheFirstPowerOnsSeed) {
    Session session;
    session.config.machine.timeOfDay.reset();
    session.config.startAt = MusicPosition{23, 0};
    session.frontend.onShow = [&](player::Player& p, const ScriptedFrontend::Shown&) {
        if (session.frontend.shown.size() == 3) p.seek({23, 0});
        if (session.frontend.shown.size() == 5) p.quit();
    };
    session.run();
    const auto& shown = session.frontend.shown;
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[3].frame, shown[0].frame);
    EXPECT_EQ(shown[3].seed, shown[0].seed);
    EXPECT_EQ(shown[3].hash, shown[0].hash);
}

}  // namespace
