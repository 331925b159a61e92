// SPDX-License-Identifier: MIT
// The voxel window's landscape: a random height map, smoothed into hills, then coloured by its
// slopes, darkened behind its peaks and smoothed once more, in 35 steps with progress messages.
#include <string_view>

#include "assets/assets.h"
#include "gfx/font.h"
#include "gfx/video.h"
#include "platform/machine_local.h"
#include "shell/heap.h"
#include "shell/random.h"
#include "windows/voxel_internal.h"

using namespace std::string_view_literals;

namespace windows::voxel {

MACHINE_LOCAL constinit uint8_t* heightMap = nullptr;  // taken at terrain sub-step 0
MACHINE_LOCAL constinit uint8_t* shadeMap = nullptr;   // taken at terrain sub-step 32

namespace {

constexpr uint16_t FRAME_ROW_DWORDS = assets::FRAME_PICTURE_WIDTH / 4;  // 17
constexpr uint16_t SLICE_CELLS = 4096;  // random cells per call: 16 map rows
constexpr uint32_t RANDOM_RANGE = 256;
constexpr uint16_t FILL_STEPS = 16;                         // sub-steps 0..15 fill the map
constexpr uint16_t SMOOTH_STEPS = 16;                       // sub-steps 16..31 smooth it
constexpr uint16_t SHADE_STEP = FILL_STEPS + SMOOTH_STEPS;  // 32
constexpr uint16_t SHADOW_STEP = SHADE_STEP + 1;            // 33
constexpr uint16_t ANTI_ALIAS_STEP = SHADOW_STEP + 1;       // 34
constexpr int16_t SHADOW_MESSAGE_Y = 40;
constexpr int16_t SHADOW_FALL = 4;  // height units the shadow's edge drops per cell

// floor(x / 8), toward minus infinity (an arithmetic shift, as on the original).
int16_t floorDiv8(int16_t x) {
    return static_cast<int16_t>(x >> 3);
}

void drawFramePicture() {
    for (uint16_t row = 0; row < assets::FRAME_PICTURE_HEIGHT; ++row) {
        gfx::copyDwords(
            assets::voxelFramePicture + row * assets::FRAME_PICTURE_WIDTH,
            gfx::framebuffer() + static_cast<uint16_t>(gfx::rowOffset320[row] + FRAME_X),
            FRAME_ROW_DWORDS);
    }
}

void makeTerrain(uint16_t c) {
    if (c == 0) {
        drawFramePicture();
        gfx::drawText("MAKING TERRAIN..."sv, MESSAGE_X, 25, gfx::framebuffer());
        heightMap = shell::getMem(MAP_BYTES);
    }
    const uint32_t first = uint32_t{SLICE_CELLS} * c;
    for (uint32_t i = first; i < first + SLICE_CELLS; ++i) {
        heightMap[i] = static_cast<uint8_t>(shell::randomInt(RANDOM_RANGE));
    }
    ++voxelCounter;
}

void smoothTerrain(uint16_t c) {
    if (c == FILL_STEPS) gfx::drawText("SMOOTHING..."sv, MESSAGE_X, 30, gfx::framebuffer());
    smoothMap(heightMap);
    ++voxelCounter;
}

void shadeTerrain() {
    gfx::drawText("MAKING SHADES..."sv, MESSAGE_X, 35, gfx::framebuffer());
    shadeMap = shell::getMem(MAP_BYTES);
    makeShades();
    ++voxelCounter;
}

void shadowTerrain() {
    gfx::drawText("CASTING SHADOWS..."sv, MESSAGE_X, SHADOW_MESSAGE_Y, gfx::framebuffer());
    castShadows();
    ++voxelCounter;
}

void antiAliasTerrain() {
    // Original behaviour: drawn over the previous message, not on a line of its own, so that
    // message's last 12 columns stay visible until the flight begins.
    gfx::drawText("ANTI-ALIASING..."sv, MESSAGE_X, SHADOW_MESSAGE_Y, gfx::framebuffer());
    smoothMap(shadeMap);
    voxelCounter = 0;
    currentStage = voxelFlightStage;
}

}  // namespace

void smoothMap(uint8_t* map) {
    // In place and ascending: from cell 65,279 on, the wrapped neighbours at the map's start have
    // already been replaced by this same pass.
    for (uint32_t n = 0; n < MAP_BYTES; ++n) {
        const auto i = static_cast<uint16_t>(n);
        const uint16_t sum = map[i] + map[static_cast<uint16_t>(i + 1)] +
                             map[static_cast<uint16_t>(i + MAP_ROW)] +
                             map[static_cast<uint16_t>(i + MAP_ROW + 1)];
        map[i] = static_cast<uint8_t>(sum / 4);
    }
}

void makeShades() {
    // A rise toward the next column lightens by 4 a unit, a fall darkens; both wrap modulo 256.
    for (uint32_t n = 0; n < MAP_BYTES; ++n) {
        const auto i = static_cast<uint16_t>(n);
        const int16_t rise = heightMap[static_cast<uint16_t>(i + 1)] - heightMap[i];
        shadeMap[i] = static_cast<uint8_t>(4 * rise + FLAT_SHADE);
    }
}

void castShadows() {
    // The shadow level falls by 4 a cell toward higher indices and carries over from row to row;
    // cells below it go to 5/8 of their distance from black, cells on it to 7/8.
    uint8_t level = 0;
    for (uint32_t n = 0; n < MAP_BYTES; ++n) {
        const auto i = static_cast<uint16_t>(n);
        const uint8_t height = heightMap[i];
        const int16_t fromBlack = shadeMap[i] - BLACK_SHADE;
        if (height < level) {
            shadeMap[i] =
                static_cast<uint8_t>(BLACK_SHADE + floorDiv8(static_cast<int16_t>(5 * fromBlack)));
        } else if (height == level) {
            shadeMap[i] =
                static_cast<uint8_t>(BLACK_SHADE + floorDiv8(static_cast<int16_t>(7 * fromBlack)));
        }
        level =
            static_cast<uint8_t>(gfx::maxInt(static_cast<int16_t>(level - SHADOW_FALL), height));
    }
}

void voxelTerrainStage() {
    const uint16_t c = voxelCounter;
    if (c < FILL_STEPS) {
        makeTerrain(c);
    } else if (c < SHADE_STEP) {
        smoothTerrain(c);
    } else if (c == SHADE_STEP) {
        shadeTerrain();
    } else if (c == SHADOW_STEP) {
        shadowTerrain();
    } else if (c == ANTI_ALIAS_STEP) {
        antiAliasTerrain();
    }
}

}  // namespace windows::voxel
