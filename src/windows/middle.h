// SPDX-License-Identifier: MIT
// The middle window: glowing particle trails in a 64x64 view at (254, 86) inside a frame picture.
// The finale takes over sineTable, trailPhase and trailFreq.
#pragma once

#include <cstdint>

#include "platform/machine_local.h"
#include "windows/stage.h"

namespace windows {

extern MACHINE_LOCAL constinit uint8_t
    sineTable[512];  // one period, 0..255; built by middleSineStage
extern MACHINE_LOCAL constinit uint16_t
    trailPhase;  // curve phase, six steps per trail frame, wraps
extern MACHINE_LOCAL constinit uint16_t trailFreq[4];  // curve frequencies, 1..14 once drawn

void middleInit();
void middleStep();
void middleResetState();  // program-start (zero) state

// The rest of the module's state and its stages, open to tests and benchmarks; the part itself
// goes through middleInit and middleStep only.

constexpr uint16_t TRAIL_SIZE = 64;            // the trail buffer is TRAIL_SIZE x TRAIL_SIZE cells
constexpr uint8_t TRAIL_BLACK = 64;            // palette entry of a cell without trail
constexpr uint8_t TRAIL_BRIGHTEST = 126;       // a cell never rises above this entry
constexpr uint16_t TRAIL_MAX_COORDINATE = 62;  // a point's 2x2 block stays inside the buffer

struct MiddleState {
    StageProc currentStage = nullptr;
    uint16_t stagePosition = 0;                         // syncOrder when trailFreq was last drawn
    uint8_t trailBuffer[TRAIL_SIZE * TRAIL_SIZE] = {};  // palette indices 64..126, 64 a row
};

extern MACHINE_LOCAL constinit MiddleState middle;

void middlePictureStage();
void middleSineStage();
void middlePaletteStage();
void middleTrailStage();

}  // namespace windows
