// SPDX-License-Identifier: MIT
// Whole runs through the command that check what it writes and says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "app/app.h"
#include "frontend/headless_video.h"
#include "support/app_run.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using testing_support::runApp;

using testing_support::filesIn;
using testing_support::scratchDir;

// A run writes the files asked for and nothing else: names like those a two-pass encoder would
// use beside it stay as they were, and no temporary file is left.
TEST(Outputs, ARunTouchesNoFileItWasNotAskedToWrite) {
    const fs::path dir = scratchDir("untouched");
    const std::vector<std::string> theirs = {"run.video.mp4", "run.sound.wav", "run.mp4.tmp",
                                             ".run.mp4"};
    for (const std::string& name : theirs) std::ofstream(dir / name) << "keep";
    std::vector<std::string> records = {"run.y4m", "run.gif", "run.flac"};
    if (frontend::ffmpegInstalled()) records.push_back("run.mp4");
    for (const std::string& record : records) {
        const testing_support::AppOutcome o = runApp({"--headless", "--seed", "1", "--start-order",
                                                      "31", "--record", (dir / record).string()});
        EXPECT_EQ(o.exitCode, 0) << record << ": " << o.err;
        EXPECT_TRUE(fs::exists(dir / record)) << record;
    }
    for (const std::string& name : theirs) {
        std::ifstream in(dir / name);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "keep") << name;
    }
    std::vector<std::string> expected = theirs;
    expected.insert(expected.end(), records.begin(), records.end());
    expected.push_back("run.wav");  // beside the .y4m
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(dir), expected);
    fs::remove_all(dir);
}

// The checks take linear time: ten thousand positions, none reached, are one line.
TEST(Outputs, TenThousandSnapshotPositionsAreCheckedAndSaidAtOnce) {
    const fs::path dir = scratchDir("positions");
    std::string positions;
    for (int order = 100; order < 10100; ++order) {
        if (!positions.empty()) positions += ',';
        positions += std::to_string(order) + ":0";
    }
    const testing_support::AppOutcome o =
        runApp({"--headless", "--seed", "1", "--start-order", "31", "--snapshot-at",
                positions + ",100:0", "--out", dir.string()});
    EXPECT_EQ(o.exitCode, app::EXIT_OUTPUT_FAILED);
    EXPECT_NE(o.err.find("mazepart: snapshots 100:0, 101:0 and 9998 more not written: the run's "
                         "last picture is at 31:62\n"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"run.wav"});
    fs::remove_all(dir);
}

// A position asked for twice is one snapshot, and the count of files written is the files there.
TEST(Outputs, APositionAskedForTwiceIsOneSnapshot) {
    const fs::path dir = scratchDir("twice");
    const testing_support::AppOutcome o =
        runApp({"--headless", "--seed", "1", "--start-order", "31", "--snapshot-at",
                "31:5,31:5,31:05", "--out", dir.string()});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "mazepart: wrote 3 files to " + dir.string() + "\n");
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"31-5.dump", "31-5.png", "run.wav"}));
    fs::remove_all(dir);
}

}  // namespace
