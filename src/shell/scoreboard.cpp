#include "shell/scoreboard.h"

#include <string>

#include "gfx/font.h"
#include "gfx/video.h"
#include "platform/machine_local.h"
#include "walkers/breed.h"
#include "walkers/walkers.h"

namespace shell {

MACHINE_LOCAL constinit gfx::PString scoreText;  // digits padded with spaces, cut to one field

namespace {

constexpr const char* FIELD_PADDING = "     ";  // one field of spaces

// The trailing spaces are solid paper glyphs, so a shorter count paints over a longer one.
// Original behaviour: a field is five characters, not a fixed width, so a five-digit count that
// is narrower than the field before it (say 11152 after 11149) leaves that field's last one or
// two pixel columns standing; kept, since the field layout is the scoreboard's own.
void drawScoreField(uint16_t count, int16_t y) {
    scoreText.assign(std::to_string(count));
    scoreText.append(FIELD_PADDING);
    scoreText.setLength(SCORE_FIELD_LENGTH);
    gfx::drawText(scoreText, SCORE_X, y, gfx::framebuffer());
}

}  // namespace

void drawScoreboard() {
    drawScoreField(walkers::generationBest, GENERATION_BEST_Y);
    drawScoreField(walkers::bestEver, BEST_EVER_Y);
}

void resetScoreboardState() {
    scoreText = gfx::PString{};
}

}  // namespace shell
