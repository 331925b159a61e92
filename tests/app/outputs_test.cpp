// Where the command's outputs go: one file for each, and what it says of a stream it cannot write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "frontend/headless_video.h"
#include "support/app_run.h"

namespace {

namespace fs = std::filesystem;

using testing_support::runApp;

TEST(Outputs, TwoOutputsOnOnePathAreRefusedBeforeTheRun) {
    const fs::path dir =
        fs::path(testing::TempDir()) / ("mazepart_outputs_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    std::ofstream(dir / "kept.txt") << "not to be overwritten\n";
    fs::create_hard_link(dir / "kept.txt", dir / "hard.txt");
    const std::string d = dir.string();
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--record", d + "/c.y4m", "--frame-hashes", d + "/c.y4m"},
         "--record and --frame-hashes would both write " + d + "/c.y4m"},
        {{"--record", d + "/c.y4m", "--frame-hashes", d + "/out/../c.y4m"}, "would both write"},
        {{"--record", "-", "--frame-hashes", "-"},
         "--record and --frame-hashes cannot both go to standard output"},
        {{"--record", d + "/v.y4m", "--frame-hashes", d + "/v.wav"},
         "the sound of --record and --frame-hashes would both write " + d + "/v.wav"},
        {{"--out", d + "/out", "--frame-hashes", d + "/out/run.wav"},
         "the run's sound and --frame-hashes"},
        {{"--snapshot-at", "31:5", "--out", d + "/out", "--frame-hashes", d + "/out/31-5.dump"},
         "the snapshot at 31:5 and --frame-hashes"},
        {{"--module", d + "/kept.txt", "--frame-hashes", d + "/hard.txt"},
         "--frame-hashes (" + d + "/hard.txt) would overwrite the --module file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless", "--start-order", "31"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testing_support::AppOutcome o = runApp(args);
        const std::string shown = testing::PrintToString(c.args);
        EXPECT_EQ(o.exitCode, app::EXIT_BAD_OPTIONS) << shown;
        EXPECT_FALSE(o.ran) << shown;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << shown << ": " << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
    std::ifstream kept(dir / "kept.txt");
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, "not to be overwritten");
    fs::remove_all(dir);
}

// A stream that takes nothing, like standard output on a full disk.
class RefusingBuffer : public std::streambuf {
  protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(Outputs, HelpThatCannotBeWrittenIsAnErrorOnStderr) {
    RefusingBuffer refusing;
    std::ostream out(&refusing);
    std::ostringstream err;
    const app::ParseResult parsed = app::parseCommandLine({"--help"}, out, err);
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_EQ(parsed.exitCode, app::EXIT_OUTPUT_FAILED);
    const std::string said = err.str();
    EXPECT_EQ(said.rfind("mazepart: cannot write the help to standard output", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

}  // namespace

namespace {

fs::path scratchDir(const std::string& name) {
    const fs::path dir =
        fs::path(testing::TempDir()) / ("mazepart_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder no file can be made in: read-only for anyone but root, and /proc for root.
fs::path unwritableDir(const fs::path& scratch) {
    if (::geteuid() == 0) return "/proc";
    const fs::path dir = scratch / "read-only";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    return dir;
}

// Every output that cannot be opened is said before the run, naming the file asked for, and the
// run does not start.
TEST(Outputs, OutputsThatCannotBeOpenedAreRefusedBeforeTheRun) {
    const fs::path dir = scratchDir("refused");
    std::ofstream(dir / "file") << "x";
    fs::create_directories(dir / "taken");
    const fs::path closed = unwritableDir(dir);
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    std::vector<Case> cases = {
        {{"--record", (dir / "file" / "v.y4m").string()},
         "--record: cannot use " + (dir / "file").string() + " for v.y4m: Not a directory"},
        {{"--frame-hashes", (dir / "taken").string()},
         "cannot write " + (dir / "taken").string() + ": Is a directory"},
        {{"--out", (dir / "file").string(), "--snapshot-at", "31:5"},
         "cannot use " + (dir / "file").string() + " for output: Not a directory"},
        {{"--record", (closed / "v.y4m").string()}, "cannot write " + (closed / "v.y4m").string()},
        {{"--record", (closed / "v.gif").string()}, "cannot write " + (closed / "v.gif").string()},
        {{"--record", (closed / "v.flac").string()},
         "cannot write " + (closed / "v.flac").string()},
        {{"--record", (closed / "%03d.png").string()},
         "cannot write " + (closed / "000.png").string()},
        {{"--frame-hashes", (closed / "h.txt").string()},
         "cannot write " + (closed / "h.txt").string()},
        {{"--snapshot-at", "31:5", "--out", closed.string()}, "cannot"},
    };
    if (frontend::ffmpegInstalled()) {
        cases.push_back({{"--record", (closed / "v.mp4").string()},
                         "cannot write " + (closed / "v.mp4").string()});
    }
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless", "--start-order", "31"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testing_support::AppOutcome o = runApp(args);
        const std::string shown = testing::PrintToString(c.args);
        EXPECT_EQ(o.exitCode, app::EXIT_BAD_OPTIONS) << shown << ": " << o.err;
        EXPECT_FALSE(o.ran) << shown;
        EXPECT_EQ(o.err.rfind("mazepart: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << shown << ": " << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
    // Nothing was made, not even a temporary file.
    const std::vector<std::string> before =
        ::geteuid() == 0 ? std::vector<std::string>{"file", "taken"}
                         : std::vector<std::string>{"file", "read-only", "taken"};
    EXPECT_EQ(filesIn(dir), before);
    if (::geteuid() != 0) {
        EXPECT_TRUE(fs::is_empty(closed));
        fs::permissions(closed, fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(dir);
}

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
