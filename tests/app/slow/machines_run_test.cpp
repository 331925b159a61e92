// SPDX-License-Identifier: MIT
// The period machines in runs of the part: the pace follows the machine, every machine's run is
// reproducible, and --machine list measures them all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/machine_pace.h"
#include "platform/machines.h"

namespace {

namespace fs = std::filesystem;

// Pace is measured only up to this order, while the hash runs start at SHORT_RUN_ORDER and play
// just the tail of the part, which keeps two runs for each machine affordable.
constexpr uint16_t PACE_END_ORDER = 24;   // past the voxel window's preparation
constexpr uint16_t SHORT_RUN_ORDER = 30;  // the fade-out and the finale
constexpr uint32_t SHORT_RUN_SEED = 7;
constexpr double TUNED_PASSES_PER_SECOND = 40'000;  // the 386DX-33's, as its cost was tuned

// A file that cannot be opened gives an empty string, which the check for empty hashes in the test
// below turns into a failure.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The frame hashes of a short headless run on `machine`.
std::string shortRunHashes(const platform::MachinePreset& machine, const std::string& tag) {
    const fs::path file = fs::path(testing::TempDir()) /
                          ("mazepart_machine_" + tag + "_" + std::to_string(::getpid()));
    app::Options options;
    options.headless = true;
    // With the virtual clock and a fixed seed, the machine is the only option that differs between
    // calls, apart from the file's name.
    options.clock = platform::ClockMode::Virtual;
    options.seed = SHORT_RUN_SEED;
    options.startOrder = SHORT_RUN_ORDER;
    options.machine = machine;
    options.frameHashesFile = file;
    std::ostringstream err;
    // ASSERT_EQ cannot be used in a function that returns a value, so after a failed run the
    // reading still goes on.
    EXPECT_EQ(app::runWithOptions(options, err), 0) << err.str();
    const std::string hashes = readFile(file);
    // The next machine uses the same tags, so a file left here could pass for the hashes of a run
    // that wrote none.
    fs::remove(file);
    return hashes;
}

TEST(PeriodMachines, PaceFollowsTheMachine) {
    // Holds the pace of the preset before, so the presets must come in order from slowest to
    // fastest, and two of equal pace would fail.
    app::MachinePace slower;
    for (const platform::MachinePreset& machine : platform::machinePresets()) {
        SCOPED_TRACE(std::string(machine.name));
        const app::MachinePace pace = app::measurePace(machine, PACE_END_ORDER);
        EXPECT_GT(pace.passesPerSecond, slower.passesPerSecond);
        EXPECT_GT(pace.generationsPerMinute, slower.generationsPerMinute);
        // One piece per voxel tick (70 a second), 38 pieces, on every machine.
        EXPECT_GT(pace.voxelPreparationSeconds, 0.5);
        // 38 / 70 is about 0.54 s; a preparation that grew longer on a slow machine would leave
        // this range.
        EXPECT_LT(pace.voxelPreparationSeconds, 0.7);
        // Only the default preset has a tuned figure to meet, within a tenth: 36,000 to 44,000
        // passes a second.
        if (machine.name == platform::defaultMachinePreset().name) {
            EXPECT_NEAR(pace.passesPerSecond, TUNED_PASSES_PER_SECOND,
                        TUNED_PASSES_PER_SECOND / 10);
        }
        slower = pace;
    }
}

TEST(PeriodMachines, EachMachineRunsTheSameTwiceAndDiffersFromTheOthers) {
    std::vector<std::string> runs;
    for (const platform::MachinePreset& machine : platform::machinePresets()) {
        SCOPED_TRACE(std::string(machine.name));
        const std::string first = shortRunHashes(machine, "first");
        const std::string second = shortRunHashes(machine, "second");
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first, second);
        // Comparing with all earlier runs covers each pair of machines once.
        for (const std::string& other : runs) EXPECT_NE(first, other);
        runs.push_back(first);
    }
}

TEST(PeriodMachines, ListMeasuresEveryMachine) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(app::run({"--machine", "list"}, out, err), 0);
    EXPECT_EQ(err.str(), "");
    const std::string list = out.str();
    for (const platform::MachinePreset& machine : platform::machinePresets()) {
        // The newline ties the name to the start of a line, so the same text further along a row
        // does not count.
        const size_t row = list.find("\n" + std::string(machine.name));
        ASSERT_NE(row, std::string::npos) << machine.name << " in\n" << list;
        EXPECT_NE(list.find(machine.displayName, row), std::string::npos) << machine.name;
    }
    // The default machine is the one whose name is followed by a star.
    EXPECT_NE(list.find(std::string(platform::defaultMachinePreset().name) + " *"),
              std::string::npos);
}

}  // namespace
