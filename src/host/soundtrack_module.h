// SPDX-License-Identifier: MIT
// The built-in soundtrack as the build made it (tools/soundtrack_pack): its module bytes, the same
// as soundtrackModule(), and its timeline from the part's usual start, as ModuleMusic measures
// it. So a run neither composes the soundtrack nor measures that timeline again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/module_music.h"
#include "host/soundtrack.h"

namespace host {

constexpr uint16_t SOUNDTRACK_TIMELINE_ORDER = SOUNDTRACK_FIRST_SECTION_ORDER;

extern const uint8_t SOUNDTRACK_MODULE[];
extern const size_t SOUNDTRACK_MODULE_BYTES;

extern const TimelineRow SOUNDTRACK_TIMELINE[];
extern const size_t SOUNDTRACK_TIMELINE_ROWS;
extern const uint64_t SOUNDTRACK_TIMELINE_END_FRAME;
extern const int SOUNDTRACK_TIMELINE_TEMPO;
extern const int SOUNDTRACK_TIMELINE_SPEED;

}  // namespace host
