// The closing full-screen effect in the 256x256 mode, fading out with the music row.
#pragma once

namespace finale {

void runFinale();
void resetModuleState();  // program-start (zero) state

}  // namespace finale
