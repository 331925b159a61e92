// SPDX-License-Identifier: MIT
// The voxel window's ray and sine tables and its first stage.
#include <gtest/gtest.h>

#include <algorithm>

#include "voxel_fixture.h"

namespace voxel_test {
namespace {

uint16_t pixelIndex(int p, int q) {
    return static_cast<uint16_t>((q + 32) * 64 + (p + 32));
}

class VoxelTablesTest : public VoxelTest {};

TEST_F(VoxelTablesTest, CastStageTakesThreeCallsThenHandsOverToTheTerrain) {
    for (uint16_t c = 0; c < 3; ++c) {
        EXPECT_EQ(vx::currentStage, vx::voxelCastStage);
        EXPECT_EQ(vx::voxelCounter, c);
        windows::voxelStep();
    }
    EXPECT_EQ(vx::currentStage, vx::voxelTerrainStage);
    EXPECT_EQ(vx::voxelCounter, 0);
}

TEST_F(VoxelTablesTest, RayCellsAtTheCentreTheHorizonAndTheEdges) {
    castTables();
    for (int q = -32; q <= 31; ++q) EXPECT_EQ(vx::rayLateral[pixelIndex(0, q)], 64) << "q " << q;

    // Row 32: d = 256 spreads the columns, the distance is clamped to 255.
    EXPECT_EQ(vx::rayLateral[pixelIndex(-32, 0)], 186);
    EXPECT_EQ(vx::rayLateral[pixelIndex(31, 0)], 185);
    EXPECT_EQ(vx::rayDistance[pixelIndex(-32, 0)], 255);

    // Row 63, d = 8.
    EXPECT_EQ(vx::rayLateral[pixelIndex(-32, 31)], 52);
    EXPECT_EQ(vx::rayLateral[pixelIndex(31, 31)], 75);
    EXPECT_EQ(vx::rayDistance[pixelIndex(0, 31)], 8);
    // Signed division truncates toward zero: p = -1 on row 63 gives -8 div 21 = 0, not -1.
    EXPECT_EQ(vx::rayLateral[pixelIndex(-1, 31)], 64);

    // Sky: row 0 at 16, rows 30 and 31 (d = 256 and 512) clamped.
    for (int p = -32; p <= 31; ++p) {
        EXPECT_EQ(vx::rayDistance[pixelIndex(p, -32)], 16);
        EXPECT_EQ(vx::rayDistance[pixelIndex(p, -2)], 255);
        EXPECT_EQ(vx::rayDistance[pixelIndex(p, -1)], 255);
    }
    // Row 31 spreads with d = 512: p = 31 gives 15872 div 21 = 755, (755 + 64) mod 256 = 51.
    EXPECT_EQ(vx::rayLateral[pixelIndex(31, -1)], 51);

    EXPECT_EQ(vx::rayOffset[4095], 2123);
    for (uint16_t k = 0; k < vx::VIEW_PIXELS; ++k) {
        ASSERT_EQ(vx::rayOffset[k], vx::rayLateral[k] + 256 * vx::rayDistance[k]) << "k " << k;
        ASSERT_GE(vx::rayDistance[k], 8) << "k " << k;
    }
}

TEST_F(VoxelTablesTest, SineHasExactQuarterPointsAndOneTop) {
    castTables();
    EXPECT_EQ(vx::voxelSine[0], 128);
    EXPECT_EQ(vx::voxelSine[128], 256);
    EXPECT_EQ(vx::voxelSine[256], 128);
    EXPECT_EQ(vx::voxelSine[255], 129);
    EXPECT_EQ(vx::voxelSine[257], 126);
    EXPECT_EQ(std::count(std::begin(vx::voxelSine), std::end(vx::voxelSine), 256), 1);
    for (int i = 374; i <= 394; ++i) EXPECT_EQ(vx::voxelSine[i], 0) << "entry " << i;
    EXPECT_GT(vx::voxelSine[373], 0);
    EXPECT_GT(vx::voxelSine[395], 0);
}

}  // namespace
}  // namespace voxel_test
