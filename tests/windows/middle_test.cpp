/*
 * Checks the middle window's stages against the machine's screen, its palette entries and the
 * shared trail buffer. The sine stage fills the table the curves read, the palette stage sets the
 * colour ramp and clears the buffer, and the trail stage fades the buffer, adds the points and
 * shows the result. The tests call these functions directly, except the last one, which goes
 * through middleStep. Table, frequencies, phase and buffer are globals that outlive a test, so the
 * fixture resets the window before each one.
 */
#include "windows/middle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

#include "assets/assets.h"
#include "gfx/video.h"
#include "platform/machine.h"
#include "shell/random.h"
#include "support/test_machine.h"
#include "windows/stage_support.h"

namespace {

using windows::middle;
using windows::TRAIL_SIZE;
using windows_test::screenPixel;
using windows_test::setSyncOrder;

constexpr uint16_t VIEW_X = 254;
constexpr uint16_t VIEW_Y = 86;

class MiddleWindow : public ::testing::Test {
  protected:
    platform::Machine machine{testing_support::testConfig()};
    windows_test::ScriptedRandom scripted;

    void SetUp() override {
        gfx::resetModuleState();
        gfx::initRowTables();
        shell::resetRandomState();
        windows::middleResetState();
        setSyncOrder(machine, 25);
        windows::middleInit();
    }

    // The shell holds a pointer to the fixture's own scripted source, so it has to be dropped
    // before the fixture is destroyed.
    void TearDown() override { shell::setRandomSource(nullptr); }

    uint8_t& cell(int x, int y) { return middle.trailBuffer[y * TRAIL_SIZE + x]; }

    // Table and buffer ready, frequencies fixed, no position change pending.
    void prepareTrails(std::array<uint16_t, 4> freq) {
        // The palette stage also fills the buffer with TRAIL_BLACK, so cells a test wants lit must
        // be set after this call.
        windows::middleSineStage();
        windows::middlePaletteStage();
        std::copy(freq.begin(), freq.end(), windows::trailFreq);
        // Equal to the order word written in SetUp, so the trail stage sees no new position and
        // keeps the frequencies just copied.
        middle.stagePosition = 25;
    }
};

TEST_F(MiddleWindow, SineTableHasTheTellingEntriesAndSum) {
    windows::middleSineStage();
    // The entries fit 127.5 + 127.5 * sin(2 * pi * i / 512) cut to an integer: entry 64 is 217.66
    // and becomes 217, entry 320 is 37.34 and becomes 37.
    const std::pair<int, int> telling[] = {
        {0, 127},   {1, 129},  {64, 217}, {127, 254}, {128, 255}, {192, 217}, {256, 127},
        {257, 125}, {320, 37}, {383, 0},  {384, 0},   {448, 37},  {511, 125}};
    for (const auto& [index, value] : telling) EXPECT_EQ(windows::sineTable[index], value) << index;
    EXPECT_EQ(std::accumulate(std::begin(windows::sineTable), std::end(windows::sineTable), 0),
              65025);
}

TEST_F(MiddleWindow, PictureGoesToItsPlaceOnly) {
    windows::middlePictureStage();
    for (int y = 0; y < assets::FRAME_PICTURE_HEIGHT; ++y)
        for (int x = 0; x < assets::FRAME_PICTURE_WIDTH; ++x)
            ASSERT_EQ(screenPixel(machine, 252 + x, 76 + y),
                      assets::framePicture[y * assets::FRAME_PICTURE_WIDTH + x])
                << x << "," << y;
    for (int x = 252; x < 320; ++x) {
        EXPECT_EQ(screenPixel(machine, x, 75), 0);
        EXPECT_EQ(screenPixel(machine, x, 152), 0);
    }
    for (int y = 76; y < 152; ++y) EXPECT_EQ(screenPixel(machine, 251, y), 0);
}

TEST_F(MiddleWindow, PaletteRampsFromBlackToOrangeAndClearsTheBuffer) {
    const auto untouched = machine.dacEntry(127);
    std::fill(std::begin(middle.trailBuffer), std::end(middle.trailBuffer), 0);
    windows::middlePaletteStage();
    using Rgb = std::array<uint8_t, 3>;
    // Entry 64 is black; the others follow v = index - 32 with red min(v, 63), green v / 4 and
    // blue v / 2. Entry 96 has v = 64 and so gives (63, 16, 32).
    const std::pair<int, Rgb> rows[] = {{64, {0, 0, 0}},    {65, {33, 8, 16}},  {66, {34, 8, 17}},
                                        {94, {62, 15, 31}}, {95, {63, 15, 31}}, {96, {63, 16, 32}},
                                        {126, {63, 23, 47}}};
    for (const auto& [index, rgb] : rows) EXPECT_EQ(machine.dacEntry(index), rgb) << index;
    EXPECT_EQ(machine.dacEntry(127), untouched);
    for (uint8_t v : middle.trailBuffer) ASSERT_EQ(v, windows::TRAIL_BLACK);
}

// With a table of 255s every sum is 63: all 640 points land on (62, 62).
TEST_F(MiddleWindow, PointsClampToTheLastBlockAndCellsSaturate) {
    prepareTrails({3, 5, 7, 11});
    // 255 / 6 + 255 / 12 = 42 + 21 = 63, which is cut to 62 because a point covers two cells each
    // way and must end at cell 63.
    std::fill(std::begin(windows::sineTable), std::end(windows::sineTable), 255);
    windows::middleTrailStage();
    for (int y = 0; y < TRAIL_SIZE; ++y) {
        for (int x = 0; x < TRAIL_SIZE; ++x) {
            const bool corner = x >= 62 && y >= 62;
            ASSERT_EQ(cell(x, y), corner ? windows::TRAIL_BRIGHTEST : windows::TRAIL_BLACK)
                << x << "," << y;
            ASSERT_EQ(screenPixel(machine, VIEW_X + x, VIEW_Y + y), cell(x, y)) << x << "," << y;
        }
    }
}

TEST_F(MiddleWindow, TrailsFadeOneStepAFrameDownToBlack) {
    prepareTrails({3, 5, 7, 11});
    // Parks all points in the bottom right corner, so the cells set below do nothing but fade.
    std::fill(std::begin(windows::sineTable), std::end(windows::sineTable), 255);
    cell(10, 10) = 70;
    cell(11, 10) = 65;
    cell(0, 0) = 126;
    for (int frame = 0; frame < 3; ++frame) windows::middleTrailStage();
    EXPECT_EQ(cell(10, 10), 67);
    EXPECT_EQ(cell(11, 10), 64);
    EXPECT_EQ(cell(0, 0), 123);
    for (int frame = 0; frame < 10; ++frame) windows::middleTrailStage();
    EXPECT_EQ(cell(10, 10), 64);
    EXPECT_EQ(cell(0, 0), 113);
    // Hit in every frame: the fade comes before the points, otherwise the last step would leave
    // 125.
    EXPECT_EQ(cell(63, 63), 126);
}

// The points of one frame worked out from the curve formulas, pass by pass.
TEST_F(MiddleWindow, FrameFollowsTheCurves) {
    prepareTrails({2, 9, 4, 13});
    windows::trailPhase = 1000;
    std::array<int, TRAIL_SIZE * TRAIL_SIZE> hits{};
    const auto& s = windows::sineTable;
    const uint16_t* f = windows::trailFreq;
    for (int pass = 0; pass < 5; ++pass) {
        const int phase = 1000 + pass;
        for (int i = 0; i < 128; ++i) {
            // p adds the phase after scaling, so it shifts all frequencies alike; q scales phase
            // and i together, so a higher frequency also moves faster.
            auto p = [&](int fr) { return s[((i * fr) / 4 + phase) % 512]; };
            auto q = [&](int fr) { return s[((i + phase) * fr / 4) % 512]; };
            const int x = std::min(p(f[3]) / 6 + q(f[2]) / 12, 62);
            const int y = std::min(p(f[1]) / 12 + q(f[0]) / 6, 62);
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) ++hits[(y + dy) * TRAIL_SIZE + x + dx];
        }
    }
    windows::middleTrailStage();
    // The buffer started at 64 throughout, so a cell's value is its number of hits on top of that,
    // capped at 126.
    for (int k = 0; k < TRAIL_SIZE * TRAIL_SIZE; ++k)
        ASSERT_EQ(middle.trailBuffer[k], std::min(64 + hits[k], 126)) << k;
    // Five passes use phases 1000 to 1004, yet a frame moves the phase on by 6.
    EXPECT_EQ(windows::trailPhase, 1006);
}

// Table indices depend on the phase modulo 2048 only, which 65536 keeps.
TEST_F(MiddleWindow, PhaseWrapContinuesTheCurves) {
    prepareTrails({7, 3, 14, 5});
    windows::trailPhase = 65533;
    windows::middleTrailStage();
    EXPECT_EQ(windows::trailPhase, 3);
    std::array<uint8_t, TRAIL_SIZE * TRAIL_SIZE> wrapped;
    std::copy(std::begin(middle.trailBuffer), std::end(middle.trailBuffer), wrapped.begin());

    std::fill(std::begin(middle.trailBuffer), std::end(middle.trailBuffer), windows::TRAIL_BLACK);
    // This is 2045: the same place in the curves, but the passes do not cross the 16-bit limit.
    // The buffer is cleared first because fading would otherwise carry the earlier frame over.
    windows::trailPhase = 65533 % 2048;
    windows::middleTrailStage();
    EXPECT_TRUE(std::equal(wrapped.begin(), wrapped.end(), std::begin(middle.trailBuffer)));
}

TEST_F(MiddleWindow, NewPositionRedrawsTheFrequenciesOnly) {
    shell::setRandomSource(&scripted);
    for (int k = 0; k < 4; ++k) windows::middleStep();  // picture, table, palette, first frame
    scripted.answers = {0, 13, 6, 2};
    setSyncOrder(machine, 26);
    const uint16_t phase = windows::trailPhase;
    std::array<uint8_t, TRAIL_SIZE * TRAIL_SIZE> trails;
    std::copy(std::begin(middle.trailBuffer), std::end(middle.trailBuffer), trails.begin());

    windows::middleStep();
    // Four draws came with the first frame and four with the new position; a frequency is the
    // answer plus 1.
    EXPECT_EQ(scripted.ranges.size(), 8u);
    EXPECT_EQ((std::array<uint16_t, 4>{windows::trailFreq[0], windows::trailFreq[1],
                                       windows::trailFreq[2], windows::trailFreq[3]}),
              (std::array<uint16_t, 4>{1, 14, 7, 3}));
    EXPECT_EQ(middle.stagePosition, 26);
    EXPECT_EQ(windows::trailPhase, static_cast<uint16_t>(phase + 6));
    // The old trails carry on: a cell lit before is one step darker or lit again, never cleared.
    for (int k = 0; k < TRAIL_SIZE * TRAIL_SIZE; ++k) {
        if (trails[k] > 64) {
            ASSERT_GE(middle.trailBuffer[k], trails[k] - 1) << k;
        }
    }
    EXPECT_EQ(middle.currentStage, windows::middleTrailStage);
}

}  // namespace
