// SPDX-License-Identifier: MIT
// The voxel window's landscape: the passes over the maps, the terrain stage's order of work, its
// messages and the frame picture.
#include <gtest/gtest.h>

#include <random>

#include "assets/assets.h"
#include "shell/heap.h"
#include "voxel_fixture.h"

namespace voxel_test {
namespace {

class VoxelTerrainTest : public VoxelTest {
  protected:
    // Runs the window up to (not including) terrain sub-step c.
    void runToTerrainStep(uint16_t c) {
        castTables();
        while (vx::currentStage == vx::voxelTerrainStage && vx::voxelCounter < c) {
            windows::voxelStep();
        }
    }
};

std::vector<uint8_t> randomMap(uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> map(vx::MAP_BYTES);
    for (auto& cell : map) cell = static_cast<uint8_t>(gen());
    return map;
}

TEST(VoxelSmoothing, InPlacePassMatchesACopyFilterUpToTheWrappedTail) {
    const std::vector<uint8_t> before = randomMap(7);
    std::vector<uint8_t> map = before;
    vx::smoothMap(map.data());

    auto old = [&](uint32_t i) { return before[i % vx::MAP_BYTES]; };
    for (uint32_t i = 0; i < 65279; ++i) {
        ASSERT_EQ(map[i], (old(i) + old(i + 1) + old(i + 256) + old(i + 257)) / 4) << "cell " << i;
    }
    // From 65,279 on, a neighbour past the end is the start of the map as this pass left it.
    auto neighbour = [&](uint32_t i, uint32_t offset) {
        const uint32_t j = i + offset;
        return j < vx::MAP_BYTES ? before[j] : map[j - vx::MAP_BYTES];
    };
    for (uint32_t i = 65279; i < vx::MAP_BYTES; ++i) {
        const uint32_t expected =
            (before[i] + neighbour(i, 1) + neighbour(i, 256) + neighbour(i, 257)) / 4;
        ASSERT_EQ(map[i], expected) << "cell " << i;
    }
}

TEST(VoxelSmoothing, LastCellReadsTheReplacedStartOfTheMap) {
    // One bright pair at the start: a copy filter would give the last cell (255 + 255) / 4 from
    // the old cells 0 and 255 and 256; the pass has already halved them.
    std::vector<uint8_t> map(vx::MAP_BYTES, 0);
    map[0] = 255;
    map[1] = 255;
    vx::smoothMap(map.data());
    EXPECT_EQ(map[0], 127);     // (255 + 255 + 0 + 0) / 4
    EXPECT_EQ(map[65535], 31);  // (0 + 127 + 0 + 0) / 4, not 63
}

TEST(VoxelShades, SlopeTowardTheNextColumnSetsTheShade) {
    struct Case {
        uint8_t here, next, shade;
    };
    const Case cases[] = {
        {100, 100, 192},  // flat
        {100, 101, 196},  // rise of one lightens
        {100, 99, 188},   // fall of one darkens
        {100, 116, 0},    // rise of 16 wraps to 0
        {100, 52, 0},     // fall of 48
        {100, 51, 252},   // fall of 49 wraps
        {0, 255, 188},    // rise of 255: 1020 + 192 mod 256
    };
    std::vector<uint8_t> heights(vx::MAP_BYTES, 0);
    std::vector<uint8_t> shades(vx::MAP_BYTES, 0);
    for (size_t n = 0; n < std::size(cases); ++n) {
        heights[4 * n] = cases[n].here;
        heights[4 * n + 1] = cases[n].next;
    }
    // The last cell's next column is the first cell of the map.
    heights[65535] = 10;
    heights[0] = cases[0].here;
    vx::heightMap = heights.data();
    vx::shadeMap = shades.data();
    const std::vector<uint8_t> heightsBefore = heights;
    vx::makeShades();
    for (size_t n = 0; n < std::size(cases); ++n) EXPECT_EQ(shades[4 * n], cases[n].shade) << n;
    EXPECT_EQ(shades[65535], static_cast<uint8_t>(4 * (100 - 10) + 192));
    EXPECT_EQ(heights, heightsBefore);
}

class VoxelShadows : public ::testing::Test {
  protected:
    std::vector<uint8_t> heights = std::vector<uint8_t>(vx::MAP_BYTES, 0);
    std::vector<uint8_t> shades = std::vector<uint8_t>(vx::MAP_BYTES, 200);

    void SetUp() override {
        vx::heightMap = heights.data();
        vx::shadeMap = shades.data();
    }
    static constexpr uint8_t IN_SHADOW = 5 * 200 / 8 + 48;  // 173
    static constexpr uint8_t ON_EDGE = 7 * 200 / 8 + 16;    // 191
    static constexpr uint8_t LIT = 200;
};

TEST_F(VoxelShadows, BehindAPeakTheShadowFallsFourUnitsACell) {
    const uint8_t row[] = {100, 90, 90, 90, 90, 90};
    std::copy(std::begin(row), std::end(row), heights.begin() + 1000);
    heights[999] = 50;  // leaves the level below 100 on reaching the peak
    vx::castShadows();
    EXPECT_EQ(shades[1000], LIT);
    EXPECT_EQ(shades[1001], IN_SHADOW);  // level 100
    EXPECT_EQ(shades[1002], IN_SHADOW);  // 96
    EXPECT_EQ(shades[1003], IN_SHADOW);  // 92
    EXPECT_EQ(shades[1004], ON_EDGE);    // 90
    EXPECT_EQ(shades[1005], ON_EDGE);
}

TEST_F(VoxelShadows, OnARiseOnlyTheCellsLevelWithTheTopAreEdges) {
    const uint8_t row[] = {80, 90, 90, 90};
    std::copy(std::begin(row), std::end(row), heights.begin() + 3000);
    vx::castShadows();
    EXPECT_EQ(shades[3001], LIT);
    EXPECT_EQ(shades[3002], ON_EDGE);
    EXPECT_EQ(shades[3003], ON_EDGE);
}

TEST_F(VoxelShadows, LevelStartsAtZeroAndCarriesIntoTheNextRow) {
    heights[0] = 0;  // level 0: the edge rule
    heights[1] = 5;
    heights[255] = 200;  // last cell of row 0
    heights[256] = 150;  // first cell of row 1, below the carried level
    vx::castShadows();
    EXPECT_EQ(shades[0], ON_EDGE);
    EXPECT_EQ(shades[1], LIT);
    EXPECT_EQ(shades[256], IN_SHADOW);
}

TEST_F(VoxelShadows, ShadesBelowBlackMoveUpTowardIt) {
    // floor, not truncation: 128 + floor(5 * -28 / 8) = 110, 128 + floor(7 * -28 / 8) = 103.
    heights[500] = 250;
    heights[501] = 200;  // level 246: shadow
    heights[502] = 0;
    shades[501] = 100;
    shades[0] = 100;  // height 0 at level 0: edge
    vx::castShadows();
    EXPECT_EQ(shades[501], 110);
    EXPECT_EQ(shades[0], 103);
}

TEST_F(VoxelTerrainTest, FillDrawsOneByteACellInAscendingOrder) {
    CountingRandom random;
    shell::setRandomSource(&random);
    runToTerrainStep(1);
    ASSERT_NE(vx::heightMap, nullptr);
    EXPECT_EQ(random.draws, 4096u);
    runToTerrainStep(16);
    EXPECT_EQ(random.draws, 65536u);
    EXPECT_EQ(random.ranges, std::vector<uint32_t>(65536, 256));
    for (uint32_t i = 0; i < vx::MAP_BYTES; ++i) ASSERT_EQ(vx::heightMap[i], i % 256) << i;
    EXPECT_EQ(vx::shadeMap, nullptr);  // taken only for the shades
}

TEST_F(VoxelTerrainTest, ThirtyFiveStepsThenTheFlight) {
    runToTerrainStep(34);
    ASSERT_EQ(vx::currentStage, vx::voxelTerrainStage);
    ASSERT_NE(vx::shadeMap, nullptr);
    windows::voxelStep();
    EXPECT_EQ(vx::currentStage, vx::voxelFlightStage);
    EXPECT_EQ(vx::voxelCounter, 0);
}

TEST_F(VoxelTerrainTest, FramePictureCoversTheFirstMessages) {
    runToTerrainStep(1);
    const auto* fb = machine.videoWindow();
    for (uint16_t row = 0; row < assets::FRAME_PICTURE_HEIGHT; ++row) {
        if (row >= 25 && row < 29) continue;  // "MAKING TERRAIN..." is drawn on it
        for (uint16_t col = 0; col < assets::FRAME_PICTURE_WIDTH; ++col) {
            ASSERT_EQ(fb[(row * 320) + 252 + col],
                      assets::voxelFramePicture[row * assets::FRAME_PICTURE_WIDTH + col])
                << "row " << row << " column " << col;
        }
    }
}

struct MessageCase {
    const char* text;
    bool terrain;  // a terrain sub-step, else a cast sub-step
    uint16_t subStep;
    int16_t y;
};

class VoxelMessages : public VoxelTerrainTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(VoxelMessages, EachTaskStartsWithItsMessage) {
    const MessageCase m = GetParam();
    if (m.terrain) {
        runToTerrainStep(m.subStep);
    } else {
        for (uint16_t c = 0; c < m.subStep; ++c) windows::voxelStep();
    }
    windows::voxelStep();
    const auto expected = renderedText(m.text, 254, m.y);
    const uint16_t width = textWidth(m.text);
    for (uint16_t y = static_cast<uint16_t>(m.y); y < m.y + 4; ++y) {
        for (uint16_t x = 254; x < 254 + width; ++x) {
            ASSERT_EQ(pixel(machine, x, y), expected[y * 320 + x])
                << m.text << " at " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Placement, VoxelMessages,
                         ::testing::Values(MessageCase{"CASTING GROUND...", false, 0, 10},
                                           MessageCase{"CASTING SKY...", false, 1, 15},
                                           MessageCase{"INTERLEAVING...", false, 2, 20},
                                           MessageCase{"MAKING TERRAIN...", true, 0, 25},
                                           MessageCase{"SMOOTHING...", true, 16, 30},
                                           MessageCase{"MAKING SHADES...", true, 32, 35},
                                           MessageCase{"CASTING SHADOWS...", true, 33, 40},
                                           MessageCase{"ANTI-ALIASING...", true, 34, 40}));

TEST_F(VoxelTerrainTest, AntiAliasingLeavesTheLastTwelveColumnsOfTheShadowMessage) {
    runToTerrainStep(35);
    const uint16_t shadows = textWidth("CASTING SHADOWS...");
    const uint16_t antiAliasing = textWidth("ANTI-ALIASING...");
    ASSERT_EQ(shadows, 61);
    ASSERT_EQ(antiAliasing, 49);
    const auto older = renderedText("CASTING SHADOWS...", 254, 40);
    const auto newer = renderedText("ANTI-ALIASING...", 254, 40);
    for (uint16_t y = 40; y < 44; ++y) {
        for (uint16_t x = 254; x < 254 + shadows; ++x) {
            const auto& source = x < 254 + antiAliasing ? newer : older;
            ASSERT_EQ(pixel(machine, x, y), source[y * 320 + x]) << x << "," << y;
        }
    }
}

TEST(VoxelHeap, MapsComeFromTheEmulatedHeapAndItsExhaustionThrows) {
    // What DOS, the host and the part leave of the conventional memory: under one map, then
    // room for the height map only.
    const struct {
        uint32_t memoryKB;
        uint16_t failingStep;
    } cases[] = {{256, 0}, {300, 32}};
    for (const auto& c : cases) {
        auto config = testing_support::testConfig();
        config.conventionalMemoryKB = c.memoryKB;
        platform::Machine machine(config);
        prepareVoxelWindow();
        for (int i = 0; i < 3; ++i) windows::voxelStep();
        while (vx::voxelCounter < c.failingStep) windows::voxelStep();
        EXPECT_THROW(windows::voxelStep(), shell::HeapOverflow) << c.memoryKB << " KB";
        EXPECT_EQ(vx::voxelCounter, c.failingStep);
    }
}

}  // namespace
}  // namespace voxel_test
