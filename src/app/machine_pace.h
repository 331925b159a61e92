// SPDX-License-Identifier: MIT
// The pace of the part on each period machine, measured by running it: what `mazepart --machine
// list` prints.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "platform/machines.h"

namespace app {

constexpr uint32_t PACE_SEED = 1;  // the time of day of every measuring run, as the golden run's

struct MachinePace {
    double passesPerSecond = 0;       // generation-loop passes in order 22, before any window draws
    double generationsPerMinute = 0;  // over the generation loop, from its first pass to the end
    double voxelPreparationSeconds = 0;  // from position 23 to the voxel flight's first frame
    double wallSeconds = 0;              // what measuring took on this computer
};

// Runs the part on the virtual clock with PACE_SEED from the default start order, under the
// built-in soundtrack's timeline, until the music reaches `endOrder` (the generation loop's end
// by default; the finale is not run). The figures are in emulated time and the same on any
// computer. A figure whose span the run does not reach is 0.
MachinePace measurePace(const platform::MachinePreset& machine, uint16_t endOrder);
MachinePace measurePace(const platform::MachinePreset& machine);

// The table of presets with each one's measured pace.
void printMachineList(std::ostream& out);

}  // namespace app
