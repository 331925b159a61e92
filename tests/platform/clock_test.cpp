// SPDX-License-Identifier: MIT
// The three clocks: the virtual clock is reproducible bit for bit, the real clock keeps pace
// with the wall clock without changing the timeline, the native clock ignores the costs.
#include <chrono>
#include <thread>
#include <vector>

#include "platform_fixture.h"

using namespace platform_test;

namespace {

std::vector<uint64_t> eventLog;  // emulated times of handler entries and refreshes

void loggingTimerHandler() {
    eventLog.push_back(platform::currentMachine().now());
    pc::outb(0x20, 0x20);
}

void loggingKeyboardHandler() {
    eventLog.push_back(platform::currentMachine().now() + pc::inb(0x60));
    pc::outb(0x20, 0x20);
}

// A program mixing the kinds of work the part does: catch-ups, retrace waits, block copies
// into video memory, a mode change and keys.
int busyProgram(const std::vector<std::string>&) {
    pc::dosSetVector(8, loggingTimerHandler);
    pc::dosSetVector(9, loggingKeyboardHandler);
    programTimer(4261);
    pc::biosSetVideoMode(0x13);
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245u + 12345u;
        switch (state >> 28) {
            case 0:
            case 1:
                pc::chargeVideoWrite(state >> 18);
                break;
            case 2:
                if (i % 16 == 0) {
                    while (!(pc::inb(0x3DA) & 0x08)) {
                    }
                }
                break;
            case 3:
                platform::currentMachine().pressKey(static_cast<uint8_t>(state >> 24));
                break;
            default:
                pc::catchUp();
                break;
        }
    }
    return 0;
}

std::vector<uint64_t> runOnce() {
    eventLog.clear();
    platform::Machine machine(testing_support::testConfig());
    machine.setRefreshListener(
        [](platform::Machine& m, uint64_t refresh) { eventLog.push_back(m.now() * 3 + refresh); });
    machine.exec(busyProgram, {});
    eventLog.push_back(machine.now());
    return eventLog;
}

uint64_t wallMs(std::chrono::steady_clock::time_point since) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - since)
                                     .count());
}

platform::MachineConfig withClock(platform::ClockMode mode) {
    platform::MachineConfig config = testing_support::testConfig();
    config.clock = mode;
    return config;
}

}  // namespace

TEST(Clock, VirtualRunsAreIdentical) {
    std::vector<uint64_t> first = runOnce();
    std::vector<uint64_t> second = runOnce();
    EXPECT_GT(first.size(), 100u);
    EXPECT_EQ(first, second);
}

// A slow frame on the real clock (here a refresh that takes 30 ms of the host's time) is caught
// up: the events happen at the very emulated times of the virtual run.
TEST(Clock, RealRunIsTheVirtualRunDespiteHiccups) {
    const auto runShort = [](platform::ClockMode mode) {
        eventLog.clear();
        platform::Machine machine(withClock(mode));
        machine.setRefreshListener([](platform::Machine& m, uint64_t refresh) {
            eventLog.push_back(m.now() * 3 + refresh);
            if (refresh % 3 == 0) m.pressKey(static_cast<uint8_t>(refresh));
            if (refresh == 2) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        });
        machine.exec(
            [](const std::vector<std::string>&) {
                pc::dosSetVector(8, loggingTimerHandler);
                pc::dosSetVector(9, loggingKeyboardHandler);
                programTimer(4261);
                pc::biosSetVideoMode(0x13);
                runFor(100 * MS);
                return 0;
            },
            {});
        return eventLog;
    };
    const std::vector<uint64_t> virtualRun = runShort(platform::ClockMode::Virtual);
    EXPECT_GT(virtualRun.size(), 30u);
    EXPECT_EQ(runShort(platform::ClockMode::Real), virtualRun);
}

TEST(Clock, RealWaitsForTheWallClockWhenAhead) {
    auto start = std::chrono::steady_clock::now();
    platform::Machine machine(withClock(platform::ClockMode::Real));
    pc::chargeVideoWrite(240'000);  // 30 ms of bus time
    pc::catchUp();
    EXPECT_GE(wallMs(start), 30u);
    EXPECT_GE(machine.now(), 30 * MS);
}

TEST(Clock, RealCatchesUpWithoutSkippingTime) {
    platform::Machine machine(withClock(platform::ClockMode::Real));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pc::catchUp();
    EXPECT_LT(machine.now(), MS);  // only the catch-up's own cost
    // Behind, the machine runs flat out: 20 ms of work take no wall time to speak of.
    const auto start = std::chrono::steady_clock::now();
    runFor(20 * MS);
    EXPECT_LT(wallMs(start), 15u);
}

TEST(Clock, RealAnchorsAfreshAfterALongStall) {
    platform::Machine machine(withClock(platform::ClockMode::Real));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // as if the process was stopped
    pc::catchUp();
    // The run goes on from where it was at the wall clock's pace, not flat out.
    const auto start = std::chrono::steady_clock::now();
    runFor(30 * MS);
    EXPECT_GE(wallMs(start), 28u);
    EXPECT_LT(machine.now(), 32 * MS);
}

// The wait goes through the configured hook, with absolute deadlines: the wall-clock moment at
// which the emulated time reached is due, never more than a slice ahead of the wall clock.
TEST(Clock, RealWaitsThroughTheHookUntilEmulatedTimeIsDue) {
    platform::MachineConfig config = withClock(platform::ClockMode::Real);
    std::vector<std::chrono::nanoseconds> aheadAtWait;
    platform::Machine* machine = nullptr;
    const auto steadyNs = [] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         platform::WallClock::now().time_since_epoch())
                                         .count());
    };
    config.realClock =
        platform::RealClockSource{steadyNs, [&](uint64_t deadlineNs) {
                                      const platform::WallClock::time_point deadline(
                                          std::chrono::duration_cast<platform::WallClock::duration>(
                                              std::chrono::nanoseconds(deadlineNs)));
                                      EXPECT_EQ(deadline, machine->wallTimeOf(machine->now()));
                                      aheadAtWait.push_back(deadline - platform::WallClock::now());
                                      std::this_thread::sleep_until(deadline);
                                  }};
    platform::Machine real(config);
    machine = &real;
    runFor(50 * MS);
    // About one wait a millisecond (fewer when the host is busy and the machine lags); none of
    // them further ahead than a slice and a catch-up.
    EXPECT_GE(aheadAtWait.size(), 10u);
    EXPECT_LE(aheadAtWait.size(), 55u);
    for (const auto ahead : aheadAtWait) EXPECT_LT(ahead, std::chrono::microseconds(1100));
}

// Pauses and seeks switch clocks in the middle of a run: time goes on from where it stands.
TEST(Clock, SwitchingClocksKeepsTheTimeAndAnchorsTheWallAfresh) {
    platform::Machine machine(testing_support::testConfig());
    runFor(200 * MS);  // instantly, on the virtual clock
    const uint64_t before = machine.now();
    machine.setClock(platform::ClockMode::Real);
    EXPECT_EQ(machine.clock(), platform::ClockMode::Real);
    EXPECT_EQ(machine.now(), before);
    const auto start = std::chrono::steady_clock::now();
    runFor(20 * MS);
    EXPECT_GE(wallMs(start), 19u);  // paced from here on, not racing to catch up 200 ms
    machine.setClock(platform::ClockMode::Virtual);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    machine.setClock(platform::ClockMode::Real);
    EXPECT_LT(machine.now(), before + 21 * MS);  // the 20 ms spent virtual count for nothing
}

TEST(Clock, NativeChargesNothing) {
    auto start = std::chrono::steady_clock::now();
    platform::Machine machine(withClock(platform::ClockMode::Native));
    pc::chargeVideoWrite(800'000'000);  // 100 s of bus time on the other clocks
    pc::catchUp();
    EXPECT_LE(machine.now(), (wallMs(start) + 1) * MS);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(machine.now(), 20 * MS);
}

// A followed clock that only moves when the machine waits for it, or when the test moves it.
struct FollowedClock {
    uint64_t now = 0;
    std::vector<uint64_t> waits;  // the times waited for
    platform::RealClockSource source() {
        return {[this] { return now; },
                [this](uint64_t until) {
                    waits.push_back(until);
                    now = until;
                },
                true};
    }
};

TEST(Clock, RealFollowsAGivenClockBothWays) {
    FollowedClock followed;
    platform::MachineConfig config = withClock(platform::ClockMode::Real);
    config.realClock = followed.source();
    auto start = std::chrono::steady_clock::now();
    platform::Machine machine(config);
    runFor(2 * SECOND);  // waits on the followed clock only, not two seconds of the wall's
    EXPECT_LT(wallMs(start), 1000u);
    ASSERT_FALSE(followed.waits.empty());
    for (uint64_t until : followed.waits) EXPECT_LE(until, machine.now());
    EXPECT_GE(followed.now + 2 * MS, machine.now());

    // The followed clock ran on without the machine: within a slice it is pulled up, not raced
    // through.
    followed.now += SECOND;
    const uint64_t stalledAt = followed.now;
    runFor(2 * MS);
    EXPECT_GE(machine.now(), stalledAt);
    EXPECT_LT(wallMs(start), 1000u);
}

// Slow motion and fast forward: emulated time runs at the rate against the followed clock, its
// waits and its wall times scaled alike; the rate changes from where time stands.
TEST(Clock, RealRunsAtItsRate) {
    for (const double rate : {0.125, 0.5, 2.0, 8.0}) {
        SCOPED_TRACE(rate);
        FollowedClock followed;
        followed.now = 7 * SECOND;
        platform::MachineConfig config = withClock(platform::ClockMode::Real);
        config.realClock = followed.source();
        platform::Machine machine(config);
        runFor(100 * MS);
        const uint64_t emulatedFrom = machine.now();
        const uint64_t followedFrom = followed.now;
        machine.setRate(rate);
        EXPECT_EQ(machine.now(), emulatedFrom);
        runFor(SECOND);
        const double followedNs = static_cast<double>(followed.now - followedFrom);
        const double emulatedNs = static_cast<double>(machine.now() - emulatedFrom);
        EXPECT_NEAR(emulatedNs / followedNs, rate, rate * 0.002);
        const auto due =
            machine.wallTimeOf(machine.now() + SECOND) - machine.wallTimeOf(machine.now());
        EXPECT_NEAR(std::chrono::duration<double>(due).count(), 1 / rate, 1e-6);
    }
    platform::Machine machine(testing_support::testConfig());
    EXPECT_THROW(machine.setRate(9), std::invalid_argument);
    EXPECT_THROW(machine.setRate(0), std::invalid_argument);
}
