// Placeholder until the bottom window lands.
#include "windows/bottom.h"

namespace windows {
void bottomInit() {}
void bottomStep() {}
void bottomResetState() {}
}  // namespace windows
