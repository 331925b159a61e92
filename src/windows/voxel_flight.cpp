// SPDX-License-Identifier: MIT
// The voxel window's last stage: a choreographed flight over the landscape under drifting clouds,
// one 64x64 frame per call, with the title word flashing every 512 frames.
#include <algorithm>
#include <string_view>

#include "gfx/font.h"
#include "gfx/video.h"
#include "platform/machine_local.h"
#include "shell/sync.h"
#include "windows/voxel_internal.h"

using namespace std::string_view_literals;

namespace windows::voxel {

MACHINE_LOCAL constinit uint8_t viewBuffer[VIEW_PIXELS] =
    {};  // palette indices, kept from frame to frame
MACHINE_LOCAL constinit uint8_t columnTop[VIEW_SIZE] =
    {};                                        // highest ground row drawn in this frame, per column
MACHINE_LOCAL constinit uint16_t flightX = 0;  // camera position, 0..1023
MACHINE_LOCAL constinit uint16_t flightY = 0;
MACHINE_LOCAL constinit uint16_t altitude = 0;   // camera height, 0..255
MACHINE_LOCAL constinit int16_t climbRate = 0;   // added to altitude every frame, -10..5
MACHINE_LOCAL constinit uint16_t clearance = 0;  // 0..16 above the ground in the altitude rule
MACHINE_LOCAL constinit uint16_t stepX = 0;      // per-frame move of flightX and flightY
MACHINE_LOCAL constinit uint16_t stepY = 0;
MACHINE_LOCAL constinit uint16_t skyDrift = 0;  // F div 4

namespace {

constexpr uint16_t POSITION_RANGE = 1024;  // flightX and flightY wrap here
constexpr uint16_t TITLE_PERIOD = 512;     // frames between two "GLINT" flashes
constexpr int16_t MAX_STEP = 5;
constexpr int16_t MAX_CLIMB = 5;
constexpr int16_t MAX_DIVE = -10;
constexpr int16_t MAX_ALTITUDE = 255;
// 8 * 256 + 75: the ground under the view's bottom right pixel, as rayOffset[4095] has it.
constexpr uint16_t ALTITUDE_PROBE = 2123;
constexpr uint16_t HELD_FRAME = 127;  // F while the music stays at the window's first position
constexpr uint8_t NO_GROUND_ROW = VIEW_SIZE - 1;
constexpr uint16_t HORIZON_ROW = VIEW_SIZE / 2;
constexpr uint8_t GROUND_LIFT = 128;  // a height of 64 is level with a camera at altitude 0
constexpr uint8_t CLOUD_FLOOR = 64;   // cloud heights map to greys from here
constexpr uint8_t CLOUD_BASE = 160;

// The course: which phase of the flight frame f is in decides the steps and the clearance.
void choreograph(uint16_t f) {
    if (f < 128) {
        stepX = 0;
        stepY = 0;
        clearance = 0;
    } else if (f < 256) {
        if (f % 16 == 0) stepX = static_cast<uint16_t>(gfx::minInt(MAX_STEP, stepX + 1));
        stepY = 0;
        clearance = 0;
    } else if (f < 384) {
        if (f % 16 == 0) stepX = static_cast<uint16_t>(gfx::maxInt(0, stepX - 1));
        if (f % 16 == 8) stepY = static_cast<uint16_t>(gfx::minInt(MAX_STEP, stepY + 1));
        if (f % 8 == 0) ++clearance;
    } else if (f < 512) {
        stepX = f % 3 == 0 ? 1 : 0;
        stepY = static_cast<uint16_t>(gfx::maxInt(1, stepY - (f % 8 == 0 ? 1 : 0)));
    } else {
        // The sway: -2..2, with -2 and -1 as 1022 and 1023 (the same modulo 1024).
        stepX =
            static_cast<uint16_t>(static_cast<uint16_t>(voxelSine[f % SINE_ENTRIES] - 128) >> 6);
        stepY = 1;
    }
}

void showTitle(uint16_t f) {
    if (f < TITLE_PERIOD) return;
    if (f % TITLE_PERIOD == 0) {
        gfx::drawText("GLINT"sv, TITLE_X, TITLE_Y, gfx::framebuffer());
    } else if (f % TITLE_PERIOD == 1) {
        gfx::drawText("VOXEL"sv, TITLE_X, TITLE_Y, gfx::framebuffer());
    }
}

// Climb while the ground ahead (plus clearance) is above the camera, sink otherwise.
void followTerrain() {
    // Original behaviour: the position is used whole here, not halved as in the renderer.
    const uint8_t ground =
        heightMap[static_cast<uint16_t>(MAP_ROW * flightY + flightX + ALTITUDE_PROBE)];
    if (ground + clearance > altitude) {
        climbRate = gfx::minInt(static_cast<int16_t>(climbRate + 1), MAX_CLIMB);
    } else {
        climbRate = gfx::maxInt(static_cast<int16_t>(climbRate - 1), MAX_DIVE);
    }
}

void move() {
    flightX = static_cast<uint16_t>((flightX + stepX) % POSITION_RANGE);
    flightY = static_cast<uint16_t>((flightY + stepY) % POSITION_RANGE);
    altitude = static_cast<uint16_t>(
        gfx::clampInt(0, static_cast<int16_t>(altitude + climbRate), MAX_ALTITUDE));
}

}  // namespace

void voxelFlightStage() {
    const uint16_t f = voxelCounter;
    choreograph(f);
    showTitle(f);
    if (f % 4 == 0) followTerrain();
    move();
    skyDrift = f / 4;
    renderView(flightX, flightY, altitude, skyDrift);
    ++voxelCounter;
    // Original behaviour: the course is held at its start while the music is still at the first
    // position; the altitude goes on changing by the last climb rate.
    if (shell::syncOrder() == shell::VOXEL_START_ORDER) voxelCounter = HELD_FRAME;
}

void drawSky(uint16_t x, uint16_t y, uint16_t drift) {
    // The clouds are the height map itself at a quarter of the position's scale. A row of the
    // view at a time: its cells, its map reads, then its colours, so that the compiler does the
    // arithmetic of several pixels at once.
    const auto base = static_cast<uint16_t>((y / 4) * MAP_ROW + x / 4 + drift);
    for (uint16_t row = 0; row < SKY_PIXELS; row = static_cast<uint16_t>(row + VIEW_SIZE)) {
        uint16_t cell[VIEW_SIZE];
        for (uint16_t c = 0; c < VIEW_SIZE; ++c)
            cell[c] = static_cast<uint16_t>(base + rayOffset[row + c]);
        uint8_t* out = viewBuffer + row;
        for (uint16_t c = 0; c < VIEW_SIZE; ++c) out[c] = heightMap[cell[c]];
        for (uint16_t c = 0; c < VIEW_SIZE; ++c) {
            out[c] =
                static_cast<uint8_t>(static_cast<uint8_t>(out[c] - CLOUD_FLOOR) / 2 + CLOUD_BASE);
        }
    }
}

// Nearest row first, so nearer ground hides what lies behind it in each column. The sample of
// view pixel (r, c) reads map cell i = (rayDistance + y / 2) * 256 + rayLateral + x / 2 (modulo
// 65,536), lifts its height to h = 2 * height - 128 - altitude, and stands at view row
// s = r - h / rayDistance; above the column's top, it paints rows s..top in its shade and s
// becomes the top.
//
// Fast form, the same pixels. A row's samples are taken a step at a time for all 64 columns
// (cells, map reads, rows), so that the compiler does the arithmetic of several columns at once.
// Then each column is painted: of a sample's rows s..top, rows s + 1..top are final (the
// column's later, farther samples paint no lower than the new top s), while row s is painted
// again by the next sample to show. So a column's top row waits in `waiting` until the whole view
// is done, and the usual one or two final rows go without a branch: the stores go to rows
// min(s + 1, top) and min(s + 2, top), and a hidden sample stores the waiting pixel to its top.
// Only a longer span takes a loop.
void drawGround(uint16_t x, uint16_t y, uint16_t altitudeNow) {
    const auto base = static_cast<uint16_t>((y / 2) * MAP_ROW + x / 2);
    uint8_t waiting[VIEW_SIZE];  // each column's pixel at its top row
    for (uint16_t c = 0; c < VIEW_SIZE; ++c) waiting[c] = viewBuffer[columnTop[c] * VIEW_SIZE + c];
    for (int16_t r = VIEW_SIZE - 1; r >= static_cast<int16_t>(HORIZON_ROW); --r) {
        const uint8_t* distance = rayDistance + r * VIEW_SIZE;
        const uint8_t* lateral = rayLateral + r * VIEW_SIZE;
        // Original behaviour: the column part (up to 766) is not reduced first and carries into
        // the following map rows.
        uint16_t cell[VIEW_SIZE];
        for (uint16_t c = 0; c < VIEW_SIZE; ++c)
            cell[c] = static_cast<uint16_t>(distance[c] * MAP_ROW + lateral[c] + base);
        uint8_t height[VIEW_SIZE];
        uint8_t shade[VIEW_SIZE];
        for (uint16_t c = 0; c < VIEW_SIZE; ++c) {
            height[c] = heightMap[cell[c]];
            shade[c] = shadeMap[cell[c]];
        }
        uint8_t groundRow[VIEW_SIZE];
        for (uint16_t c = 0; c < VIEW_SIZE; ++c) {
            const auto h = static_cast<int16_t>(2 * height[c] - GROUND_LIFT - altitudeNow);
            groundRow[c] = static_cast<uint8_t>(r - divideByDistance(h, distance[c]));
        }
        for (uint16_t c = 0; c < VIEW_SIZE; ++c) {
            const int s = groundRow[c];
            const int top = columnTop[c];
            const bool shows = s < top;
            const uint8_t paint = shows ? shade[c] : waiting[c];
            uint8_t* column = viewBuffer + c;
            column[std::min(s + 1, top) * VIEW_SIZE] = paint;
            column[std::min(s + 2, top) * VIEW_SIZE] = paint;
            if (shows) {
                for (int t = s + 3; t <= top; ++t) column[t * VIEW_SIZE] = paint;
            }
            waiting[c] = paint;
            columnTop[c] = static_cast<uint8_t>(shows ? s : top);
        }
    }
    for (uint16_t c = 0; c < VIEW_SIZE; ++c) viewBuffer[columnTop[c] * VIEW_SIZE + c] = waiting[c];
}

void showView() {
    for (uint16_t r = 0; r < VIEW_SIZE; ++r) {
        gfx::copyDwords(
            viewBuffer + r * VIEW_SIZE,
            gfx::framebuffer() + static_cast<uint16_t>(gfx::rowOffset320[VIEW_Y + r] + VIEW_X),
            VIEW_SIZE / 4);
    }
}

void renderView(uint16_t x, uint16_t y, uint16_t altitudeNow, uint16_t drift) {
    gfx::fillBytes(columnTop, VIEW_SIZE, NO_GROUND_ROW);
    drawSky(x, y, drift);
    drawGround(x, y, altitudeNow);
    showView();
}

void resetFlightState() {
    std::fill(std::begin(viewBuffer), std::end(viewBuffer), 0);
    std::fill(std::begin(columnTop), std::end(columnTop), 0);
    flightX = 0;
    flightY = 0;
    altitude = 0;
    climbRate = 0;
    clearance = 0;
    stepX = 0;
    stepY = 0;
    skyDrift = 0;
}

}  // namespace windows::voxel
