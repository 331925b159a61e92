// SPDX-License-Identifier: MIT
// The host's music on the command line: --module, --mute and the run's WAV.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "app/app.h"
#include "frontend/wav_writer.h"
#include "host/host.h"
#include "host/mod_writer.h"
#include "host/module_music.h"
#include "support/app_run.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t RATE = 48000;
constexpr size_t WAV_HEADER = 44;
constexpr size_t BYTES_PER_FRAME = 4;

using testing_support::runApp;

fs::path freshDir(const std::string& name) {
    const fs::path dir = fs::path(testing::TempDir()) / ("mazepart_module_" + name);
    fs::remove_all(dir);
    return dir;
}

TEST(ModuleOption, AFileThatIsNotAPlayableModuleIsOneLineAndExit2BeforeTheRun) {
    const fs::path dir = freshDir("bad");
    fs::create_directories(dir);
    std::ofstream(dir / "notes.txt") << "no module here\n";
    std::ofstream(dir / "empty.mod");
    // Devices and a FIFO without a writer would be read for ever or block; a file past the limit
    // (sparse here) is refused before it is read.
    ASSERT_EQ(mkfifo((dir / "fifo.mod").c_str(), 0600), 0);
    std::ofstream(dir / "huge.mod");
    fs::resize_file(dir / "huge.mod", host::MAX_MODULE_BYTES + 1);
    const fs::path out = dir / "out";
    for (const fs::path& file :
         {dir / "missing.mod", dir / "notes.txt", dir / "empty.mod", dir, fs::path("/dev/zero"),
          fs::path("/dev/urandom"), dir / "fifo.mod", dir / "huge.mod"}) {
        const testing_support::AppOutcome o =
            runApp({"--headless", "--module", file.string(), "--snapshot-at", "31:0", "--out",
                    out.string()});
        EXPECT_EQ(o.exitCode, app::EXIT_BAD_OPTIONS) << file;
        EXPECT_FALSE(o.ran) << file;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.err.rfind("mazepart: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find(file.string()), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(out / frontend::RUN_WAV_NAME)) << file;
    }
    fs::remove_all(dir);
}

// The module as a word of its own: a name the system cannot look up goes to the loader, which
// says why.
TEST(ModuleOption, AWordTheSystemCannotLookUpIsOneLineAndExit2) {
    const std::string longName(5000, 'a');
    const testing_support::AppOutcome o = runApp({"--headless", longName});
    EXPECT_EQ(o.exitCode, app::EXIT_BAD_OPTIONS);
    EXPECT_FALSE(o.ran);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find("File name too long"), std::string::npos) << o.err;
}

TEST(ModuleOption, TheRunsWavHoldsExactlyTheEmulatedTimeThatPassed) {
    const fs::path out = freshDir("wav");
    // From the last order only the finale runs: about one order of music.
    uint64_t musicNs = 0;  // emulated time from the music's start to the end of the run
    const testing_support::AppOutcome o =
        runApp({"--headless", "--seed", "1", "--start-order", "31", "--out", out.string()},
               [&](platform::Machine& machine) { musicNs = machine.now() - host::hostStartNs(); });
    ASSERT_EQ(o.exitCode, 0) << o.err;
    ASSERT_TRUE(o.ran);
    const uint64_t frames = frontend::framesForDuration(musicNs, RATE);
    EXPECT_GT(frames, 7 * RATE);  // the finale waits for row 63 of order 31
    EXPECT_EQ(fs::file_size(out / frontend::RUN_WAV_NAME), WAV_HEADER + BYTES_PER_FRAME * frames);
    EXPECT_EQ(o.err, "mazepart: wrote 1 file to " + out.string() + "\n");
    fs::remove_all(out);
}

}  // namespace
