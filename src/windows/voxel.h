// SPDX-License-Identifier: MIT
// The top window: a voxel landscape built in 38 pieces, then a flight over it.
#pragma once

#include <cstdint>

#include "windows/stage.h"

namespace windows {

void voxelInit();
void voxelStep();
void voxelResetState();  // program-start (zero) state
// True once the landscape is built and the flight has begun (read by the pace figures of the
// period machines; the part never asks).
bool voxelFlying();

}  // namespace windows
