// SPDX-License-Identifier: MIT
// The generation loop: the part's main loop and the only place that draws while it runs.
#pragma once

#include <cstdint>

#include "platform/machine_local.h"

namespace shell {

// Floor of the maze picture: rows 10..178 at columns 2..249, rows 179..197 at columns 2..193.
constexpr uint16_t FLOOR_LEFT = 2;
constexpr uint16_t FLOOR_TOP = 10;
constexpr uint16_t FLOOR_WIDE_BOTTOM = 178;  // last row of the full-width part
constexpr uint16_t FLOOR_BOTTOM = 197;
constexpr uint16_t FLOOR_WIDE_WORDS = 124;    // columns 2..249
constexpr uint16_t FLOOR_NARROW_WORDS = 96;   // columns 2..193, beside the statistics box
constexpr uint16_t FREE_PIXEL_PAIR = 0x7F7F;  // two FREE_PIXEL bytes

// Start cells are drawn from rows 0..199 and columns 0..247 until one is open floor.
// Original behaviour: columns 248 and 249 are floor but never a start; kept, since it
// only narrows where a generation can begin.
constexpr uint32_t START_ROWS = 200;
constexpr uint32_t START_COLUMNS = 248;

extern MACHINE_LOCAL constinit bool anyMoved;     // some walker was alive at its turn in this pass
extern MACHINE_LOCAL constinit uint16_t lastRow;  // syncRow at the last fade test
// Counted for the probe (shell/probe.h) and the pace figures of the period machines (mazepart
// --machine list); the part never reads them.
extern MACHINE_LOCAL constinit uint64_t passCount;  // passes since the program started
extern MACHINE_LOCAL constinit uint64_t
    generationCount;  // generations begun since the program started

void clearFloor();
void placeWalkers();
void fadeTest();
void generationLoop();

void resetGenerationState();  // program-start (zero) state

}  // namespace shell
