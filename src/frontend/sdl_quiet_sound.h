// SPDX-License-Identifier: MIT
// The sound libraries SDL loads print their own noise on stderr when there is no audio device
// (eight lines from ALSA before the window's one line says so): set to say nothing, where they
// let themselves be.
#pragma once

namespace frontend {

// Before SDL opens its audio. Loads nothing that is not there.
void quietenSoundLibraries();

}  // namespace frontend
