/*
 * Runs the bottom window's stages one at a time and compares the tables, layers and frames they
 * leave with recorded values or plain per-pixel arithmetic. The stages pass their results on
 * through the shared `bottom` state. The sine table has to be built before the plasma, the drift
 * offsets and the frames that use them, and the ring or plasma layer before a frame that reads it.
 * bottomPhase picks where the two views into the layer lie, so tests set it to get known offsets.
 * The blob follows a path of its own: one stage makes its image and starting motion, and the
 * bounce stage then shows and moves it.
 */
#include "windows/bottom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

#include "gfx/video.h"
#include "platform/machine.h"
#include "shell/random.h"
#include "support/test_machine.h"
#include "windows/stage_support.h"

namespace {

using windows::bottom;
using windows::BOTTOM_BUFFER_WIDTH;
using windows::BOTTOM_LAYER_WIDTH;
using windows_test::screenPixel;
using windows_test::setSyncOrder;

// The view covers columns 254 to 317 and rows 152 to 199, so it ends on the last row of a 200-row
// screen.
constexpr uint16_t VIEW_X = 254;
constexpr uint16_t VIEW_Y = 152;

// Gives each test freshly reset modules and an initialised window. bottomInit comes after
// bottomResetState, so the reset cannot wipe what it sets up. The scripted random source is not
// installed here; tests that blur install it themselves.
class BottomWindow : public ::testing::Test {
  protected:
    platform::Machine machine{testing_support::testConfig()};
    windows_test::ScriptedRandom scripted;

    void SetUp() override {
        gfx::resetModuleState();
        gfx::initRowTables();
        shell::resetRandomState();
        windows::bottomResetState();
        setSyncOrder(machine, 26);
        windows::bottomInit();
    }

    // The scripted source is a member of the fixture, so the global pointer to it must be cleared
    // before the fixture is destroyed.
    void TearDown() override { shell::setRandomSource(nullptr); }

    uint8_t layer(int x, int y) const { return bottom.bottomLayer[y * BOTTOM_LAYER_WIDTH + x]; }
    // Turns a column and row into a flat index: (39, 23) is byte 23 * 64 + 39 = 1511.
    uint8_t buffer(int x, int y) const { return bottom.bottomBuffer[y * BOTTOM_BUFFER_WIDTH + x]; }

    // Expects rows 0..47 of bottomBuffer on the screen at (254, 152).
    void expectBufferShown() {
        // Compares with the buffer as it is now, so call this before another stage changes it.
        for (int y = 0; y < windows::BOTTOM_VIEW_HEIGHT; ++y)
            for (int x = 0; x < BOTTOM_BUFFER_WIDTH; ++x)
                ASSERT_EQ(screenPixel(machine, VIEW_X + x, VIEW_Y + y), buffer(x, y))
                    << "x " << x << " y " << y;
    }
};

TEST_F(BottomWindow, SineTableHasTheTellingEntriesAndSum) {
    windows::bottomSineStage();
    // The values fit 127.5 + 127.5 * sin(2 pi i / 512) cut down to a whole number: entry 64 is
    // 217.66, stored as 217.
    const std::pair<int, int> telling[] = {
        {0, 127},   {1, 129},  {64, 217}, {127, 254}, {128, 255}, {192, 217}, {256, 127},
        {257, 125}, {320, 37}, {383, 0},  {384, 0},   {448, 37},  {511, 125}};
    for (const auto& [index, value] : telling) EXPECT_EQ(bottom.sineTable[index], value) << index;
    // Entries half a turn apart add up to 254 after cutting, except 128 and 384, which are exact
    // and give 255: 255 * 254 + 255 = 65025.
    EXPECT_EQ(std::accumulate(std::begin(bottom.sineTable), std::end(bottom.sineTable), 0), 65025);
}

TEST_F(BottomWindow, RingPatternAlternatesTwoPixelRingsAroundTheCentre) {
    windows::bottomRingStage();
    // The colours fit half the distance from (40, 32), cut to a whole number: even gives 9, odd
    // gives 10. The corner (0, 0) is 51.2 away, half of that is 25, so it is 10.
    const std::pair<std::pair<int, int>, int> cells[] = {
        {{40, 32}, 9}, {{41, 32}, 9},  {{42, 32}, 10}, {{43, 32}, 10},
        {{44, 32}, 9}, {{40, 34}, 10}, {{39, 32}, 9},  {{0, 0}, 10}};
    for (const auto& [xy, value] : cells)
        EXPECT_EQ(layer(xy.first, xy.second), value) << xy.first << "," << xy.second;
    for (uint8_t v : bottom.bottomLayer) ASSERT_TRUE(v == 9 || v == 10);
}

TEST_F(BottomWindow, PlasmaHasTheTellingCellsAndStaysInTheGreyRamp) {
    windows::bottomSineStage();
    windows::bottomPlasmaStage();
    EXPECT_EQ(layer(0, 0), 225);
    EXPECT_EQ(layer(1, 0), 228);
    EXPECT_EQ(layer(0, 1), 228);
    EXPECT_EQ(layer(79, 63), 196);
    const auto [lo, hi] =
        std::minmax_element(std::begin(bottom.bottomLayer), std::end(bottom.bottomLayer));
    // The lower bound matters to the average stage, which yields 128 + (sum % 256) / 2. That is
    // the true mean only when the sum is 256 or more: 130 + 249 = 379 gives 128 + 61 = 189.
    EXPECT_GE(*lo, 130);
    EXPECT_LE(*hi, 249);
}

TEST_F(BottomWindow, DriftOffsetsAtTheFirstPhases) {
    windows::bottomSineStage();
    struct Case {
        uint16_t phase;
        uint16_t x1, y1, x2, y2;
    };
    // The two views coincide at phases 0 and 1 and first part at phase 2, by one row. Later tests
    // use phase 0 for equal views and phase 2 for different ones.
    const Case cases[] = {{0, 15, 7, 15, 7}, {1, 15, 8, 15, 8}, {2, 15, 9, 15, 8}};
    for (const Case& c : cases) {
        bottom.bottomPhase = c.phase;
        const windows::DriftOffsets d = windows::driftOffsets();
        EXPECT_EQ(d.x1, c.x1) << "phase " << c.phase;
        EXPECT_EQ(d.y1, c.y1) << "phase " << c.phase;
        EXPECT_EQ(d.x2, c.x2) << "phase " << c.phase;
        EXPECT_EQ(d.y2, c.y2) << "phase " << c.phase;
    }
    // Every offset stays within 0..15 over a whole cycle of the phase.
    for (uint32_t t = 0; t < 65536; t += 7) {
        // The counter is 32 bits wide because a 16-bit one could never reach 65536. The limit of
        // 15 keeps a 64 x 48 view inside the layer: it ends at column 78 and row 62 at most.
        bottom.bottomPhase = static_cast<uint16_t>(t);
        const windows::DriftOffsets d = windows::driftOffsets();
        ASSERT_LE(std::max({d.x1, d.y1, d.x2, d.y2}), 15);
    }
}

// Both views start at (15, 7) in this phase, and a value ANDed with itself is unchanged, so the
// layer must come through as it is.
TEST_F(BottomWindow, AndFrameAtPhaseZeroShowsThePlainRings) {
    windows::bottomSineStage();
    windows::bottomRingStage();
    windows::bottomAndStage();
    for (int y = 0; y < windows::BOTTOM_VIEW_HEIGHT; ++y)
        for (int x = 0; x < BOTTOM_BUFFER_WIDTH; ++x)
            ASSERT_EQ(buffer(x, y), layer(x + 15, y + 7)) << x << "," << y;
    expectBufferShown();
    // The stage draws with the current phase and then advances it, so a test needing a certain
    // phase sets it before the call.
    EXPECT_EQ(bottom.bottomPhase, 1);
}

TEST_F(BottomWindow, AndFrameMarksDisagreeingViewsWithColourEight) {
    windows::bottomSineStage();
    windows::bottomRingStage();
    bottom.bottomPhase = 2;  // views at (15, 9) and (15, 8)
    windows::bottomAndStage();
    int eights = 0;
    for (int y = 0; y < windows::BOTTOM_VIEW_HEIGHT; ++y) {
        for (int x = 0; x < BOTTOM_BUFFER_WIDTH; ++x) {
            const uint8_t a = layer(x + 15, y + 9);
            const uint8_t b = layer(x + 15, y + 8);
            // The ring colours are 9 (1001 in binary) and 10 (1010). Equal values survive the AND;
            // different ones share only the top bit, which is 8.
            ASSERT_EQ(buffer(x, y), a == b ? a : 8) << x << "," << y;
            eights += a != b;
        }
    }
    // Without at least one disagreement the loop above would pass without testing colour 8.
    EXPECT_GT(eights, 0);
}

// Rows of 130 and 133 in turn; at phase 2 the two views are one row apart.
TEST_F(BottomWindow, AverageRoundsDownInEvenAndUpInOddColumns) {
    windows::bottomSineStage();
    // The views differ by one row, so every pixel sums 130 + 133 = 263. Even columns give 128 + 7
    // / 2 = 131; odd columns also receive the carry from their left neighbour and give 128 + 8 / 2
    // = 132.
    for (int y = 0; y < windows::BOTTOM_LAYER_HEIGHT; ++y)
        std::fill_n(&bottom.bottomLayer[y * BOTTOM_LAYER_WIDTH], BOTTOM_LAYER_WIDTH,
                    y % 2 ? 130 : 133);

    bottom.bottomPhase = 2;
    windows::bottomAverageStage();
    for (int y = 0; y < windows::BOTTOM_VIEW_HEIGHT; ++y)
        for (int x = 0; x < BOTTOM_BUFFER_WIDTH; ++x)
            ASSERT_EQ(buffer(x, y), x % 2 ? 132 : 131) << x << "," << y;
    expectBufferShown();

    // The carry does no harm here: 130 + 130 + 1 is 261, and 128 + 5 / 2 is still 130.
    bottom.bottomPhase = 0;  // both views the same: each value averaged with itself
    windows::bottomAverageStage();
    for (int y = 0; y < windows::BOTTOM_VIEW_HEIGHT; ++y)
        for (int x = 0; x < BOTTOM_BUFFER_WIDTH; ++x)
            ASSERT_EQ(buffer(x, y), layer(x + 15, y + 7)) << x << "," << y;
}

// The packed word arithmetic against its per-pixel meaning, on the real plasma.
TEST_F(BottomWindow, AverageOfThePlasmaMatchesThePerPixelRule) {
    windows::bottomSineStage();
    windows::bottomPlasmaStage();
    for (uint16_t phase : {2, 3, 40, 1000}) {
        bottom.bottomPhase = phase;
        // The offsets are taken before the stage runs, so they belong to the phase it draws with
        // even if it changes the phase.
        const windows::DriftOffsets d = windows::driftOffsets();
        windows::bottomAverageStage();
        for (int y = 0; y < windows::BOTTOM_VIEW_HEIGHT; ++y) {
            for (int x = 0; x < BOTTOM_BUFFER_WIDTH; x += 2) {
                const int a0 = layer(x + d.x1, y + d.y1), a1 = layer(x + 1 + d.x1, y + d.y1);
                const int b0 = layer(x + d.x2, y + d.y2), b1 = layer(x + 1 + d.x2, y + d.y2);
                // Two pixels are added as one word, so an overflow of the even pixel's sum spills
                // into the odd one. With 225 and 228 in both columns the sum is 453: the even
                // pixel becomes 128 + 197 / 2 = 226, the odd one 128 + 198 / 2 = 227.
                const int carry = a0 + b0 >= 256 ? 1 : 0;
                ASSERT_EQ(buffer(x, y), 128 + ((a0 + b0) % 256) / 2)
                    << phase << ":" << x << "," << y;
                ASSERT_EQ(buffer(x + 1, y), 128 + ((a1 + b1 + carry) % 256) / 2)
                    << phase << ":" << x + 1 << "," << y;
            }
        }
    }
}

TEST_F(BottomWindow, ClearSetsTheWholeBufferToMidGrey) {
    windows::bottomClearStage();
    // Covers the rows below the 48 visible ones as well.
    for (uint8_t v : bottom.bottomBuffer) ASSERT_EQ(v, 192);
}

// A pattern where reading row by row and reading the flat line give different results.
TEST_F(BottomWindow, BlurRunsInPlaceOverOneFlatLine) {
    windows::bottomSineStage();
    shell::setRandomSource(&scripted);  // sparks: value 128 at byte 0, eight times
    uint8_t before[4096];
    // The extra 11 per row makes each row differ from the one above by 75 rather than 64. The copy
    // is needed because the stage overwrites its own input.
    for (int i = 0; i < 4096; ++i) before[i] = static_cast<uint8_t>((i * 37 + i / 64 * 11) % 256);
    std::copy(std::begin(before), std::end(before), bottom.bottomBuffer);
    const uint8_t* b = bottom.bottomBuffer;

    windows::bottomBlurStage();

    auto blurred = [&](int i) {
        // All four sources lie at i or after it, so working upwards in place never reads a byte
        // that has already been blurred.
        return (before[i] + before[i + 1] + before[i + 64] + before[i + 65]) / 4;
    };
    EXPECT_EQ(b[0], 128);  // the sparks' place
    // Column 63 blends with column 0 of the next two rows.
    EXPECT_EQ(b[63], blurred(63));
    EXPECT_EQ(b[45 * 64 + 63], blurred(45 * 64 + 63));
    // The last byte written is row 46, column 62; after it nothing changes.
    EXPECT_EQ(b[3006], blurred(3006));
    // Byte 3006 reads as far as 3006 + 65 = 3071, the last byte of visible row 47, so the blur
    // needs nothing from below the view.
    EXPECT_EQ(b[3007], before[3007]);
    for (int i = 47 * 64; i < 4096; ++i) ASSERT_EQ(b[i], before[i]) << i;
    for (int i = 1; i < 3007; ++i) {
        // Byte 1511 holds the two points drawn at phase 0, at (15 + 24, 7 + 16). Byte 0 is left
        // out of the loop because the sparks land there.
        if (i != 23 * 64 + 39) {
            ASSERT_EQ(b[i], blurred(i)) << i;
        }
    }
}

TEST_F(BottomWindow, BlurSumsDoNotOverflow) {
    windows::bottomSineStage();
    shell::setRandomSource(&scripted);
    // Each pair makes a spark of 128 + 127 = 255 at byte 0, which cannot be seen on white. Four
    // whites sum to 1020, so a sum kept in 8 bits would darken the picture.
    scripted.answers = {127, 0, 127, 0, 127, 0, 127, 0, 127, 0, 127, 0, 127, 0, 127, 0};
    std::fill(std::begin(bottom.bottomBuffer), std::end(bottom.bottomBuffer), 255);
    bottom.bottomPhase = 2;  // the two points apart
    windows::bottomBlurStage();
    int notWhite = 0;
    for (uint8_t v : bottom.bottomBuffer) notWhite += v != 255;
    EXPECT_EQ(notWhite, 1);  // only the second point, 128
}

TEST_F(BottomWindow, SparksDrawTheValueFirstThenThePlace) {
    windows::bottomSineStage();
    shell::setRandomSource(&scripted);
    for (uint32_t k = 0; k < 8; ++k) {
        // For k = 3 the answers are 31 and 250, so byte 250 must become 159. Swapped draws would
        // put other values in other places.
        scripted.answers.push_back(k * 10 + 1);    // value - 128
        scripted.answers.push_back(100 + k * 50);  // place
    }
    windows::bottomClearStage();
    windows::bottomBlurStage();
    // A range of 3007 gives places 0 to 3006, the same bytes the blur writes.
    const std::vector<uint32_t> ranges = {128, 3007, 128, 3007, 128, 3007, 128, 3007,
                                          128, 3007, 128, 3007, 128, 3007, 128, 3007};
    EXPECT_EQ(scripted.ranges, ranges);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(bottom.bottomBuffer[100 + k * 50], 128 + k * 10 + 1);
}

TEST_F(BottomWindow, BothPointsOnOnePixelLeaveTheSecondColour) {
    windows::bottomSineStage();
    shell::setRandomSource(&scripted);
    windows::bottomClearStage();
    windows::bottomBlurStage();  // phase 0: both views at (15, 7)
    // The first point is 255 and the second 128; on a shared pixel the later one remains. With no
    // answers scripted the sparks stay at byte 0, out of the way.
    EXPECT_EQ(buffer(15 + 24, 7 + 16), 128);
    expectBufferShown();

    bottom.bottomPhase = 2;  // (15, 9) and (15, 8)
    windows::bottomBlurStage();
    // The views are now one row apart, so both points are visible, each 24 columns and 16 rows
    // into its own view.
    EXPECT_EQ(buffer(15 + 24, 9 + 16), 255);
    EXPECT_EQ(buffer(15 + 24, 8 + 16), 128);
}

TEST_F(BottomWindow, BlobImageIsAShadedDisc) {
    windows::bottomBlobStage();
    const uint8_t* image = windows::blobImage();
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(image[k], 0) << "row 0, column " << k;
        EXPECT_EQ(image[k * 8], 0) << "column 0, row " << k;
    }
    int lo = 255, hi = 0;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            // The disc is centred on (4, 4) with a radius just under 4. Row 0 and column 0 are at
            // least 16 away in squared distance, so they stay empty, while row 7 and column 7 are
            // partly filled.
            const bool inside = (j - 4) * (j - 4) + (i - 4) * (i - 4) < 16;
            const uint8_t v = image[j * 8 + i];
            EXPECT_EQ(v != 0, inside) << i << "," << j;
            if (inside) lo = std::min<int>(lo, v), hi = std::max<int>(hi, v);
        }
    }
    EXPECT_EQ(lo, 15);
    EXPECT_EQ(hi, 113);
    EXPECT_EQ(image[3 * 8 + 3], 113);  // brightest towards the upper left
    EXPECT_EQ(image[7 * 8 + 6], 15);   // darkest towards the lower right
    EXPECT_EQ(image[4 * 8 + 4], 95);
    for (uint8_t v : bottom.bottomBuffer) ASSERT_EQ(v, 128);
    EXPECT_EQ(bottom.blobX, 0);
    EXPECT_EQ(bottom.blobY, 24);
    EXPECT_EQ(bottom.blobVX, 1);
    EXPECT_EQ(bottom.blobVY, -3);
}

TEST_F(BottomWindow, BounceShowsTheBlobAtItsPlace) {
    windows::bottomBlobStage();
    const uint8_t* image = windows::blobImage();
    auto expectBlobAt = [&](int column, int row) {
        for (int y = 0; y < windows::BOTTOM_VIEW_HEIGHT; ++y) {
            for (int x = 0; x < BOTTOM_BUFFER_WIDTH; ++x) {
                const bool inBlob = x >= column && x < column + 8 && y >= row && y < row + 8;
                // The image is added to the grey 128, so its zero corners leave the background
                // alone and its brightest pixel is 128 + 113 = 241, still within a byte. Requiring
                // plain 128 everywhere else also catches a trail left by the previous frame.
                const int expected = 128 + (inBlob ? image[(y - row) * 8 + x - column] : 0);
                ASSERT_EQ(screenPixel(machine, VIEW_X + x, VIEW_Y + y), expected) << x << "," << y;
            }
        }
    };
    windows::bottomBounceStage();
    // Row 3 fits a blobY of 24 counted in eighths of a row. The first frame shows the starting
    // place, and the motion is seen from the next one.
    expectBlobAt(0, 3);
    windows::bottomBounceStage();
    expectBlobAt(1, 2);
}

// The blob's place as each frame shows it, over more than one period.
TEST_F(BottomWindow, BouncePathStaysTwoFramesAtEachWallAndRepeats) {
    constexpr int PERIOD = 2850;
    windows::bottomBlobStage();
    // bottomStep is driven through currentStage, so the bounce stage has to be put there first.
    bottom.currentStage = windows::bottomBounceStage;
    struct Place {
        int16_t x, y, vx, vy;
        bool operator==(const Place&) const = default;
    };
    std::vector<Place> shown;
    for (int frame = 0; frame <= PERIOD; ++frame) {
        // Recorded before the step, because a frame shows the place it finds and moves the blob
        // afterwards. The loop stores PERIOD + 1 places, so shown[PERIOD] exists.
        shown.push_back({bottom.blobX, bottom.blobY, bottom.blobVX, bottom.blobVY});
        windows::bottomStep();
    }
    EXPECT_EQ(shown[PERIOD], shown[0]);
    // Place and speed together never match the start any earlier, so 2850 is the shortest period
    // and not a multiple of it.
    for (int frame = 1; frame < PERIOD; ++frame) ASSERT_FALSE(shown[frame] == shown[0]) << frame;

    int16_t minY = 1000, maxY = -1000;
    for (const Place& p : shown) {
        ASSERT_GE(p.x, 0);
        // Column 56 is the last at which an image 8 wide fits into 64.
        ASSERT_LE(p.x, 56);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    EXPECT_EQ(minY, 18);
    // 318 / 8 is row 39, so the blob's lowest row is 46 and stays inside the 48-row view.
    EXPECT_EQ(maxY, 318);

    // Every visit to a wall lasts exactly two frames (the start at column 0 aside).
    auto runsAt = [&](auto atWall) {
        std::vector<int> runs;
        int run = 0;
        // Starts at frame 1 because frame 0 is already at column 0, partway through a visit. A run
        // still open at the last frame is not stored, since that frame is the same starting place
        // again and the visit is cut off.
        for (int frame = 1; frame <= PERIOD; ++frame) {
            if (atWall(shown[frame])) {
                ++run;
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
        return runs;
    };
    for (const auto& runs : {runsAt([](const Place& p) { return p.x == 56; }),
                             runsAt([](const Place& p) { return p.x == 0; }),
                             runsAt([](const Place& p) { return p.y == 318; })}) {
        // An empty list would let the check below pass without a single visit to that wall.
        ASSERT_FALSE(runs.empty());
        for (int run : runs) EXPECT_EQ(run, 2);
    }
}

}  // namespace
