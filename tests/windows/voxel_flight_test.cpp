// SPDX-License-Identifier: MIT
// The voxel window's flight: the course, the title, the altitude rule and the renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "voxel_fixture.h"

namespace voxel_test {
namespace {

// Drives the flight by whole steps or calls the drawing functions directly; both work on globals
// that the inherited SetUp resets.
class VoxelFlightTest : public VoxelTest {
  protected:
    void frames(int n) {
        for (int i = 0; i < n; ++i) windows::voxelStep();
    }
    bool titleShows(std::string_view word) {
        // The word is rendered on a scratch screen and compared over its own width in rows 3 to 6;
        // pixels to its right are not looked at.
        const auto expected = renderedText(word, 264, 3);
        for (uint16_t y = 3; y < 7; ++y) {
            for (uint16_t x = 264; x < 264 + textWidth(word); ++x) {
                if (pixel(machine, x, y) != expected[y * 320 + x]) return false;
            }
        }
        return true;
    }
};

TEST_F(VoxelFlightTest, FrameCounterIsHeldAt127WhileThePositionIs23) {
    prepareFlight();
    // Ground 10 starts the climb; with the counter then held at 127 the altitude rule does not run
    // again, so climbRate stays 1 and the altitude gains 1 a frame until it stops at 255.
    std::fill(heights.begin(), heights.end(), 10);
    setSyncOrder(machine, 23);
    frames(1);  // F = 0 runs the altitude rule: ground 10 is above the camera
    EXPECT_EQ(vx::voxelCounter, 127);
    EXPECT_EQ(vx::climbRate, 1);
    EXPECT_EQ(vx::altitude, 1);
    for (int n = 2; n <= 300; ++n) {
        frames(1);
        ASSERT_EQ(vx::voxelCounter, 127);
        ASSERT_EQ(vx::altitude, std::min(n, 255)) << "frame " << n;
        ASSERT_EQ(vx::flightX, 0);
        ASSERT_EQ(vx::flightY, 0);
        ASSERT_EQ(vx::clearance, 0);
    }
    setSyncOrder(machine, 24);
    // The hold is lifted after the frame has used F = 127, so the first move comes one frame
    // later, with F = 128.
    frames(1);  // still F = 127
    EXPECT_EQ(vx::voxelCounter, 128);
    EXPECT_EQ(vx::stepX, 0);
    frames(1);
    EXPECT_EQ(vx::stepX, 1);
    EXPECT_EQ(vx::flightX, 1);
}

TEST_F(VoxelFlightTest, CourseFollowsTheChoreography) {
    prepareFlight();
    struct Values {
        uint16_t stepX, stepY, clearance;
    };
    std::map<uint16_t, Values> seen;
    // The counter starts at 0 and gains 1 a frame, so f is the value the frame was drawn with.
    for (uint16_t f = 0; f <= 1025; ++f) {
        frames(1);
        seen[f] = {vx::stepX, vx::stepY, vx::clearance};
        if (f == 127) {
            EXPECT_EQ(vx::flightX, 0);  // the camera stands for the first 128 frames
            EXPECT_EQ(vx::flightY, 0);
        }
        if (f == 511) {
            EXPECT_FALSE(titleShows("GLINT"));
        }
        if (f == 512 || f == 1024) {
            EXPECT_TRUE(titleShows("GLINT")) << f;
        }
        if (f == 513 || f == 1025) {
            EXPECT_TRUE(titleShows("VOXEL")) << f;
        }
    }
    // Values on both sides of an edge, such as 263 and 264 or 375 and 376, pin the frame at which
    // a ramp starts or changes.
    EXPECT_EQ(seen[127].stepX, 0);
    EXPECT_EQ(seen[128].stepX, 1);
    EXPECT_EQ(seen[192].stepX, 5);
    EXPECT_EQ(seen[255].stepX, 5);
    EXPECT_EQ(seen[256].stepX, 4);
    EXPECT_EQ(seen[320].stepX, 0);
    EXPECT_EQ(seen[263].stepY, 0);
    EXPECT_EQ(seen[264].stepY, 1);
    EXPECT_EQ(seen[328].stepY, 5);
    EXPECT_EQ(seen[375].clearance, 15);
    EXPECT_EQ(seen[376].clearance, 16);
    EXPECT_EQ(seen[511].clearance, 16);
    EXPECT_EQ(seen[384].stepY, 4);
    EXPECT_EQ(seen[407].stepY, 2);
    EXPECT_EQ(seen[408].stepY, 1);
    EXPECT_EQ(seen[511].stepY, 1);
    // A step of 1 on every third frame makes a speed of a third, which a constant whole step
    // cannot express: 43 of these 128 frames move.
    for (uint16_t f = 384; f < 512; ++f) EXPECT_EQ(seen[f].stepX, f % 3 == 0 ? 1 : 0) << f;

    std::map<uint16_t, int> sway;
    for (uint16_t f = 512; f < 1024; ++f) {
        ++sway[seen[f].stepX];
        EXPECT_EQ(seen[f].stepY, 1);
    }
    // 1022 and 1023 are -2 and -1 modulo 1024. The counts make up all 512 frames, and the steps
    // sum to -342 - 84 + 170 + 2 = -254, so the sway drifts to one side overall.
    EXPECT_EQ(sway, (std::map<uint16_t, int>{{1022, 171}, {1023, 84}, {0, 86}, {1, 170}, {2, 1}}));
    EXPECT_EQ(seen[640].stepX, 2);
}

TEST_F(VoxelFlightTest, NegativeStepWrapsThePosition) {
    prepareFlight();
    vx::voxelCounter = 512 + 384;  // voxelSine 0: stepX -2
    frames(1);
    // Steps are kept as residues modulo 1024, so a plain addition and a wrap move the camera back:
    // a second such step would give 1022 + 1022 = 2044, which wraps to 1020, or -4.
    EXPECT_EQ(vx::stepX, 1022);
    EXPECT_EQ(vx::flightX, 1022);
    EXPECT_EQ(vx::flightY, 1);
}

TEST_F(VoxelFlightTest, AltitudeRuleAndClamps) {
    struct Case {
        uint16_t frame;
        uint8_t ground;
        uint16_t clearance, altitude;
        int16_t climbBefore, climbAfter;
        uint16_t altitudeAfter;
    };
    // When the rule runs, it compares ground plus clearance with the altitude and changes
    // climbRate by 1 before the altitude is moved by it: in the third case 90 + 16 = 106 is above
    // 105, climbRate stays at its limit 5 and the altitude becomes 110.
    const Case cases[] = {
        {516, 100, 0, 100, 0, -1, 99},   // equal is not above: sink
        {516, 100, 1, 100, 0, 1, 101},   // the clearance lifts the ground
        {516, 90, 16, 105, 5, 5, 110},   // the climb stops at 5
        {516, 0, 0, 50, -10, -10, 40},   // the dive stops at -10
        {516, 0, 0, 5, -10, -10, 0},     // altitude stops at 0
        {516, 255, 16, 253, 4, 5, 255},  // and at 255
        {1, 255, 0, 3, -5, -5, 0},       // no rule on other frames, the clamp still holds
        {1, 0, 0, 252, 5, 5, 255},
    };
    for (const Case& c : cases) {
        SetUp();
        prepareFlight();
        // Other cells hold the complement, so a probe of the wrong cell shows: in the first case
        // 155 would be above 100 and start a climb instead of a descent.
        std::fill(heights.begin(), heights.end(), static_cast<uint8_t>(255 - c.ground));
        // 300 * 256 + 1000 + 2123 = 79,923, and less 65,536 that is cell 14,387. Unlike the ground
        // samples, the probe does not halve the position.
        vx::flightX = 1000;
        vx::flightY = 300;
        // The probe is at the position before the move, taken whole: (300 * 256 + 1000 + 2123)
        // mod 65,536.
        heights[14387] = c.ground;
        vx::voxelCounter = c.frame;
        vx::clearance = c.clearance;
        vx::altitude = c.altitude;
        vx::climbRate = c.climbBefore;
        frames(1);
        EXPECT_EQ(vx::climbRate, c.climbAfter)
            << "ground " << int{c.ground} << " frame " << c.frame;
        EXPECT_EQ(vx::altitude, c.altitudeAfter)
            << "ground " << int{c.ground} << " frame " << c.frame;
    }
}

TEST_F(VoxelFlightTest, SkyColoursFollowTheCloudHeight) {
    // The colour is (height - 64) mod 256, halved, plus 160, again mod 256. Height 63 wraps to
    // 255, gives 127 + 160 = 287 and ends as 31; height 0 gives 96 + 160 = 256 and ends as 0.
    const std::pair<uint8_t, uint8_t> cases[] = {{64, 160}, {127, 191}, {128, 192}, {255, 255},
                                                 {0, 0},    {63, 31},   {200, 228}};
    std::fill(std::begin(vx::rayOffset), std::end(vx::rayOffset), 0);
    vx::heightMap = heights.data();
    for (const auto& [height, colour] : cases) {
        heights[0] = height;
        vx::drawSky(0, 0, 0);
        EXPECT_EQ(std::count(vx::viewBuffer, vx::viewBuffer + vx::SKY_PIXELS, colour),
                  vx::SKY_PIXELS)
            << "height " << int{height};
        EXPECT_EQ(vx::viewBuffer[vx::SKY_PIXELS], 0);  // the ground rows are not the sky's
    }
}

TEST_F(VoxelFlightTest, SkyIndexAddsPositionOffsetAndDriftModulo65536) {
    vx::heightMap = heights.data();
    // Neighbouring cells differ by 7 and cells a row apart by 1, so a slip in either part of the
    // index reads another height.
    for (uint32_t i = 0; i < vx::MAP_BYTES; ++i)
        heights[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    // The inner cast wraps v - 64 to a byte before the halving; for v = 63, halving -1 would give
    // 160 instead of 31.
    auto colour = [](uint8_t v) {
        return static_cast<uint8_t>(static_cast<uint8_t>(v - 64) / 2 + 160);
    };
    vx::rayOffset[5] = 0x00FF;  // the drift carries from the column byte into the row byte
    vx::rayOffset[6] = 0xFFFF;  // the index wraps
    vx::drawSky(0, 0, 1);
    EXPECT_EQ(vx::viewBuffer[5], colour(heights[0x0100]));
    EXPECT_EQ(vx::viewBuffer[6], colour(heights[0x0000]));
    vx::drawSky(8, 12, 0);  // base: row 12 div 4, column 8 div 4
    EXPECT_EQ(vx::viewBuffer[5], colour(heights[3 * 256 + 2 + 0xFF]));
    EXPECT_EQ(vx::viewBuffer[6], colour(heights[3 * 256 + 1]));
}

// Ground samples against a quiet background: every other sample lies below the view.
TEST_F(VoxelFlightTest, GroundSamplesAndTheColumnTop) {
    constexpr uint16_t QUIET_ALTITUDE = 129;  // ground 0 then gives H = -257: rows 64 and below
    constexpr uint8_t MARK = 0xEE;
    constexpr uint8_t SHADE = 77;
    struct Case {
        const char* what;
        uint16_t x;
        uint8_t distance, lateral;
        uint16_t cell;  // the map cell the sample must read
        uint8_t height, top;
        uint8_t expectedTop, first, last;  // rows painted, none when first > last
    };
    const Case cases[] = {
        // H = 161, 161 div 16 = 10: s = 50, equal to the top.
        {"equal draws nothing", 0, 16, 5, 16 * 256 + 5, 209, 50, 50, 1, 0},
        // H = 177 gives 11: s = 49, rows 49 and 50.
        {"one less writes two", 0, 16, 5, 16 * 256 + 5, 217, 50, 49, 49, 50},
        // H = -7, -7 div 8 = 0 (floor would give -1): s = 60.
        {"truncation toward zero", 0, 8, 5, 8 * 256 + 5, 125, 61, 60, 60, 61},
        {"first sample fills to the bottom", 0, 8, 5, 8 * 256 + 5, 125, 63, 60, 60, 63},
        // Column part 255 + 1022 div 2 = 766: two rows on, column 254.
        {"column carry", 1022, 16, 255, 18 * 256 + 254, 217, 50, 49, 49, 50},
    };
    // One sample, row 60 and column 5, is set by the case; the others divide -257 by 8 to -32, and
    // even the highest ground row 32 then lands on row 64, below any top.
    constexpr uint8_t R0 = 60, C0 = 5;
    const uint16_t k0 = R0 * 64 + C0;
    for (const Case& c : cases) {
        std::fill(std::begin(vx::rayDistance), std::end(vx::rayDistance), 8);
        std::fill(std::begin(vx::rayLateral), std::end(vx::rayLateral), 0);
        std::fill(std::begin(vx::columnTop), std::end(vx::columnTop), 50);
        std::fill(std::begin(vx::viewBuffer), std::end(vx::viewBuffer), MARK);
        std::fill(heights.begin(), heights.end(), 0);
        std::fill(shades.begin(), shades.end(), 1);
        vx::heightMap = heights.data();
        vx::shadeMap = shades.data();
        vx::rayDistance[k0] = c.distance;
        vx::rayLateral[k0] = c.lateral;
        vx::columnTop[C0] = c.top;
        heights[c.cell] = c.height;
        // The decoy written next gets the same height but keeps shade 1. In the carry case, an
        // index that dropped the carry would read row 16 instead of 18 and paint the right rows in
        // the wrong colour.
        shades[c.cell] = SHADE;
        // The same cell with the column reduced first, to tell the carry apart.
        heights[static_cast<uint16_t>(c.distance * 256 + ((c.lateral + c.x / 2) & 255))] = c.height;

        vx::drawGround(c.x, 0, QUIET_ALTITUDE);

        EXPECT_EQ(vx::columnTop[C0], c.expectedTop) << c.what;
        for (uint16_t r = 0; r < 64; ++r) {
            for (uint16_t col = 0; col < 64; ++col) {
                const bool painted = col == C0 && r >= c.first && r <= c.last;
                ASSERT_EQ(vx::viewBuffer[r * 64 + col], painted ? SHADE : MARK)
                    << c.what << ": row " << r << " column " << col;
            }
        }
    }
}

// The renderer's plain form, row by row and column by column with one division a sample: the
// reference for drawGround's fast form.
void drawGroundPlain(uint16_t x, uint16_t y, uint16_t altitudeNow) {
    // Rows go from the bottom up because columnTop holds the highest row painted so far in a
    // column: a later sample adds pixels only where it rises above that. Columns do not affect one
    // another.
    for (int16_t r = 63; r >= 32; --r) {
        for (int16_t c = 63; c >= 0; --c) {
            const auto k = static_cast<uint16_t>(r * 64 + c);
            const auto i = static_cast<uint16_t>((vx::rayDistance[k] + y / 2) * 256 +
                                                 vx::rayLateral[k] + x / 2);
            const auto h = static_cast<int16_t>(2 * vx::heightMap[i] - 128 - altitudeNow);
            // The row is kept as a byte. Height 255 at altitude 0 gives h = 382; at distance 8 and
            // row 32 that is 32 - 47 = -15, stored as 241, which is not less than a top of 0 to
            // 63, so nothing is drawn. The distance must not be 0.
            const auto s = static_cast<uint8_t>(r - h / vx::rayDistance[k]);
            if (s < vx::columnTop[c]) {
                for (uint16_t t = s; t <= vx::columnTop[c]; ++t)
                    vx::viewBuffer[t * 64 + c] = vx::shadeMap[i];
                vx::columnTop[c] = s;
            }
        }
    }
}

TEST(VoxelDivisionTest, DivideByDistanceTruncatesLikeIntegerDivision) {
    for (int d = 1; d <= 255; ++d) {
        // h is an int, so counting past INT16_MAX ends the loop instead of wrapping. The expected
        // value relies on C++ division cutting toward zero, as in -7 / 8 = 0.
        for (int h = INT16_MIN; h <= INT16_MAX; ++h) {
            ASSERT_EQ(vx::divideByDistance(static_cast<int16_t>(h), static_cast<uint8_t>(d)), h / d)
                << h << " / " << d;
        }
    }
}

// The fast form against the plain one, from the same start: the window's own tables over a
// landscape along a flight, then tables, tops, pixels and altitudes of any value.
TEST_F(VoxelFlightTest, GroundDrawsThePixelsOfThePlainSweep) {
    std::mt19937 random(14);
    const auto byte = [&] { return static_cast<uint8_t>(random()); };
    castTables();
    std::generate(heights.begin(), heights.end(), byte);
    std::generate(shades.begin(), shades.end(), byte);
    for (int smoothing = 0; smoothing < 4; ++smoothing) vx::smoothMap(heights.data());
    vx::heightMap = heights.data();
    vx::shadeMap = shades.data();
    struct Start {
        uint8_t viewBuffer[vx::VIEW_PIXELS];
        uint8_t columnTop[vx::VIEW_SIZE];
    };
    const auto compare = [&](uint16_t x, uint16_t y, uint16_t altitude) {
        Start start;
        std::copy(std::begin(vx::viewBuffer), std::end(vx::viewBuffer), start.viewBuffer);
        std::copy(std::begin(vx::columnTop), std::end(vx::columnTop), start.columnTop);
        drawGroundPlain(x, y, altitude);
        Start plain;
        std::copy(std::begin(vx::viewBuffer), std::end(vx::viewBuffer), plain.viewBuffer);
        std::copy(std::begin(vx::columnTop), std::end(vx::columnTop), plain.columnTop);
        // Puts back the state the plain sweep began with; with its raised tops left in place, no
        // sample would lie above them and drawGround would have nothing to paint.
        std::copy(std::begin(start.viewBuffer), std::end(start.viewBuffer), vx::viewBuffer);
        std::copy(std::begin(start.columnTop), std::end(start.columnTop), vx::columnTop);
        vx::drawGround(x, y, altitude);
        ASSERT_TRUE(
            std::equal(std::begin(plain.viewBuffer), std::end(plain.viewBuffer), vx::viewBuffer))
            << "view at " << x << "," << y << " altitude " << altitude;
        ASSERT_TRUE(
            std::equal(std::begin(plain.columnTop), std::end(plain.columnTop), vx::columnTop))
            << "tops at " << x << "," << y << " altitude " << altitude;
    };
    for (uint16_t f = 0; f < 256; ++f) {
        std::fill(std::begin(vx::columnTop), std::end(vx::columnTop), 63);
        compare(static_cast<uint16_t>(7 * f % 1024), static_cast<uint16_t>(5 * f % 1024),
                static_cast<uint16_t>(f));
    }
    for (int trial = 0; trial < 64; ++trial) {
        for (uint16_t k = 0; k < vx::VIEW_PIXELS; ++k) {
            // 1 to 255, since the sample is divided by it; the tops below are kept to 0 to 63, so
            // painting stays within the view's 64 rows.
            vx::rayDistance[k] = static_cast<uint8_t>(1 + random() % 255);
            vx::rayLateral[k] = byte();
            vx::viewBuffer[k] = byte();
        }
        for (uint8_t& top : vx::columnTop) top = static_cast<uint8_t>(random() % 64);
        compare(static_cast<uint16_t>(random()), static_cast<uint16_t>(random()),
                static_cast<uint16_t>(random()));
    }
}

TEST_F(VoxelFlightTest, RenderViewCopiesTheViewIntoTheFrame) {
    prepareFlight();
    for (uint32_t i = 0; i < vx::MAP_BYTES; ++i) {
        heights[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
        // Shades of 128 to 255 keep ground pixels non-zero, so one spilled into column 253 or 318
        // would fail the checks for 0.
        shades[i] = static_cast<uint8_t>(128 + (i & 127));
    }
    vx::renderView(300, 500, 200, 17);
    for (uint16_t r = 0; r < 64; ++r) {
        for (uint16_t c = 0; c < 64; ++c) {
            ASSERT_EQ(pixel(machine, 254 + c, 10 + r), vx::viewBuffer[r * 64 + c]) << r << "," << c;
        }
        EXPECT_EQ(pixel(machine, 253, 10 + r), 0);
        EXPECT_EQ(pixel(machine, 318, 10 + r), 0);
    }
    for (uint16_t c = 0; c < 64; ++c) EXPECT_LE(vx::columnTop[c], 63);
}

TEST_F(VoxelFlightTest, ThirtyNinthStepDrawsTheFirstFrame) {
    // Walks through the window's own start-up stages instead of using prepareFlight, so the flight
    // begins with the state they leave.
    for (int n = 0; n < 38; ++n) windows::voxelStep();
    ASSERT_EQ(vx::currentStage, vx::voxelFlightStage);
    // The client area still shows the frame picture's paper below the messages.
    EXPECT_EQ(pixel(machine, 300, 60), gfx::FONT_PAPER);
    windows::voxelStep();
    EXPECT_EQ(vx::voxelCounter, 1);
    // Equality of screen and buffer alone would also hold for a view of plain paper, so at least
    // one pixel of another colour is required.
    bool allPaper = true;
    for (uint16_t r = 0; r < 64; ++r) {
        for (uint16_t c = 0; c < 64; ++c) {
            ASSERT_EQ(pixel(machine, 254 + c, 10 + r), vx::viewBuffer[r * 64 + c]);
            allPaper = allPaper && vx::viewBuffer[r * 64 + c] == gfx::FONT_PAPER;
        }
    }
    EXPECT_FALSE(allPaper);
}

}  // namespace
}  // namespace voxel_test
