// The 256x256 256-colour mode made by programming the VGA registers directly from mode 13h.
#pragma once

namespace gfx {

void setMode256x256();

}  // namespace gfx
