// SPDX-License-Identifier: MIT
// A read-only look at what the part is doing, for what frontends show of it (an overlay, a web
// page): each effect window's current stage, the generations and their scores, the finale. It
// reads the modules' state and changes nothing, so a probe never alters a run. Frontends reach the
// part's state through this header only.
#pragma once

#include <cstdint>

namespace shell {

struct PartProbe {
    // Each window's current stage by its procedure's name ("" before the window's init has run).
    const char* voxelStage = "";
    uint16_t voxelCounter = 0;  // slice of a sliced stage, then the flight's frame counter
    const char* middleStage = "";
    const char* bottomStage = "";
    uint32_t generation = 0;      // generations begun since the part started
    uint16_t generationBest = 0;  // the current generation's best step count
    uint16_t bestEver = 0;        // the run's best
    bool finale = false;          // the closing effect has begun
};

// The part's state as it stands; call it on the machine's thread, between two of its steps (a
// refresh listener is such a place).
PartProbe probePart();

}  // namespace shell
