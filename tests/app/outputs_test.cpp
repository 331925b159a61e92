// SPDX-License-Identifier: MIT
// Where the command's outputs go: one file for each, and what it says of a stream it cannot write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "frontend/headless_video.h"
#include "support/app_run.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using testing_support::runApp;

// Each case names one file twice, as two outputs or as an output and the module read. It must end
// with EXIT_BAD_OPTIONS, no run and a single line on stderr. Clashes have to be found by where the
// paths lead, not by their spelling, and they include files the options only imply, such as the
// sound beside a recording.
TEST(Outputs, TwoOutputsOnOnePathAreRefusedBeforeTheRun) {
    const fs::path dir =
        fs::path(testing::TempDir()) / ("mazepart_outputs_" + std::to_string(::getpid()));
    // A folder left by an earlier process with the same id goes first, since create_hard_link
    // throws when the new name already exists.
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    std::ofstream(dir / "kept.txt") << "not to be overwritten\n";
    // Two names for one file: comparing the paths, even resolved ones, would not show that writing
    // hard.txt destroys kept.txt.
    fs::create_hard_link(dir / "kept.txt", dir / "hard.txt");
    const std::string d = dir.string();
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // In the second case /out/../c.y4m resolves to /c.y4m. The fourth relies on v.y4m bringing a
    // v.wav with it, the fifth on run.wav in the --out folder, and the sixth on the snapshot at
    // 31:5 being written as 31-5.dump.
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
    // The hard link shares these contents, so a run that had truncated hard.txt would leave an
    // empty line here.
    std::ifstream kept(dir / "kept.txt");
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, "not to be overwritten");
    fs::remove_all(dir);
}

// A stream that takes nothing, like standard output on a full disk.
class RefusingBuffer : public std::streambuf {
  protected:
    // No put area is ever set, so the first character written already comes here, and eof makes
    // the ostream set its badbit.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

// Parsing prints the help itself, so a result without options must carry the failed write in its
// exit code.
TEST(Outputs, HelpThatCannotBeWrittenIsAnErrorOnStderr) {
    RefusingBuffer refusing;
    std::ostream out(&refusing);
    std::ostringstream err;
    const app::ParseResult parsed = app::parseCommandLine({"--help"}, out, err);
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_EQ(parsed.exitCode, app::EXIT_OUTPUT_FAILED);
    const std::string said = err.str();
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(said.rfind("mazepart: cannot write the help to standard output", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

}  // namespace

namespace {

using testing_support::filesIn;
using testing_support::scratchDir;

// A folder no file can be made in: read-only for anyone but root, and /proc for root.
fs::path unwritableDir(const fs::path& scratch) {
    // Root is not held back by permission bits, so a read-only folder would still take its files;
    // /proc refuses new ones even from root.
    if (::geteuid() == 0) return "/proc";
    const fs::path dir = scratch / "read-only";
    fs::create_directories(dir);
    // Without the write bit no file can be created. Execute stays so that paths inside can be
    // looked up, and read so that the test can list the folder at the end.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    return dir;
}

// Every output that cannot be opened is said before the run, naming the file asked for, and the
// run does not start.
TEST(Outputs, OutputsThatCannotBeOpenedAreRefusedBeforeTheRun) {
    const fs::path dir = scratchDir("refused");
    // A plain file where a folder is needed gives "Not a directory"; the folder "taken" where a
    // file is wanted gives "Is a directory".
    std::ofstream(dir / "file") << "x";
    fs::create_directories(dir / "taken");
    const fs::path closed = unwritableDir(dir);
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The numbered pictures of %03d.png are tried with number 0, so the message names 000.png. In
    // the first case the parent is what cannot be used, so the message names it apart from v.y4m.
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
    // Recording an .mp4 depends on ffmpeg, so without it the refusal need not be about the folder.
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
    // Folders count as well as files, in sorted order; read-only is there only when unwritableDir
    // made it, which it does not for root.
    EXPECT_EQ(filesIn(dir), before);
    // /proc is left out: it is never empty, and its permissions are not the test's to change.
    if (::geteuid() != 0) {
        EXPECT_TRUE(fs::is_empty(closed));
        fs::permissions(closed, fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(dir);
}

}  // namespace
