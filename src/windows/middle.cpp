// Placeholder until the middle window lands.
#include "windows/middle.h"

namespace windows {
uint8_t sineTable[512] = {};
uint16_t trailPhase = 0;
uint16_t trailFreq[4] = {};
void middleInit() {}
void middleStep() {}
void middleResetState() {}
}  // namespace windows
