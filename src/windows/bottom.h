// SPDX-License-Identifier: MIT
// The bottom window: four effects in a 64x48 view at (254, 152), one per music position.
#pragma once

#include <cstdint>

#include "platform/machine_local.h"
#include "windows/stage.h"

namespace windows {

void bottomInit();
void bottomStep();
void bottomResetState();  // program-start (zero) state

// The module's state and its stages, open to tests and benchmarks; the part itself goes through
// bottomInit and bottomStep only.

constexpr uint16_t BOTTOM_LAYER_WIDTH = 80;
constexpr uint16_t BOTTOM_LAYER_HEIGHT = 64;
constexpr uint16_t BOTTOM_BUFFER_WIDTH = 64;
constexpr uint16_t BOTTOM_BUFFER_HEIGHT = 64;
constexpr uint16_t BOTTOM_VIEW_HEIGHT = 48;  // rows of bottomBuffer that are shown
constexpr uint16_t BLOB_SIZE = 8;

struct BottomState {
    StageProc currentStage = nullptr;
    uint16_t stagePosition = 0;   // syncOrder when the current frame stage began
    uint8_t sineTable[512] = {};  // one period, 0..255
    // Ring pattern, then plasma, at last blobImage in its first 64 bytes; 80 bytes a row.
    uint8_t bottomLayer[BOTTOM_LAYER_WIDTH * BOTTOM_LAYER_HEIGHT] = {};
    // The picture in rows 0..47, 64 bytes a row; rows 48..63 are never shown.
    uint8_t bottomBuffer[BOTTOM_BUFFER_WIDTH * BOTTOM_BUFFER_HEIGHT] = {};
    uint16_t bottomPhase = 0;  // frames drawn by the frame stages
    int16_t blobX = 0;         // left column in bottomBuffer
    int16_t blobY = 0;         // top row, in eighths of a row
    int16_t blobVX = 0;        // columns per frame
    int16_t blobVY = 0;        // eighths of a row per frame
};

extern MACHINE_LOCAL constinit BottomState bottom;

// The two views' offsets into bottomLayer at the current bottomPhase, each 0..15.
struct DriftOffsets {
    uint16_t x1 = 0;
    uint16_t y1 = 0;
    uint16_t x2 = 0;
    uint16_t y2 = 0;
};
DriftOffsets driftOffsets();

// blobImage lives in the first 64 bytes of bottomLayer, 8 bytes a row.
uint8_t* blobImage();

void showBottomBuffer();

void bottomSineStage();
void bottomRingStage();
void bottomAndStage();
void bottomPlasmaStage();
void bottomAverageStage();
void bottomClearStage();
void bottomBlurStage();
void bottomBlobStage();
void bottomBounceStage();

}  // namespace windows
