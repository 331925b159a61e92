// SPDX-License-Identifier: MIT
// Shared set-up of the voxel window's tests: a machine at program start with the toolkit and the
// font ready, maps of the test's own, and a few screen helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "gfx/font.h"
#include "gfx/video.h"
#include "platform/machine.h"
#include "shell/random.h"
#include "shell/sync.h"
#include "support/test_machine.h"
#include "windows/voxel.h"
#include "windows/voxel_internal.h"

namespace voxel_test {

namespace vx = windows::voxel;

// Hands out 0, 1, 2, ... (mod 256 when asked for 256) and records every range asked for.
class CountingRandom final : public shell::RandomSource {
  public:
    uint32_t draws = 0;
    std::vector<uint32_t> ranges;

    uint32_t next(uint32_t n) override {
        ranges.push_back(n);
        return draws++ % n;
    }
};

inline void setSyncOrder(platform::Machine& machine, uint16_t order) {
    machine.videoWindow()[shell::SYNC_ORDER_OFFSET] = static_cast<uint8_t>(order);
    machine.videoWindow()[shell::SYNC_ORDER_OFFSET + 1] = static_cast<uint8_t>(order >> 8);
}

inline uint8_t pixel(platform::Machine& machine, uint16_t x, uint16_t y) {
    return machine.videoWindow()[y * gfx::SCREEN_WIDTH + x];
}

// Width in pixels of a text in the font.
inline uint16_t textWidth(std::string_view text) {
    uint16_t width = 0;
    for (const char ch : text)
        width = static_cast<uint16_t>(width + gfx::glyphWidth[static_cast<uint8_t>(ch)]);
    return width;
}

// What drawText puts at (x, y), rendered on a scratch screen of its own.
inline std::vector<uint8_t> renderedText(std::string_view text, int16_t x, int16_t y) {
    std::vector<uint8_t> scratch(gfx::SCREEN_WIDTH * gfx::SCREEN_HEIGHT, 0);
    gfx::drawText(text, x, y, scratch.data());
    return scratch;
}

// The voxel window as start-up leaves it: toolkit, font and its own init, nothing stepped yet.
inline void prepareVoxelWindow() {
    gfx::resetModuleState();
    shell::resetRandomState();
    windows::voxelResetState();
    gfx::initRowTables();
    gfx::initFont();
    windows::voxelInit();
}

class VoxelTest : public ::testing::Test {
  protected:
    platform::Machine machine{testing_support::testConfig()};
    std::vector<uint8_t> heights = std::vector<uint8_t>(vx::MAP_BYTES, 0);
    std::vector<uint8_t> shades = std::vector<uint8_t>(vx::MAP_BYTES, 0);

    void SetUp() override { prepareVoxelWindow(); }

    void TearDown() override { shell::setRandomSource(nullptr); }

    // The three table steps, as the window does them first.
    void castTables() {
        for (int i = 0; i < 3; ++i) windows::voxelStep();
    }

    // The flight's maps and tables without the terrain steps: tables cast, maps the test's own.
    void prepareFlight() {
        castTables();
        vx::heightMap = heights.data();
        vx::shadeMap = shades.data();
        vx::voxelCounter = 0;
        vx::currentStage = vx::voxelFlightStage;
    }
};

}  // namespace voxel_test
