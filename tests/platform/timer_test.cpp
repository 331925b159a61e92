// SPDX-License-Identifier: MIT
// PIT channel 0 and the interrupt controller on the virtual clock: rates, exact scheduling,
// end-of-interrupt gating, latching, priority, and no nesting.
#include <vector>

#include "platform_fixture.h"

using namespace platform_test;

namespace {

constexpr uint8_t TIMER_VECTOR = 8;
constexpr uint8_t KEYBOARD_VECTOR = 9;

std::vector<uint64_t> irqTimes;  // emulated time of each handler entry
std::vector<char> irqOrder;      // 'T' timer, 'K' keyboard
int handlerDepth = 0;
int maxHandlerDepth = 0;
bool spinInHandler = false;

void recordingTimerHandler() {
    irqTimes.push_back(platform::currentMachine().now());
    irqOrder.push_back('T');
    pc::outb(0x20, 0x20);
}

void silentTimerHandler() {
    irqTimes.push_back(platform::currentMachine().now());
}

void spinningTimerHandler() {
    ++handlerDepth;
    maxHandlerDepth = std::max(maxHandlerDepth, handlerDepth);
    irqTimes.push_back(platform::currentMachine().now());
    pc::outb(0x20, 0x20);  // the end-of-interrupt first: only IF keeps the next one out
    if (spinInHandler) {
        spinInHandler = false;
        runFor(10 * MS);  // three more zero counts pass in here
    }
    --handlerDepth;
}

void recordingKeyboardHandler() {
    irqOrder.push_back('K');
    (void)pc::inb(0x60);
    pc::outb(0x20, 0x20);
}

class TimerTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        irqTimes.clear();
        irqOrder.clear();
        handlerDepth = maxHandlerDepth = 0;
        spinInHandler = false;
    }
};

}  // namespace

TEST_F(TimerTest, InterruptRateFollowsDivisorExactly) {
    struct Case {
        uint16_t written;
        uint32_t divisor;
        uint64_t perSecond;  // zero counts within the first second after loading
    };
    for (Case c : {Case{4261, 4261, 280}, Case{23864, 23864, 49}, Case{0, 65536, 18}}) {
        SCOPED_TRACE(c.divisor);
        pc::dosSetVector(TIMER_VECTOR, recordingTimerHandler);
        runFor(MS);
        programTimer(c.written);
        EXPECT_EQ(machine->pitDivisor(), c.divisor);
        uint64_t start = machine->now();
        irqTimes.clear();
        uint64_t before = machine->timerInterrupts();
        runFor(SECOND);
        EXPECT_EQ(irqTimes.size(), c.perSecond);
        EXPECT_EQ(machine->timerInterrupts() - before, c.perSecond);
        // Each zero count is scheduled from the load in whole PIT clocks: the k-th comes within
        // one catch-up of start + k * divisor clocks, however many came before.
        for (size_t k = 1; k <= irqTimes.size(); ++k) {
            double due = static_cast<double>(start) +
                         1e9 * static_cast<double>(k * c.divisor) / platform::PIT_INPUT_HZ;
            EXPECT_NEAR(static_cast<double>(irqTimes[k - 1]), due, 5000.0) << "k=" << k;
        }
    }
}

TEST_F(TimerTest, NoDriftOverManySeconds) {
    pc::dosSetVector(TIMER_VECTOR, recordingTimerHandler);
    programTimer(4261);
    uint64_t start = machine->now();
    runFor(10 * SECOND);
    ASSERT_EQ(irqTimes.size(), 10 * platform::PIT_INPUT_HZ / 4261);  // 2800.2
    double due = static_cast<double>(start) + 1e9 * 2800.0 * 4261 / platform::PIT_INPUT_HZ;
    EXPECT_NEAR(static_cast<double>(irqTimes.back()), due, 5000.0);
}

TEST_F(TimerTest, NoEndOfInterruptNoFurtherTimerInterrupt) {
    pc::dosSetVector(TIMER_VECTOR, silentTimerHandler);
    programTimer(4261);
    runFor(SECOND);
    EXPECT_EQ(irqTimes.size(), 1u);
    EXPECT_EQ(machine->timerInterrupts(), 1u);
    // The end-of-interrupt releases the one request latched meanwhile, at once, and only one.
    pc::outb(0x20, 0x20);
    pc::catchUp();
    EXPECT_EQ(irqTimes.size(), 2u);
    runFor(SECOND);
    EXPECT_EQ(irqTimes.size(), 2u);
}

// A request latched on a masked line waits; unmasking it lets the very next catch-up deliver it,
// however far off the next event is.
TEST_F(TimerTest, UnmaskingALatchedRequestDeliversItAtTheNextCatchUp) {
    pc::dosSetVector(TIMER_VECTOR, recordingTimerHandler);
    programTimer(0);  // 54.9 ms between zero counts
    pc::outb(0x21, 0x01);
    runFor(60 * MS);
    EXPECT_TRUE(irqTimes.empty());
    runFor(MS);
    pc::outb(0x21, 0x00);
    const uint64_t unmasked = machine->now();
    pc::catchUp();
    ASSERT_EQ(irqTimes.size(), 1u);
    EXPECT_GT(irqTimes[0], unmasked);
    EXPECT_LT(irqTimes[0] - unmasked, 10'000u);
}

TEST_F(TimerTest, HandlersDoNotNestAndLatchOneRequest) {
    pc::dosSetVector(TIMER_VECTOR, spinningTimerHandler);
    programTimer(4261);  // 3.57 ms
    spinInHandler = true;
    runFor(5 * MS);  // the first tick and its 10 ms inside the handler
    EXPECT_EQ(maxHandlerDepth, 1);
    // Of the zero counts during the handler one request stayed latched; it ran right after.
    ASSERT_EQ(irqTimes.size(), 2u);
    EXPECT_LT(irqTimes[1] - irqTimes[0], 10 * MS + 10'000);
    runFor(100 * MS);
    EXPECT_EQ(maxHandlerDepth, 1);
}

TEST_F(TimerTest, ReprogrammingKeepsTheOldScheduleUpToTheWrite) {
    pc::dosSetVector(TIMER_VECTOR, recordingTimerHandler);
    programTimer(4261);
    runFor(3 * MS);
    EXPECT_TRUE(irqTimes.empty());
    // Time passes without a catch-up (a long block copy); the write that reprograms the timer
    // first delivers the tick that fell due before it.
    pc::chargeVideoWrite(8000);     // 1 ms
    EXPECT_TRUE(irqTimes.empty());  // a bus cost moves time but delivers nothing
    pc::outb(0x43, 0x34);
    EXPECT_EQ(irqTimes.size(), 1u);
}

TEST_F(TimerTest, TimerBeforeKeyboardWhenBothWait) {
    pc::dosSetVector(TIMER_VECTOR, recordingTimerHandler);
    pc::dosSetVector(KEYBOARD_VECTOR, recordingKeyboardHandler);
    programTimer(4261);
    // With interrupts off, both requests come in and wait.
    pc::callInterrupt([] {
        platform::currentMachine().pressKey(0x1E);
        runFor(5 * MS);
    });
    EXPECT_TRUE(irqOrder.empty());
    pc::catchUp();
    EXPECT_EQ(irqOrder, (std::vector<char>{'T', 'K'}));
}

TEST_F(TimerTest, CounterReadsBackThroughTheLatch) {
    programTimer(10000);
    runFor(MS);            // about 1193 clocks
    pc::outb(0x43, 0x00);  // latch channel 0
    uint16_t count = pc::inb(0x40);
    count |= static_cast<uint16_t>(pc::inb(0x40) << 8);
    EXPECT_GT(count, 10000 - 1193 - 10);
    EXPECT_LT(count, 10000 - 1193 + 10);
}

TEST_F(TimerTest, OtherCountingModes) {
    struct Case {
        uint8_t control;
        size_t interruptsIn100Ms;
    };
    // Mode 0 interrupts once at the terminal count; mode 3 (and 7, its alias) at mode 2's rate.
    for (Case c : {Case{0x30, 1}, Case{0x36, 100}, Case{0x3E, 100}, Case{0x32, 0}}) {
        SCOPED_TRACE(c.control);
        pc::dosSetVector(TIMER_VECTOR, recordingTimerHandler);
        pc::outb(0x43, c.control);
        irqTimes.clear();
        pc::outb(0x40, 1193 & 0xFF);  // 1 ms
        pc::outb(0x40, 1193 >> 8);
        runFor(100 * MS + 100'000);
        EXPECT_EQ(irqTimes.size(), c.interruptsIn100Ms);
    }
}
