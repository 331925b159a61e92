// The middle window: glowing particle trails in a 64x64 view at (254, 86) inside a frame picture.
// The finale takes over sineTable, trailPhase and trailFreq.
#pragma once

#include <cstdint>

#include "windows/stage.h"

namespace windows {

extern uint8_t sineTable[512];
extern uint16_t trailPhase;
extern uint16_t trailFreq[4];

void middleInit();
void middleStep();
void middleResetState();  // program-start (zero) state

}  // namespace windows
