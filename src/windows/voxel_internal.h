// SPDX-License-Identifier: MIT
// The voxel window's state and stages, shared by voxel.cpp (tables), voxel_terrain.cpp (maps) and
// voxel_flight.cpp (flight and renderer), and open to the window's tests and benchmarks.
#pragma once

#include <cstdint>

#include "platform/machine_local.h"
#include "windows/stage.h"

namespace windows::voxel {

constexpr uint16_t VIEW_SIZE = 64;                       // view columns and rows
constexpr uint16_t VIEW_PIXELS = VIEW_SIZE * VIEW_SIZE;  // 4,096
constexpr uint16_t SKY_PIXELS = VIEW_PIXELS / 2;         // rows 0..31 look up at the clouds
constexpr uint16_t SINE_ENTRIES = 512;
constexpr uint32_t MAP_BYTES = 65536;  // 256 rows of 256 cells
constexpr uint16_t MAP_ROW = 256;

constexpr uint8_t FLAT_SHADE = 192;   // shade of level ground
constexpr uint8_t BLACK_SHADE = 128;  // the grey ramp's black

// The first pixel (254, 10) of the view on the screen, inside the frame picture at (252, 0).
constexpr int16_t FRAME_X = 252;
constexpr int16_t FRAME_Y = 0;
constexpr int16_t VIEW_X = 254;
constexpr int16_t VIEW_Y = 10;
constexpr int16_t MESSAGE_X = 254;  // progress messages, one line every 5 rows from 10
constexpr int16_t TITLE_X = 264;
constexpr int16_t TITLE_Y = 3;

// Which slice of a sliced stage the next call does; the flight's frame counter F.
extern MACHINE_LOCAL constinit uint16_t voxelCounter;
// One of voxelCastStage, voxelTerrainStage, voxelFlightStage once voxelInit has run.
extern MACHINE_LOCAL constinit StageProc currentStage;

// Per view pixel k = r * 64 + c: map rows ahead (8..255), map column relative to the viewer
// (mod 256), and both as one map offset (column in the low byte, rows ahead in the high byte).
extern MACHINE_LOCAL constinit uint8_t rayDistance[VIEW_PIXELS];
extern MACHINE_LOCAL constinit uint8_t rayLateral[VIEW_PIXELS];
extern MACHINE_LOCAL constinit uint16_t rayOffset[VIEW_PIXELS];
// 128 + 128 sin(i pi / 256), truncated: 0..256, steers the flight.
extern MACHINE_LOCAL constinit uint16_t voxelSine[SINE_ENTRIES];

// 256 x 256 heights 0..255 and palette indices, from the heap, never released.
extern MACHINE_LOCAL constinit uint8_t* heightMap;
extern MACHINE_LOCAL constinit uint8_t* shadeMap;

// The flight's state: view pixels kept between frames, per column the highest ground row drawn
// this frame, camera position (mod 1024, two units per ground cell), height and its change.
extern MACHINE_LOCAL constinit uint8_t viewBuffer[VIEW_PIXELS];
extern MACHINE_LOCAL constinit uint8_t columnTop[VIEW_SIZE];
extern MACHINE_LOCAL constinit uint16_t flightX;
extern MACHINE_LOCAL constinit uint16_t flightY;
extern MACHINE_LOCAL constinit uint16_t altitude;   // 0..255
extern MACHINE_LOCAL constinit int16_t climbRate;   // -10..5 per frame
extern MACHINE_LOCAL constinit uint16_t clearance;  // 0..16, kept above the sampled ground
extern MACHINE_LOCAL constinit uint16_t stepX;  // per-frame move; 1022 and 1023 stand for -2 and -1
extern MACHINE_LOCAL constinit uint16_t stepY;
extern MACHINE_LOCAL constinit uint16_t skyDrift;  // F div 4: the clouds' offset

void voxelCastStage();
void voxelTerrainStage();
void voxelFlightStage();

// The terrain sub-steps' passes over the maps.
void smoothMap(uint8_t* map);  // one in-place pass of the 2x2 box filter, wrapping
void makeShades();
void castShadows();

// h / d truncated toward zero, for any h and a distance d of 1..255, the way the renderer takes it
// for a whole row of ground at once: in single precision, where the compiler can divide several
// lanes together. Exact: h and d are exact floats; an integer quotient is exact; any other lies at
// least 1 / d >= 1 / 255 from the integers around it, and the division's rounding error is at most
// |h / d| * 2^-24 <= 2^15 * 2^-24 = 1 / 512.
inline int16_t divideByDistance(int16_t h, uint8_t d) {
    return static_cast<int16_t>(static_cast<float>(h) / static_cast<float>(d));
}

void renderView(uint16_t x, uint16_t y, uint16_t altitudeNow, uint16_t drift);
// renderView's parts: the clouds and the ground into viewBuffer, then viewBuffer to the screen.
void drawSky(uint16_t x, uint16_t y, uint16_t drift);
void drawGround(uint16_t x, uint16_t y, uint16_t altitudeNow);
void showView();

void resetFlightState();

}  // namespace windows::voxel
