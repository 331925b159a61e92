// SPDX-License-Identifier: MIT
// Breeding between generations: the run's best genome is kept, the four genomes are rewritten
// from it and from the generation's leader, and each walker loses one gene.
#pragma once

#include <cstdint>

#include "platform/machine_local.h"
#include "walkers/walkers.h"

namespace walkers {

extern MACHINE_LOCAL constinit uint16_t bestEver;  // highest generationBest of the run
extern MACHINE_LOCAL constinit Walker
    leaderCopy;  // the generation leader as it was when breeding began

void breed();
void resetBreedState();  // program-start (zero) state of bestEver and leaderCopy

}  // namespace walkers
