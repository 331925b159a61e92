// SPDX-License-Identifier: MIT
// Whole runs of the part on the virtual clock, under a tiny music host on vector 8.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "platform/machine.h"
#include "platform/pc.h"
#include "shell/main.h"
#include "shell/sync.h"
#include "shell/timer.h"
#include "support/test_machine.h"
#include "walkers/breed.h"
#include "walkers/walkers.h"

namespace {

// Runs programMain from start to exit while a small interrupt handler stands for the music system,
// moving on one pattern row per tick and publishing the position in video memory. boot builds the
// machine and hooks that handler, run starts the part with the handler's own period as argument,
// and refresh listeners sample state or press a key meanwhile. A listener must be set after boot,
// which creates the machine, and before run. Each test also checks that text mode, both vectors
// and the timer divisor are as expected afterwards.
constexpr uint16_t HOST_PERIOD = 23864;  // 50 Hz
constexpr uint8_t MODE_13H = 0x13;
constexpr uint8_t TEXT_MODE = 0x03;

// The host's music clock: one row per host tick, 64 rows a pattern, so runs stay short.
struct TestMusic {
    uint16_t order = 0;
    uint16_t row = 0;
};
TestMusic music;

void writeSyncWords() {
    uint8_t* window = pc::videoWindow();
    window[shell::SYNC_ORDER_OFFSET] = static_cast<uint8_t>(music.order);
    window[shell::SYNC_ORDER_OFFSET + 1] = static_cast<uint8_t>(music.order >> 8);
    window[shell::SYNC_ROW_OFFSET] = static_cast<uint8_t>(music.row);
    window[shell::SYNC_ROW_OFFSET + 1] = static_cast<uint8_t>(music.row >> 8);
}

void testHost() {
    // The increment comes before the test, so 21:63 is followed by 22:0 and row 64 is never
    // published.
    if (++music.row == 64) {
        music.row = 0;
        ++music.order;
    }
    writeSyncWords();
    // Signals the end of the interrupt to the controller; without it no further timer or keyboard
    // interrupt would be delivered.
    pc::outb(0x20, 0x20);
}

class ProgramTest : public ::testing::Test {
  protected:
    std::unique_ptr<platform::Machine> machine;
    pc::InterruptProc systemKeyboard = nullptr;

    void boot(uint16_t order, uint16_t row,
              platform::MachineConfig config = testing_support::testConfig()) {
        machine = std::make_unique<platform::Machine>(config);
        music = TestMusic{order, row};
        // Written before the handler is hooked, so the start position can be read before the first
        // tick.
        writeSyncWords();
        pc::dosSetVector(8, testHost);
        // Selects counter 0 with low byte then high byte, so the two writes to 0x40 must keep
        // their order: 23864 is 93 * 256 + 56, sent as 56 and then 93.
        pc::outb(0x43, 0x34);
        pc::outb(0x40, HOST_PERIOD % 256);
        pc::outb(0x40, HOST_PERIOD / 256);
        systemKeyboard = machine->vector(9);
    }

    int run() { return machine->exec(shell::programMain, {std::to_string(HOST_PERIOD)}); }

    void expectOrderlyEnd() {
        EXPECT_EQ(machine->videoMode(), TEXT_MODE);
        EXPECT_EQ(machine->vector(8), &testHost);
        EXPECT_EQ(machine->vector(9), systemKeyboard);
        // boot set the divisor to 23864, yet the part leaves 65536, not the value it found.
        EXPECT_EQ(machine->pitDivisor(), 65536u);
    }
};

struct Sample {
    uint16_t order, row;
    uint8_t brightness;  // red of entry 1: the scene brightness
    uint8_t rampTop;     // entry 255
    uint16_t generationBest, bestEver;
};

TEST_F(ProgramTest, GenerationsRunFromTheFadeInToTheEnd) {
    boot(21, 32);
    std::vector<Sample> samples;
    machine->setRefreshListener([&](platform::Machine& m, uint64_t) {
        if (m.videoMode() != MODE_13H) return;
        samples.push_back({m.readWord(shell::SYNC_ORDER_OFFSET), m.readWord(shell::SYNC_ROW_OFFSET),
                           m.dacEntry(1)[0], m.dacEntry(255)[0], walkers::generationBest,
                           walkers::bestEver});
    });

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(machine->stdoutText(), "");
    expectOrderlyEnd();

    ASSERT_GT(samples.size(), 100u);
    int newGenerations = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        const Sample& before = samples[i - 1];
        SCOPED_TRACE(testing::Message() << s.order << ":" << s.row);
        ASSERT_GE(s.bestEver, before.bestEver) << "the run's best only rises";
        // A drop between two refreshes marks a restart. A generation that has already climbed back
        // by the next sample goes uncounted, so this is a lower bound.
        if (s.generationBest < before.generationBest) ++newGenerations;
        if (s.order == 21) {
            ASSERT_EQ(s.brightness, 0) << "black before the fade-in";
        }
        // The fade test runs many times a row, so the scene is at most one row behind.
        if (s.order == 22 && before.order == 22) {
            ASSERT_GE(s.brightness, before.brightness);
            // At row 40 the brightness may be 40, or still 39 if the refresh fell between the new
            // row and the next fade test.
            ASSERT_TRUE(s.brightness == s.row || s.brightness + 1 == s.row);
        }
        if (s.order > 22 && s.order < 30) {
            ASSERT_EQ(s.brightness, 63);
            ASSERT_EQ(s.rampTop, 62);
        }
        if (s.order == 30 && before.order == 30) {
            ASSERT_LE(s.brightness, before.brightness);
            ASSERT_TRUE(s.brightness == 63 - s.row || s.brightness == 64 - s.row);
        }
    }
    EXPECT_GT(newGenerations, 5);
    EXPECT_GT(samples.back().bestEver, 0);
    EXPECT_LE(samples.back().brightness, 1) << "faded out by the end of position 30";
}

TEST_F(ProgramTest, EscFinishesThePassBreedsAndEnds) {
    boot(23, 0);
    bool pressed = false;
    uint16_t countsAtPress[5] = {};
    uint16_t bestAtPress = 0;
    machine->setRefreshListener([&](platform::Machine& m, uint64_t) {
        // Mid-way through the run's first generation, while it sets a new best.
        if (pressed || walkers::bestEver != 0 || walkers::generationBest < 20) return;
        pressed = true;
        std::copy(walkers::stepCount, walkers::stepCount + 5, countsAtPress);
        bestAtPress = walkers::generationBest;
        m.pressKey(0x01);
    });

    EXPECT_EQ(run(), 0);
    ASSERT_TRUE(pressed);
    expectOrderlyEnd();
    for (uint8_t i = 1; i <= 4; ++i) {
        SCOPED_TRACE(int{i});
        // If the key arrives after walker 2 has moved, walkers 3 and 4 may still take one step,
        // giving 0, 0, 1 and 1. A second step would mean that another pass had begun.
        const int extra = walkers::stepCount[i] - countsAtPress[i];
        EXPECT_TRUE(extra == 0 || extra == 1) << "at most the pass under way, got " << extra;
        EXPECT_TRUE(walkers::walkers[i].alive) << "bred and revived";
    }
    EXPECT_GE(walkers::generationBest, bestAtPress) << "the floor was not cleared again";
    EXPECT_EQ(walkers::bestEver, walkers::generationBest) << "breeding recorded the new best";
}

// A heap block that cannot be had ends the run with both vectors given back and text mode.
TEST_F(ProgramTest, HeapOverflowInTheLoopEndsInOrder) {
    auto config = testing_support::testConfig();
    config.conventionalMemoryKB = 0;
    boot(23, 0, config);
    bool sawOwnHandlers = false;
    machine->setRefreshListener([&](platform::Machine& m, uint64_t) {
        // The flag accumulates, because by the time run returns the vectors are back and the
        // part's own handlers can no longer be seen.
        sawOwnHandlers |=
            m.vector(8) == &shell::timerHandler && m.vector(9) == &shell::keyboardHandler;
    });

    EXPECT_EQ(run(), 203);
    EXPECT_TRUE(sawOwnHandlers);
    expectOrderlyEnd();
    EXPECT_LT(music.order, 31) << "the loop was cut short";
}

// Starting at order 31 skips the generation loop, so exit code 203 must come from a block
// requested after it.
TEST_F(ProgramTest, HeapOverflowInTheFinaleEndsInOrder) {
    auto config = testing_support::testConfig();
    config.conventionalMemoryKB = 0;
    boot(31, 0, config);  // the loop ends at once
    EXPECT_EQ(run(), 203);
    expectOrderlyEnd();
}

}  // namespace
