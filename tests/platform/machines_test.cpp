// SPDX-License-Identifier: MIT
// The table of period machines, and a machine charging its row's costs.
#include "platform/machines.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "platform/machine.h"
#include "support/test_machine.h"

namespace {

// The figures are pinned because advanceNs in the DOS tests counts on 125 ns a video byte. The
// last check ties a default-built MachineConfig to the same row, so the two defaults cannot drift
// apart.
TEST(MachinePresets, TheDefaultIsThePaceEveryRunHadBefore) {
    const platform::MachinePreset& row = platform::defaultMachinePreset();
    EXPECT_EQ(row.name, "386dx-33");
    EXPECT_EQ(row.catchUpCostNs, 3350u);
    EXPECT_EQ(row.videoByteCostNs, 125u);
    EXPECT_EQ(platform::MachineConfig{}.machine.name, row.name);
}

TEST(MachinePresets, NamesAreUniqueAndFoundCaseAside) {
    std::set<std::string> names;
    // Starts at the largest value so that the first row passes the strict comparison; after that,
    // two rows of equal catch-up cost fail.
    uint64_t slowerCatchUp = UINT64_MAX;
    for (const platform::MachinePreset& row : platform::machinePresets()) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_TRUE(names.insert(std::string(row.name)).second) << "two rows of one name";
        EXPECT_FALSE(row.displayName.empty());
        // Compares addresses: the lookup has to return the table's own row, not a copy of it.
        EXPECT_EQ(platform::findMachinePreset(row.name), &row);
        std::string upper(row.name);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(platform::findMachinePreset(upper), &row);
        // Slowest first, every cost a real one.
        EXPECT_LT(row.catchUpCostNs, slowerCatchUp);
        EXPECT_GT(row.videoByteCostNs, 0u);
        slowerCatchUp = row.catchUpCostNs;
    }
    EXPECT_GE(names.size(), 4u);
    EXPECT_EQ(platform::findMachinePreset("list"), nullptr);
    EXPECT_EQ(platform::findMachinePreset(""), nullptr);
    // The default row's name short of its last digit: a mere prefix must not match.
    EXPECT_EQ(platform::findMachinePreset("386dx-3"), nullptr);
}

TEST(MachinePresets, AMachineChargesItsRowsCosts) {
    for (const platform::MachinePreset& row : platform::machinePresets()) {
        SCOPED_TRACE(std::string(row.name));
        platform::MachineConfig config = testing_support::testConfig();
        config.machine = row;
        platform::Machine machine(config);
        const uint64_t start = machine.now();
        pc::catchUp();
        EXPECT_EQ(machine.now() - start, row.catchUpCostNs);
        pc::chargeVideoWrite(1000);
        // Both charges add up exactly: the 386dx-33 row gives 3350 + 1000 * 125 = 128350 ns.
        EXPECT_EQ(machine.now() - start, row.catchUpCostNs + 1000 * row.videoByteCostNs);
    }
}

}  // namespace
