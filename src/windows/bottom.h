// The bottom window: four effects in a 64x48 view at (254, 152), one per music position.
#pragma once

#include <cstdint>

#include "windows/stage.h"

namespace windows {

void bottomInit();
void bottomStep();
void bottomResetState();  // program-start (zero) state

}  // namespace windows
