// SPDX-License-Identifier: MIT
// Whole runs of the part through the command, on the virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "app/app.h"
#include "host/host.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t TEXT_MODE = 0x03;
constexpr size_t DUMP_SIZE = 65536 + 768;

struct Outcome {
    int exitCode = -1;
    uint8_t videoMode = 0;
    host::MusicPosition end;
    uint64_t endNs = 0;
    std::string err;
};

// `partArgs` go after "--" to the part.
Outcome runApp(std::vector<std::string> args, const fs::path& out,
               const std::vector<std::string>& partArgs = {}) {
    args.insert(args.end(), {"--out", out.string()});
    if (!partArgs.empty()) {
        args.push_back("--");
        args.insert(args.end(), partArgs.begin(), partArgs.end());
    }
    std::ostringstream cout;
    std::ostringstream cerr;
    const app::ParseResult parsed = app::parseCommandLine(args, cout, cerr);
    Outcome outcome;
    if (!parsed.options) {
        outcome.err = cerr.str();
        return outcome;
    }
    outcome.exitCode = app::runWithOptions(*parsed.options, cerr, [&](platform::Machine& machine) {
        outcome.videoMode = machine.videoMode();
        outcome.end = host::hostPosition();
        outcome.endNs = machine.now();
    });
    outcome.err = cerr.str();
    return outcome;
}

std::vector<uint8_t> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path freshDir(const std::string& name) {
    const fs::path dir =
        fs::path(testing::TempDir()) / ("mazepart_run_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    return dir;
}

TEST(WholeRun, SameSeedSameDumpEndingInTextMode) {
    const std::vector<std::string> args = {"--headless", "--clock",       "virtual",    "--seed",
                                           "1",          "--snapshot-at", "22:63,26:32"};
    const fs::path first = freshDir("first");
    const fs::path second = freshDir("second");
    const Outcome a = runApp(args, first);
    const Outcome b = runApp(args, second);

    for (const Outcome& o : {a, b}) {
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.videoMode, TEXT_MODE);
        // The loop ends at order 31 and the finale at row 63.
        EXPECT_EQ(o.end.order, 31);
        EXPECT_EQ(o.end.row, 63);
    }
    for (const char* name : {"22-63", "26-32"}) {
        const std::vector<uint8_t> dumpA = readFile(first / (std::string(name) + ".dump"));
        ASSERT_EQ(dumpA.size(), DUMP_SIZE) << name;
        EXPECT_TRUE(dumpA == readFile(second / (std::string(name) + ".dump"))) << name;
        EXPECT_TRUE(fs::exists(first / (std::string(name) + ".png"))) << name;
    }
    // By the end of the fade-in the frame's middle grey, index 193, is (nearly) at full
    // brightness, 32 (31 if the loop has not yet seen row 63).
    const std::vector<uint8_t> dump = readFile(first / "22-63.dump");
    EXPECT_GE(dump[65536 + 193 * 3], 31);
}

TEST(WholeRun, AnotherSeedAnotherMaze) {
    const fs::path one = freshDir("seed1");
    const fs::path two = freshDir("seed2");
    const std::vector<std::string> base = {"--headless", "--start-order", "22",  "--snapshot-at",
                                           "22:63",      "--esc-at",      "23:0"};
    std::vector<std::string> args1 = base;
    args1.insert(args1.end(), {"--seed", "1"});
    std::vector<std::string> args2 = base;
    args2.insert(args2.end(), {"--seed", "2"});
    ASSERT_EQ(runApp(args1, one).exitCode, 0);
    ASSERT_EQ(runApp(args2, two).exitCode, 0);
    EXPECT_FALSE(readFile(one / "22-63.dump") == readFile(two / "22-63.dump"));
}

// At 22:0 the press comes before the part has taken the keyboard: it reaches the part as soon
// as it listens.
TEST(WholeRun, EscEndsTheLoopAndTheFinaleStillRunsToRow63) {
    for (const char* at : {"22:0", "22:10"}) {
        const Outcome o = runApp({"--headless", "--seed", "1", "--esc-at", at}, freshDir("esc"));
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.videoMode, TEXT_MODE);
        EXPECT_EQ(o.end.order, 22) << at;
        EXPECT_EQ(o.end.row, 63) << at;
    }
}

// The longest period passes the host's turn on once in 2^31 PIT clocks, half an hour of the
// own ticks: the music then jumps past the end order and the run ends.
TEST(WholeRun, TheLongestTimerPeriodStillReachesTheHostAndEnds) {
    const Outcome o = runApp({"--headless", "--seed", "1", "--start-order", "0"},
                             freshDir("period"), {"$7FFFFFFF"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_GE(o.endNs, 1800'000'000'000u);  // 2^31 / 1193181 s
    EXPECT_GT(o.end.order, 31);
}

}  // namespace
