// SPDX-License-Identifier: MIT
// The built-in soundtrack: an original four-channel tracker module composed in code, one pattern
// per order from the part's fade-in (22) to past its end (31), each order 7.68 s at 125 BPM and
// speed 6 so that the host's default 50 Hz clock matches it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/mod_writer.h"
#include "host/module_music.h"

namespace host {

constexpr int SOUNDTRACK_FIRST_SECTION_ORDER = 22;  // the fade-in
constexpr int SOUNDTRACK_ORDERS = 33;               // orders 0..32; 32 is the silence after 31
constexpr int SOUNDTRACK_STEREO_SEPARATION = 50;    // percent: Amiga hard panning, softened

ModSong composeSoundtrack();
std::vector<uint8_t> soundtrackModule();  // composeSoundtrack() as module bytes

// The soundtrack as the host's music from `startOrder`, played from the module bytes composed at
// build time, with the timeline measured at build time when it starts at the part's usual order
// (soundtrack_module.h); a ModuleError past its last order.
std::unique_ptr<ModuleMusic> soundtrackMusic(uint16_t startOrder);

}  // namespace host
