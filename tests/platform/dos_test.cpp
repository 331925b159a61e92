// SPDX-License-Identifier: MIT
// DOS and the run time: exec and exit codes, standard output, the heap limit, the time of day,
// the coprocessor flag, and the current machine.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform_fixture.h"

using namespace platform_test;

namespace {

bool unwound = false;

struct Unwinds {
    ~Unwinds() { unwound = true; }
};

void exitFromInside() {
    Unwinds local;
    pc::dosExit(42);
}

uint64_t advanceNs(uint64_t ns) {
    // The video bus cost moves the virtual clock by 125 ns a byte, without a catch-up.
    for (uint64_t bytes = ns / 125; bytes > 0;) {
        uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(bytes, 1u << 30));
        pc::chargeVideoWrite(chunk);
        bytes -= chunk;
    }
    return ns;
}

}  // namespace

TEST_F(MachineTest, ExecReturnsMainResultOrExitCode) {
    EXPECT_EQ(machine->exec(
                  [](const std::vector<std::string>& args) {
                      return static_cast<int>(args.size() + std::stoi(args[0]));
                  },
                  {"5", "x"}),
              7);
    EXPECT_EQ(machine->exec(
                  [](const std::vector<std::string>&) {
                      exitFromInside();
                      return 0;
                  },
                  {}),
              42);
    EXPECT_TRUE(unwound);  // an exit unwinds the stack: destructors run
    // An exit from inside an interrupt procedure unwinds too, and leaves interrupts enabled.
    EXPECT_EQ(machine->exec(
                  [](const std::vector<std::string>&) {
                      pc::callInterrupt([] { pc::dosExit(203); });
                      return 0;
                  },
                  {}),
              203);
    EXPECT_EQ(machine->exec(
                  [](const std::vector<std::string>&) -> int {
                      pc::dosSetVector(8, [] {
                          pc::outb(0x20, 0x20);
                          pc::dosExit(9);
                      });
                      for (;;) pc::catchUp();
                  },
                  {}),
              9);
}

TEST_F(MachineTest, StandardOutputIsCaptured) {
    machine->exec(
        [](const std::vector<std::string>&) {
            pc::dosWriteStdout("Numeric co-processor required\r\n");
            pc::dosWriteStdout("x");
            return 0;
        },
        {});
    EXPECT_EQ(machine->stdoutText(), "Numeric co-processor required\r\nx");
}

TEST(MachineConfig, HeapLimitFollowsConventionalMemory) {
    struct Case {
        uint32_t kilobytes;
        uint32_t blocks64k;  // 64 KiB blocks that fit
    };
    // 200 KiB stay resident: 640 KiB leave 440 KiB, 456 leave 256, 264 leave 64, 200 none.
    for (Case c : {Case{640, 6}, Case{456, 4}, Case{264, 1}, Case{200, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.kilobytes);
        platform::MachineConfig config = testing_support::testConfig();
        config.conventionalMemoryKB = c.kilobytes;
        platform::Machine machine(config);
        uint32_t fitted = 0;
        while (uint8_t* block = static_cast<uint8_t*>(pc::heapAllocate(65536))) {
            EXPECT_EQ(block[0] | block[65535], 0);  // zeroed
            block[65535] = 1;
            ++fitted;
        }
        EXPECT_EQ(fitted, c.blocks64k);
        uint32_t left = (c.kilobytes > 200 ? c.kilobytes - 200 : 0) * 1024 - fitted * 65536;
        if (left > 0) {
            EXPECT_NE(pc::heapAllocate(left), nullptr);
            EXPECT_EQ(pc::heapAllocate(1), nullptr);
        }
    }
}

TEST(MachineConfig, TimeOfDayRunsFromTheConfiguredStart) {
    platform::MachineConfig config = testing_support::testConfig();
    config.timeOfDay = 23 * 360000 + 59 * 6000 + 59 * 100 + 25;  // 23:59:59.25
    platform::Machine machine(config);
    pc::DosTime t = pc::dosGetTime();
    EXPECT_EQ((std::vector<int>{t.hour, t.minute, t.second, t.hundredths}),
              (std::vector<int>{23, 59, 59, 25}));
    advanceNs(749 * MS);
    t = pc::dosGetTime();
    EXPECT_EQ((std::vector<int>{t.hour, t.minute, t.second, t.hundredths}),
              (std::vector<int>{23, 59, 59, 99}));
    advanceNs(2 * MS);  // past midnight
    t = pc::dosGetTime();
    EXPECT_EQ((std::vector<int>{t.hour, t.minute, t.second, t.hundredths}),
              (std::vector<int>{0, 0, 0, 0}));
    advanceNs(3723 * SECOND);
    t = pc::dosGetTime();
    EXPECT_EQ((std::vector<int>{t.hour, t.minute, t.second, t.hundredths}),
              (std::vector<int>{1, 2, 3, 0}));
}

TEST(MachineConfig, CoprocessorAndCurrentMachine) {
    platform::MachineConfig config = testing_support::testConfig();
    config.coprocessor = false;
    platform::Machine first(config);
    EXPECT_FALSE(pc::coprocessorPresent());
    {
        platform::Machine second(testing_support::testConfig());
        EXPECT_EQ(&platform::currentMachine(), &second);
        EXPECT_TRUE(pc::coprocessorPresent());
        // A program run on the first machine acts on it, and the second is current again after.
        EXPECT_EQ(
            first.exec(
                [](const std::vector<std::string>&) { return pc::coprocessorPresent() ? 1 : 2; },
                {}),
            2);
        EXPECT_EQ(&platform::currentMachine(), &second);
        // So do the window and the clock of a catch-up.
        const uint64_t firstBefore = first.now();
        const uint64_t secondBefore = second.now();
        first.exec(
            [](const std::vector<std::string>&) {
                EXPECT_EQ(pc::videoWindow(), platform::currentMachine().videoWindow());
                pc::catchUp();
                return 0;
            },
            {});
        EXPECT_GT(first.now(), firstBefore);
        EXPECT_EQ(second.now(), secondBefore);
        EXPECT_EQ(pc::videoWindow(), second.videoWindow());
    }
    EXPECT_EQ(&platform::currentMachine(), &first);
    EXPECT_EQ(pc::videoWindow(), first.videoWindow());
}

TEST(MachineConfig, WithoutAMachineTheCallsFail) {
    EXPECT_THROW(pc::videoWindow(), std::logic_error);
    EXPECT_THROW(pc::catchUp(), std::logic_error);
    { platform::Machine machine(testing_support::testConfig()); }
    EXPECT_THROW(pc::videoWindow(), std::logic_error);
    EXPECT_THROW(pc::catchUp(), std::logic_error);
}

TEST(MachineConfig, VectorsStartWithTheBiosHandlers) {
    platform::Machine machine(testing_support::testConfig());
    EXPECT_NE(machine.vector(8), nullptr);
    EXPECT_NE(machine.vector(9), nullptr);
    EXPECT_EQ(pc::dosGetVector(8), machine.vector(8));
    // The BIOS timer handler sends its end-of-interrupt: ticks keep coming at 18.2 Hz.
    runFor(SECOND);
    EXPECT_EQ(machine.timerInterrupts(), 18u);
    EXPECT_EQ(machine.pitDivisor(), 65536u);
}
