// SPDX-License-Identifier: MIT
// The top window's module: its chain and the ray and sine tables that the renderer reads.
#include "windows/voxel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "gfx/font.h"
#include "gfx/video.h"
#include "platform/machine_local.h"
#include "windows/voxel_internal.h"

using namespace std::string_view_literals;

namespace windows {

namespace voxel {

MACHINE_LOCAL constinit uint16_t voxelCounter =
    0;  // slice of the current stage, later the frame counter
MACHINE_LOCAL constinit StageProc currentStage = nullptr;       // set by voxelInit
MACHINE_LOCAL constinit uint8_t rayDistance[VIEW_PIXELS] = {};  // map rows ahead per view pixel
MACHINE_LOCAL constinit uint8_t rayLateral[VIEW_PIXELS] = {};  // map column per view pixel, mod 256
MACHINE_LOCAL constinit uint16_t rayOffset[VIEW_PIXELS] = {};  // rayLateral + 256 * rayDistance
MACHINE_LOCAL constinit uint16_t voxelSine[SINE_ENTRIES] = {};  // 0..256

namespace {

constexpr int16_t HORIZON_ROW = 32;      // row of q = 0; p = 0 is column 32
constexpr int16_t GROUND_SCALE = 256;    // d = 256 div (q + 1) below the horizon
constexpr int16_t SKY_SCALE = -512;      // d = -512 div q above it
constexpr int16_t LATERAL_DIVISOR = 21;  // spreads the columns over the view's width
constexpr int16_t LATERAL_CENTRE = 64;   // map column straight ahead
constexpr int16_t MAX_DISTANCE = 255;

// A ray's map column and distance, both of one pixel.
void castRay(int16_t p, int16_t q, int16_t d) {
    const uint16_t k = static_cast<uint16_t>((q + HORIZON_ROW) * VIEW_SIZE + (p + HORIZON_ROW));
    // Original behaviour: the unclamped d spreads the column, so row 32 uses 256 there while its
    // distance is stored as 255.
    rayLateral[k] = static_cast<uint8_t>(p * d / LATERAL_DIVISOR + LATERAL_CENTRE);
    rayDistance[k] = static_cast<uint8_t>(gfx::minInt(MAX_DISTANCE, d));
}

void castGround() {
    gfx::drawText("CASTING GROUND..."sv, MESSAGE_X, 10, gfx::framebuffer());
    for (int16_t p = -32; p <= 31; ++p) {
        for (int16_t q = 0; q <= 31; ++q)
            castRay(p, q, static_cast<int16_t>(GROUND_SCALE / (q + 1)));
    }
    ++voxelCounter;
}

void castSky() {
    gfx::drawText("CASTING SKY..."sv, MESSAGE_X, 15, gfx::framebuffer());
    for (int16_t p = -32; p <= 31; ++p) {
        for (int16_t q = -32; q <= -1; ++q) castRay(p, q, static_cast<int16_t>(SKY_SCALE / q));
    }
    ++voxelCounter;
}

void interleave() {
    gfx::drawText("INTERLEAVING..."sv, MESSAGE_X, 20, gfx::framebuffer());
    for (uint16_t i = 0; i < VIEW_PIXELS; ++i) {
        rayOffset[i] = static_cast<uint16_t>(rayLateral[i] + MAP_ROW * rayDistance[i]);
    }
    for (uint16_t i = 0; i < SINE_ENTRIES; ++i) {
        voxelSine[i] = static_cast<uint16_t>(
            std::trunc(128.0 + 128.0 * std::sin(i * std::numbers::pi / 256.0)));
    }
    voxelCounter = 0;
    currentStage = voxelTerrainStage;
}

}  // namespace

void voxelCastStage() {
    switch (voxelCounter) {
        case 0:
            castGround();
            break;
        case 1:
            castSky();
            break;
        case 2:
            interleave();
            break;
        default:
            break;
    }
}

}  // namespace voxel

void voxelInit() {
    voxel::voxelCounter = 0;
    voxel::currentStage = voxel::voxelCastStage;
}

void voxelStep() {
    voxel::currentStage();
}

bool voxelFlying() {
    return voxel::currentStage == voxel::voxelFlightStage;
}

void voxelResetState() {
    using namespace voxel;
    voxelCounter = 0;
    currentStage = nullptr;
    std::fill(std::begin(rayDistance), std::end(rayDistance), 0);
    std::fill(std::begin(rayLateral), std::end(rayLateral), 0);
    std::fill(std::begin(rayOffset), std::end(rayOffset), 0);
    std::fill(std::begin(voxelSine), std::end(voxelSine), 0);
    heightMap = nullptr;
    shadeMap = nullptr;
    resetFlightState();
}

}  // namespace windows
