// SPDX-License-Identifier: MIT
// Whole runs against a module of the test's own: the part follows the module's real positions.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "app/app.h"
#include "host/host.h"
#include "host/mod_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t DAC_IN_DUMP = 65536;
constexpr size_t TRAIL_1_RED = DAC_IN_DUMP + 3 * 1;  // red of entry 1 is the scene's brightness
constexpr int ORDERS = 32;                           // 0..31: the part's end order is the last
constexpr uint8_t FAST_SPEED = 3;                    // 60 ms rows: a shorter run

// A quiet module whose pattern for order 22 may end early with a pattern break; a tempo (BPM,
// 32 or more) in place of the default 125 when one is given.
fs::path writeModule(const fs::path& file, int breakRowIn22, uint8_t speed = FAST_SPEED,
                     uint8_t tempo = 0) {
    host::ModSong song;
    host::ModSample tone;
    tone.name = "tone";
    for (int i = 0; i < 32; ++i) tone.data.push_back(static_cast<int8_t>(i < 16 ? 40 : -40));
    tone.loopLength = 32;
    song.samples.push_back(tone);
    for (int order = 0; order < ORDERS; ++order) {
        host::ModPattern pattern{};
        pattern[0][0] = {host::modNote("A-1"), 1, host::EFFECT_SET_SPEED, speed};
        if (tempo != 0) pattern[0][2] = {host::NO_NOTE, 0, host::EFFECT_SET_SPEED, tempo};
        if (order == 22 && breakRowIn22 >= 0) {
            pattern[breakRowIn22][1] = {host::NO_NOTE, 0, host::EFFECT_PATTERN_BREAK, 0};
        }
        song.patterns.push_back(pattern);
        song.orders.push_back(static_cast<uint8_t>(order));
    }
    const std::vector<uint8_t> bytes = host::writeMod(song);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return file;
}

// The scene's brightness in the snapshot at 23:2, after the fade-in's pattern.
int brightnessAfterFadeIn(const fs::path& module, const fs::path& out) {
    std::ostringstream cout;
    std::ostringstream cerr;
    const app::ParseResult parsed =
        app::parseCommandLine({"--headless", "--seed", "1", "--module", module.string(),
                               "--snapshot-at", "23:2", "--out", out.string()},
                              cout, cerr);
    EXPECT_TRUE(parsed.options.has_value()) << cerr.str();
    if (!parsed.options) return -1;
    host::MusicPosition end;
    const int exitCode = app::runWithOptions(
        *parsed.options, cerr, [&](platform::Machine&) { end = host::hostPosition(); });
    EXPECT_EQ(exitCode, 0) << cerr.str();
    EXPECT_EQ(end.order, ORDERS - 1);
    EXPECT_EQ(end.row, 63);
    std::ifstream in(out / "23-2.dump", std::ios::binary);
    const std::vector<uint8_t> dump{std::istreambuf_iterator<char>(in), {}};
    return dump.size() > TRAIL_1_RED ? dump[TRAIL_1_RED] : -1;
}

TEST(ModuleRun, TheFadeInFollowsTheModulesPattern22) {
    const fs::path dir = fs::path(testing::TempDir()) / "mazepart_module_run";
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_EQ(brightnessAfterFadeIn(writeModule(dir / "whole.mod", -1), dir / "whole"), 63);
    // Broken off after row 31, the fade-in stops half way and the scene stays at that brightness.
    EXPECT_EQ(brightnessAfterFadeIn(writeModule(dir / "break.mod", 31), dir / "break"), 31);
    fs::remove_all(dir);
}

// At speed 1 and tempo 255 a row lasts 9.8 ms, and once the part has given the timer back the
// host publishes 18.2 times a second, five or six rows at a time: row 63 may never be shown. The
// finale still ends in the pattern it began in, at the first position from the next one.
TEST(ModuleRun, AFinaleThatNeverSeesRow63EndsWhenItsPatternDoes) {
    const fs::path dir = fs::path(testing::TempDir()) / "mazepart_module_fast";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path module = writeModule(dir / "fast.mod", -1, 1, 255);
    std::ostringstream cout;
    std::ostringstream cerr;
    const app::ParseResult parsed = app::parseCommandLine(
        {"--headless", "--seed", "1", "--module", module.string()}, cout, cerr);
    ASSERT_TRUE(parsed.options.has_value()) << cerr.str();
    host::MusicPosition end;
    const int exitCode = app::runWithOptions(
        *parsed.options, cerr, [&](platform::Machine&) { end = host::hostPosition(); });
    EXPECT_EQ(exitCode, 0) << cerr.str();
    EXPECT_EQ(end.order, ORDERS) << "row " << end.row;  // the pattern after the end order's
    EXPECT_LT(end.row, 8);
    fs::remove_all(dir);
}

}  // namespace
