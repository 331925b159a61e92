// SPDX-License-Identifier: MIT
// The text an overlay shows over a frame, the same in every frontend: the music position, the
// frame, the speed or the pause and the rate, the machine's name when there is one, what each of
// the part's windows is doing in a viewer's words, and the keys that frontend binds.
#pragma once

#include <string>
#include <vector>

#include "player/keys.h"
#include "player/player.h"

namespace player {

std::string positionText(const MusicPosition& position);  // "27:05"
std::string rateText(double rate);                        // "1/2", "1x", "4x"

// What a window of the part is doing, as a viewer would say it ("flight over the landscape");
// `stage` is the probe's name of its current stage.
std::string stageWords(const char* stage, uint16_t counter);

std::vector<std::string> statusLines(const Status& status, KeyFrontends keys = IN_WINDOW);

}  // namespace player
