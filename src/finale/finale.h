// SPDX-License-Identifier: MIT
// The closing full-screen effect in the 256x256 mode, fading out with the music row.
#pragma once

#include <cstdint>

#include "platform/machine_local.h"

namespace finale {

constexpr uint32_t FINALE_BUFFER_SIZE = 65535;    // bytes taken from the heap
constexpr uint16_t FINALE_PICTURE_BYTES = 64000;  // rows 0..249: cleared, decayed and shown

// Cells (x, y) at byte y * 256 + x; taken by runFinale and never released.
extern MACHINE_LOCAL constinit uint8_t* finaleBuffer;

// Mode switch, frequencies, buffer, then frames until the music row reaches its end.
void runFinale();

// One frame: palette, decay, five passes of points, copy to the screen.
void finaleFrame();

void resetModuleState();  // program-start (zero) state

}  // namespace finale
