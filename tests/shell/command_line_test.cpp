// SPDX-License-Identifier: MIT
// Start-up pieces: the timer-period argument, the scene palette, the coprocessor test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/video.h"
#include "platform/machine.h"
#include "shell/main.h"
#include "shell/scene.h"
#include "shell/timer.h"
#include "support/test_machine.h"

namespace {

// Checks what the part does before its loop starts. A parameterised table feeds argument lists to
// readCommandLine and compares the resulting timerPeriod and printed text, two palette tests read
// the DAC back after setScenePalette, and the last test runs programMain without a coprocessor.
// Each test owns an emulated machine, from which output, colours and vectors are read. In a table
// row, period is the expected result and warns tells whether the text is rejected.
struct ArgumentCase {
    std::vector<std::string> args;
    int32_t period;
    bool warns;
};

class CommandLineTest : public ::testing::TestWithParam<ArgumentCase> {
  protected:
    platform::Machine machine{testing_support::testConfig()};
    // timerPeriod is a global that outlives a test, so without the reset a value parsed for one
    // row could still be there in the next.
    void SetUp() override { shell::resetModuleState(); }
};

TEST_P(CommandLineTest, SetsThePeriodOrWarnsAndAssumesTheDefault) {
    const ArgumentCase& c = GetParam();
    shell::readCommandLine(c.args);
    EXPECT_EQ(shell::timerPeriod, c.period);
    // args[0] is read only in the warning branch, so a row with an empty argument list must have
    // warns false.
    const std::string expected = c.warns ? "Warning: invalid timer-tick number (" + c.args[0] +
                                               ")\r\nassuming BIOS default of $10000\r\n"
                                         : "";
    EXPECT_EQ(machine.stdoutText(), expected);
}

// A dollar sign marks hexadecimal and may follow a minus: $5d38 is 5*4096 + 13*256 + 3*16 + 8 =
// 23864. The range is that of int32_t, so 2147483648 and $80000000, both one past the maximum,
// fall back to 65536.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(ArgumentCase{{}, 65536, false}, ArgumentCase{{"$10000"}, 65536, false},
                      ArgumentCase{{"65536"}, 65536, false}, ArgumentCase{{"0"}, 0, false},
                      ArgumentCase{{"-100"}, -100, false}, ArgumentCase{{"+23864"}, 23864, false},
                      ArgumentCase{{"$5d38", "ignored"}, 23864, false},
                      ArgumentCase{{"$5D38"}, 23864, false}, ArgumentCase{{"-$10"}, -16, false},
                      ArgumentCase{{"2147483647"}, 2147483647, false},
                      ArgumentCase{{"-2147483648"}, INT32_MIN, false},
                      ArgumentCase{{"12a"}, 65536, true}, ArgumentCase{{"2147483648"}, 65536, true},
                      ArgumentCase{{"99999999999999999999"}, 65536, true},
                      ArgumentCase{{"$80000000"}, 65536, true}, ArgumentCase{{"$"}, 65536, true},
                      ArgumentCase{{""}, 65536, true}, ArgumentCase{{"-"}, 65536, true},
                      ArgumentCase{{"$12g"}, 65536, true}, ArgumentCase{{" 5"}, 65536, true},
                      ArgumentCase{{"1e3"}, 65536, true}));

class ScenePaletteTest : public ::testing::Test {
  protected:
    platform::Machine machine{testing_support::testConfig()};
};

TEST_F(ScenePaletteTest, BrightnessZeroBlacksTheSceneEntriesOnly) {
    gfx::setMode13h();
    // Taken after the mode set and before the scene palette is written, so an entry that
    // setScenePalette leaves alone must still match.
    const auto entry8 = machine.dacEntry(8);
    const auto entry64 = machine.dacEntry(64);
    shell::setScenePalette(0);
    for (int i : {0, 1, 2, 3, 4, 16, 127}) {
        EXPECT_EQ(machine.dacEntry(i), (std::array<uint8_t, 3>{0, 0, 0})) << i;
    }
    for (int i = 128; i < 256; ++i) ASSERT_EQ(machine.dacEntry(i)[0], 0) << i;
    EXPECT_EQ(machine.dacEntry(8), entry8);
    EXPECT_EQ(machine.dacEntry(64), entry64);
    EXPECT_NE(entry8, (std::array<uint8_t, 3>{0, 0, 0})) << "the default palette was loaded";
}

TEST_F(ScenePaletteTest, FullBrightnessGivesTheTableColours) {
    shell::setScenePalette(63);
    using Rgb = std::array<uint8_t, 3>;
    EXPECT_EQ(machine.dacEntry(0), (Rgb{0, 0, 0}));
    EXPECT_EQ(machine.dacEntry(1), (Rgb{63, 0, 0}));
    EXPECT_EQ(machine.dacEntry(2), (Rgb{0, 63, 0}));
    EXPECT_EQ(machine.dacEntry(3), (Rgb{0, 0, 63}));
    EXPECT_EQ(machine.dacEntry(4), (Rgb{63, 0, 63}));
    EXPECT_EQ(machine.dacEntry(16), (Rgb{63, 31, 15}));
    EXPECT_EQ(machine.dacEntry(127), (Rgb{0, 0, 0}));
    EXPECT_EQ(machine.dacEntry(128), (Rgb{0, 0, 0}));
    EXPECT_EQ(machine.dacEntry(255), (Rgb{62, 62, 62})) << "the ramp tops out at 62";
    // Each grey is (index - 128) * 63 / 128 with the fraction dropped: entry 193 gives 65 * 63 /
    // 128 = 31.99, hence 31, so rounding to nearest would fail here.
    const int frameGreys[][2] = {{159, 15}, {177, 24}, {193, 31}, {209, 39}, {218, 44}, {226, 48}};
    for (const auto& [index, grey] : frameGreys) {
        EXPECT_EQ(machine.dacEntry(index), (Rgb{uint8_t(grey), uint8_t(grey), uint8_t(grey)}))
            << index;
    }
}

TEST(StartUp, WithoutCoprocessorExits255BeforeAnythingStarts) {
    auto config = testing_support::testConfig();
    config.coprocessor = false;
    platform::Machine machine(config);
    const auto timerVector = machine.vector(8);
    const auto keyboardVector = machine.vector(9);
    const uint8_t modeBefore = machine.videoMode();

    // The argument is one that readCommandLine would warn about, so the exact output below also
    // shows that the run ends before the argument is reported.
    EXPECT_EQ(machine.exec(shell::programMain, {"12a"}), 255);

    EXPECT_EQ(machine.stdoutText(), "Numeric co-processor required\r\n");
    EXPECT_EQ(gfx::rowOffset320[199], 0) << "no module was initialised";
    EXPECT_EQ(machine.videoMode(), modeBefore);
    EXPECT_EQ(machine.vector(8), timerVector);
    EXPECT_EQ(machine.vector(9), keyboardVector);
}

}  // namespace
