// Placeholder until the voxel window lands.
#include "windows/voxel.h"

namespace windows {
void voxelInit() {}
void voxelStep() {}
void voxelResetState() {}
}  // namespace windows
