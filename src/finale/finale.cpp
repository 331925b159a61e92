// Placeholder until the finale lands.
#include "finale/finale.h"

namespace finale {
void runFinale() {}
void resetModuleState() {}
}  // namespace finale
