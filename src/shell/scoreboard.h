// SPDX-License-Identifier: MIT
// The scoreboard: the generation's best count and the run's best count, in five-character fields
// of the statistics box.
#pragma once

#include <cstdint>

#include "gfx/pstring.h"
#include "platform/machine_local.h"

namespace shell {

constexpr int16_t SCORE_X = 216;            // left edge of both fields
constexpr int16_t GENERATION_BEST_Y = 188;  // first line: this generation's best
constexpr int16_t BEST_EVER_Y = 193;        // second line: the run's best
constexpr uint8_t SCORE_FIELD_LENGTH = 5;

extern MACHINE_LOCAL constinit gfx::PString scoreText;  // the field being drawn

void drawScoreboard();

void resetScoreboardState();  // program-start (empty) scoreText

}  // namespace shell
