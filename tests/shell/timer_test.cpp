// SPDX-License-Identifier: MIT
// The timer and keyboard handlers on the emulated PIT, PIC and vector table.
#include "shell/timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "shell/sync.h"
#include "support/test_machine.h"

namespace {

// A host that only counts: it records the own tick at which it ran and sends the EOI.
std::vector<int32_t> hostCallTicks;
void countingHost() {
    hostCallTicks.push_back(shell::tickCount);
    pc::outb(0x20, 0x20);
}

void setOrder(uint16_t order) {
    pc::videoWindow()[shell::SYNC_ORDER_OFFSET] = static_cast<uint8_t>(order);
    pc::videoWindow()[shell::SYNC_ORDER_OFFSET + 1] = static_cast<uint8_t>(order >> 8);
}

class TimerTest : public ::testing::Test {
  protected:
    platform::Machine machine{testing_support::testConfig()};

    void SetUp() override {
        shell::resetTimerState();
        hostCallTicks.clear();
        pc::dosSetVector(8, countingHost);
    }

    void install(int32_t period) {
        shell::timerPeriod = period;
        shell::tickCount = 0;
        shell::installTimer(shell::timerHandler, shell::TICK_RATE);
    }

    // Lets emulated time pass until the own tick count reaches `ticks`.
    void runUntilTick(int32_t ticks) {
        for (long spins = 0; shell::tickCount < ticks; ++spins) {
            ASSERT_LT(spins, 100'000'000L) << "the timer stopped at tick " << shell::tickCount;
            pc::catchUp();
        }
    }
};

TEST_F(TimerTest, InstallProgramsTheOwnRateAndChains) {
    install(65536);
    EXPECT_EQ(shell::tickIncrement, 4261);
    EXPECT_EQ(machine.pitDivisor(), 4261u);
    EXPECT_EQ(machine.vector(8), &shell::timerHandler);
    EXPECT_EQ(shell::oldTimerVector, &countingHost);
}

struct PhaseCase {
    uint16_t order;
    bool voxel, middle, bottom;  // raised in phases 0, 1, 2; scoreDue always in phase 3
};

class TimerPhaseTest : public TimerTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(TimerPhaseTest, EachPhaseRaisesItsFlagFromItsPosition) {
    const PhaseCase& c = GetParam();
    setOrder(c.order);
    install(65536);
    for (int32_t tick = 1; tick <= 8; ++tick) {
        runUntilTick(tick);
        SCOPED_TRACE(tick);
        const int phase = tick % 4;
        EXPECT_EQ(shell::voxelDue, phase == 0 && c.voxel);
        EXPECT_EQ(shell::middleDue, phase == 1 && c.middle);
        EXPECT_EQ(shell::bottomDue, phase == 2 && c.bottom);
        EXPECT_EQ(shell::scoreDue, phase == 3);
        shell::voxelDue = false;
        shell::middleDue = false;
        shell::bottomDue = false;
        shell::scoreDue = false;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Positions, TimerPhaseTest,
    ::testing::Values(PhaseCase{0, false, false, false}, PhaseCase{22, false, false, false},
                      PhaseCase{23, true, false, false}, PhaseCase{24, true, false, false},
                      PhaseCase{25, true, true, false}, PhaseCase{26, true, true, true},
                      PhaseCase{31, true, true, true}, PhaseCase{0xFFFF, true, true, true}));

TEST_F(TimerTest, DefaultPeriodCallsTheHostEvery15Or16Ticks) {
    install(65536);
    runUntilTick(4261);
    ASSERT_GE(hostCallTicks.size(), 2u);
    // 4261 own ticks are exactly 277 host periods.
    EXPECT_EQ(hostCallTicks.size(), 277u);
    EXPECT_EQ(hostCallTicks.front(), 16);
    for (size_t i = 1; i < hostCallTicks.size(); ++i) {
        const int32_t gap = hostCallTicks[i] - hostCallTicks[i - 1];
        ASSERT_TRUE(gap == 15 || gap == 16) << "gap " << gap << " at call " << i;
    }
}

// A period of 0, a negative one or one below 4261 gives one host call on every tick, never more.
TEST_F(TimerTest, ShortPeriodsCallTheHostOnEveryTick) {
    for (int32_t period : {0, -1000, 1, 4000, 4261}) {
        SCOPED_TRACE(period);
        shell::resetTimerState();
        hostCallTicks.clear();
        pc::dosSetVector(8, countingHost);
        install(period);
        runUntilTick(200);
        std::vector<int32_t> everyTick;
        for (int32_t t = 1; t <= 200; ++t) everyTick.push_back(t);
        EXPECT_EQ(hostCallTicks, everyTick);
        // Each tick adds 4261 and takes the period back off.
        EXPECT_EQ(shell::tickAccumulator, 200 * (4261 - period))
            << "the accumulator keeps the difference";
    }
}

// Half an hour into a run the accumulator of a short period has grown past 2^31, and the longest
// periods need it past 2^31 before the host's turn comes: the host still runs at its rate.
TEST_F(TimerTest, TheAccumulatorNeitherWrapsNorStopsTheHostPast32Bits) {
    constexpr int64_t LONGINT_MAX = 2147483647;
    struct Case {
        int32_t period;
        int64_t accumulator;             // as a long run leaves it
        std::vector<int32_t> hostTicks;  // of the next five ticks
    };
    const Case cases[] = {
        {4000, LONGINT_MAX - 100, {1, 2, 3, 4, 5}},  // 32 bits: negative, no call
        {1, LONGINT_MAX - 4000, {1, 2, 3, 4, 5}},
        {static_cast<int32_t>(LONGINT_MAX), LONGINT_MAX - 2 * 4261 - 5, {3}},  // 32 bits: wraps
        {static_cast<int32_t>(LONGINT_MAX), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        shell::resetTimerState();
        hostCallTicks.clear();
        pc::dosSetVector(8, countingHost);
        install(c.period);
        shell::tickAccumulator = c.accumulator;
        runUntilTick(5);
        EXPECT_EQ(hostCallTicks, c.hostTicks);
        EXPECT_EQ(shell::tickAccumulator,
                  c.accumulator + 5 * 4261 - int64_t{c.period} * int64_t(c.hostTicks.size()));
        EXPECT_GE(shell::tickAccumulator, 0);
    }
}

TEST_F(TimerTest, RestoreGoesBackToDivisor65536AndTheHost) {
    // The host had its own period; the part gives back the BIOS rate whatever it was.
    pc::outb(0x43, 0x34);
    pc::outb(0x40, 23864 % 256);
    pc::outb(0x40, 23864 / 256);
    install(23864);
    runUntilTick(100);
    shell::restoreTimer();
    EXPECT_EQ(machine.pitDivisor(), 65536u);
    EXPECT_EQ(machine.vector(8), &countingHost);
    EXPECT_EQ(shell::tickIncrement, 23864);

    const int32_t ticksAtRestore = shell::tickCount;
    const uint64_t interruptsAtRestore = machine.timerInterrupts();
    while (machine.timerInterrupts() < interruptsAtRestore + 3) pc::catchUp();
    EXPECT_EQ(shell::tickCount, ticksAtRestore) << "the own handler is gone";
}

class KeyboardTest : public ::testing::Test {
  protected:
    platform::Machine machine{testing_support::testConfig()};
    void SetUp() override { shell::resetTimerState(); }
};

TEST_F(KeyboardTest, OnlyTheEscMakeCodeSetsTheFlag) {
    const pc::InterruptProc systemHandler = machine.vector(9);
    shell::installKeyboard(shell::keyboardHandler);
    EXPECT_EQ(machine.vector(9), &shell::keyboardHandler);

    for (uint8_t code : {0x81, 0x1C, 0x9C, 0x39, 0x02}) {
        machine.pressKey(code);
        pc::catchUp();
        EXPECT_FALSE(shell::escPressed) << int{code};
    }
    // Reaching this press at all shows that every earlier one was acknowledged.
    machine.pressKey(0x01);
    pc::catchUp();
    EXPECT_TRUE(shell::escPressed);
    machine.pressKey(0x81);
    pc::catchUp();
    EXPECT_TRUE(shell::escPressed) << "nothing clears it";

    shell::restoreKeyboard();
    EXPECT_EQ(machine.vector(9), systemHandler);
    shell::escPressed = false;
    machine.pressKey(0x01);
    pc::catchUp();
    EXPECT_FALSE(shell::escPressed);
}

}  // namespace
