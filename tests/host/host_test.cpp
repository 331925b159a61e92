#include "host/host.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/counting_music.h"
#include "platform/pc.h"
#include "shell/sync.h"
#include "support/test_machine.h"

namespace {

constexpr uint64_t MS = 1'000'000;
constexpr uint64_t SECOND = 1000 * MS;
constexpr uint64_t ROW_NS = 120 * MS;  // 6 ticks at 50 Hz
constexpr uint32_t PERIOD_50HZ = 23864;

// What the program under the host saw; the program itself is a plain function, so it reports
// through globals.
struct Probe {
    std::vector<std::string> args;
    uint32_t divisor = 0;
    pc::InterruptProc timerVector = nullptr;
    std::function<void(platform::Machine&)> body;
};
Probe probe;

int probeMain(const std::vector<std::string>& args) {
    platform::Machine& machine = platform::currentMachine();
    probe.args = args;
    probe.divisor = machine.pitDivisor();
    probe.timerVector = machine.vector(host::TIMER_VECTOR);
    if (probe.body) probe.body(machine);
    return 7;
}

// Lets emulated time pass the way a busy program does: bus work and catch-up points.
void spinUntil(platform::Machine& machine, uint64_t ns) {
    while (machine.now() < ns) {
        pc::chargeVideoWrite(256);
        pc::catchUp();
    }
}

host::MusicPosition syncWords(const platform::Machine& machine) {
    return {machine.readWord(shell::SYNC_ORDER_OFFSET), machine.readWord(shell::SYNC_ROW_OFFSET)};
}

bool notAfter(const host::MusicPosition& a, const host::MusicPosition& b) {
    return a.order != b.order ? a.order < b.order : a.row <= b.row;
}

class HostTest : public testing::Test {
  protected:
    void SetUp() override {
        host::hostResetState();
        probe = Probe{};
    }
    platform::Machine machine{testing_support::testConfig()};
};

TEST(CountingMusic, CountsRowsAndOrdersLikeATrackerAt125Bpm) {
    struct Case {
        uint16_t start;
        uint64_t ns;
        uint16_t order;
        uint16_t row;
    };
    const Case cases[] = {
        {22, 0, 22, 0},
        {22, ROW_NS - 1, 22, 0},
        {22, ROW_NS, 22, 1},
        {22, 63 * ROW_NS, 22, 63},
        {22, 64 * ROW_NS - 1, 22, 63},
        {22, 64 * ROW_NS, 23, 0},
        {22, 9 * 64 * ROW_NS, 31, 0},
        {31, 63 * ROW_NS, 31, 63},
        {60, 10 * 64 * ROW_NS + 5 * ROW_NS, 70, 5},  // counts on past any song's last order
        {0, 3600 * SECOND, 468, 48},                 // an hour: 30,000 rows
    };
    for (const Case& c : cases) {
        const host::MusicPosition p = host::CountingMusic(c.start).positionAt(c.ns);
        EXPECT_EQ(p.order, c.order) << c.start << " at " << c.ns;
        EXPECT_EQ(p.row, c.row) << c.start << " at " << c.ns;
    }
    EXPECT_DOUBLE_EQ(host::CountingMusic().tickHz(), 50.0);
}

TEST(CountingMusic, IsSilent) {
    host::CountingMusic music;
    std::vector<int16_t> samples(64, 123);
    music.render(samples.data(), 32);
    for (int16_t s : samples) EXPECT_EQ(s, 0);
}

TEST(HostTimerPeriod, IsTheRoundedPitDivisorWithinSixteenBits) {
    EXPECT_EQ(host::timerPeriodFor(50.0), PERIOD_50HZ);  // 23863.64
    EXPECT_EQ(host::timerPeriodFor(70.0), 17045u);       // 17045.46
    EXPECT_EQ(host::timerPeriodFor(1193182.0 / 65536), 65536u);
    EXPECT_EQ(host::timerPeriodFor(10.0), 65536u);  // slower than the PIT can count
    EXPECT_EQ(host::timerPeriodFor(2e6), 1u);
}

TEST_F(HostTest, StartsTheProgramWithItsPeriodAndGivesTheTimerBack) {
    const pc::InterruptProc before = machine.vector(host::TIMER_VECTOR);
    host::CountingMusic music;
    const int code = host::runProgram(machine, music, probeMain, {});

    EXPECT_EQ(code, 7);
    EXPECT_EQ(probe.args, std::vector<std::string>{"23864"});
    EXPECT_EQ(probe.divisor, PERIOD_50HZ);
    EXPECT_NE(probe.timerVector, nullptr);
    EXPECT_NE(probe.timerVector, before);
    EXPECT_EQ(machine.vector(host::TIMER_VECTOR), before);
    EXPECT_EQ(machine.pitDivisor(), 65536u);
}

TEST_F(HostTest, PartArgumentsGoToTheProgramUnchanged) {
    host::CountingMusic music;
    const std::vector<std::string> args = {"12a", "$10000", ""};
    host::runProgram(machine, music, probeMain, args);
    EXPECT_EQ(probe.args, args);
}

TEST_F(HostTest, PublishesThePositionOfEmulatedTimeAtItsOwnRate) {
    const uint64_t start = machine.now();
    const uint64_t periodNs = PERIOD_50HZ * SECOND / platform::PIT_INPUT_HZ + 1;
    host::CountingMusic music;
    int checked = 0;
    probe.body = [&](platform::Machine& m) {
        // Every sample lies between the positions one handler period ago and now.
        uint64_t lastCalls = host::hostHandlerCalls();
        while (m.now() < start + 20 * SECOND) {
            spinUntil(m, m.now() + 3 * MS);
            const uint64_t now = m.now() - start;
            const host::MusicPosition words = syncWords(m);
            ASSERT_TRUE(notAfter(music.positionAt(now > periodNs ? now - periodNs : 0), words));
            ASSERT_TRUE(notAfter(words, music.positionAt(now)));
            if (host::hostHandlerCalls() != lastCalls) ++checked;
            lastCalls = host::hostHandlerCalls();
        }
    };
    host::runProgram(machine, music, probeMain, {});

    EXPECT_GT(checked, 900);
    // 20 s at 1193182 / 23864 Hz: 1,000 calls.
    EXPECT_NEAR(static_cast<double>(host::hostHandlerCalls()), 1000.0, 2.0);
    EXPECT_NEAR(static_cast<double>(machine.timerInterrupts()), 1000.0, 2.0);
    const host::MusicPosition end = host::hostPosition();
    EXPECT_EQ(end.order, 24);  // 20 s = 166 rows: two patterns and 38 rows
    EXPECT_EQ(end.row, 38);
}

TEST_F(HostTest, KeepsCountingFromTheBareTimerUntilRow63) {
    // As after the part has removed its handlers: vector 8 is the host's, the PIT at 65536.
    const uint64_t start = machine.now();
    host::CountingMusic music(31);
    uint64_t reachedAt = 0;
    uint64_t callsAtRestore = 0;
    uint16_t order = 0;
    probe.body = [&](platform::Machine& m) {
        spinUntil(m, start + SECOND);
        pc::outb(0x43, 0x34);
        pc::outb(0x40, 0);
        pc::outb(0x40, 0);
        callsAtRestore = host::hostHandlerCalls();
        while (shell::syncRow() < shell::FINALE_END_ROW && m.now() < start + 20 * SECOND) {
            pc::chargeVideoWrite(256);
        }
        reachedAt = m.now() - start;
        order = shell::syncOrder();
    };
    host::runProgram(machine, music, probeMain, {});

    EXPECT_EQ(order, 31);
    // Row 63 starts at 7.56 s; the bare timer calls the handler every 54.9 ms.
    EXPECT_GE(reachedAt, 63 * ROW_NS);
    EXPECT_LE(reachedAt, 63 * ROW_NS + 56 * MS);
    const double seconds = (reachedAt - SECOND) / 1e9;
    EXPECT_NEAR(static_cast<double>(host::hostHandlerCalls() - callsAtRestore),
                seconds * platform::PIT_INPUT_HZ / 65536.0, 2.0);
}

TEST_F(HostTest, RewritesTheWordsAfterAModeSetClearsThem) {
    const uint64_t start = machine.now();
    host::CountingMusic music(25);
    host::MusicPosition afterModeSet{1, 1};
    host::MusicPosition afterTick;
    probe.body = [&](platform::Machine& m) {
        spinUntil(m, start + 2 * SECOND);
        pc::biosSetVideoMode(0x13);
        afterModeSet = syncWords(m);
        spinUntil(m, m.now() + 25 * MS);
        afterTick = syncWords(m);
    };
    host::runProgram(machine, music, probeMain, {});

    EXPECT_EQ(afterModeSet.order, 0);
    EXPECT_EQ(afterModeSet.row, 0);
    EXPECT_EQ(afterTick.order, 25);
    EXPECT_EQ(afterTick.row, 16);  // 2.025 s: row 16 began at 1.92 s
}

}  // namespace
