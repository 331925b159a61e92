// SPDX-License-Identifier: MIT
// The run's timeline as the page's seek bar reads it, as JSON.
#pragma once

#include <string>

#include "player/timeline.h"

namespace frontend {

// {"orders": [[order, startMs, firstFrame]...], "marks": [{"label", "ms", "frame"}...], "lengthMs",
// "lastFrame", "complete", "fromMusicStart"}: times in emulated milliseconds since power-on, or
// since the music's start for an estimate made from the music alone (`fromMusicStart`).
std::string timelineJson(const player::Timeline& timeline, bool fromMusicStart);

}  // namespace frontend
