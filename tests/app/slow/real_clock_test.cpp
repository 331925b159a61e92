// SPDX-License-Identifier: MIT
// A headless run on the real clock shows exactly the frames of the virtual run with the same seed
// and the same key presses: the real clock only ever waits, whatever the hiccups on the way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "app/app.h"
#include "host/mod_writer.h"

namespace {

namespace fs = std::filesystem;

// Rows of 19.6 ms, a little longer than a frame of the finale (which must see row 63 to end):
// an order lasts 1.25 s.
constexpr uint8_t FAST_SPEED = 2;       // ticks a row
constexpr uint8_t FASTEST_TEMPO = 255;  // BPM: a tick lasts 9.8 ms
constexpr int ORDERS = 32;              // 0..31: the part's last order is 31

// Silent orders of fast rows, so that a real-time run of the part's last order is short.
std::vector<uint8_t> fastModule() {
    host::ModSong song;
    host::ModPattern pattern{};
    pattern[0][0] = {host::NO_NOTE, 0, host::EFFECT_SET_SPEED, FAST_SPEED};
    pattern[0][1] = {host::NO_NOTE, 0, host::EFFECT_SET_SPEED, FASTEST_TEMPO};
    song.patterns.push_back(pattern);
    song.orders.assign(ORDERS, 0);
    return host::writeMod(song);
}

std::string runFrameHashes(const std::string& clock, const fs::path& dir, const fs::path& module) {
    const fs::path hashes = dir / (clock + ".hashes");
    std::ostringstream out;
    std::ostringstream err;
    const app::ParseResult parsed = app::parseCommandLine(
        {"--headless", "--clock", clock, "--seed", "5", "--module", module.string(),
         "--start-order", "30", "--esc-at", "30:20", "--frame-hashes", hashes.string()},
        out, err);
    EXPECT_TRUE(parsed.options) << err.str();
    if (!parsed.options) return "";
    EXPECT_EQ(app::runWithOptions(*parsed.options, err), 0) << err.str();
    std::ifstream in(hashes);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RealClock, TheFramesAreTheVirtualRunsFrames) {
    const fs::path dir =
        fs::path(testing::TempDir()) / ("mazepart_real_clock_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path module = dir / "fast.mod";
    const std::vector<uint8_t> bytes = fastModule();
    std::ofstream(module, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const std::string virtualRun = runFrameHashes("virtual", dir, module);
    const std::string realRun = runFrameHashes("real", dir, module);
    EXPECT_GT(std::count(virtualRun.begin(), virtualRun.end(), '\n'), 50);
    EXPECT_TRUE(realRun == virtualRun)
        << "the real-clock run's frames differ from the virtual run's";
    fs::remove_all(dir);
}

}  // namespace
