// SPDX-License-Identifier: MIT
// The 4-pixel-high proportional font, glyphs stored as ready-made palette indices.
#pragma once

#include <cstdint>

#include "gfx/pstring.h"
#include "platform/machine_local.h"

namespace gfx {

constexpr uint8_t FONT_INK = 226;    // strokes
constexpr uint8_t FONT_PAPER = 193;  // cell background
constexpr uint16_t FONT_ASSET_SIZE = 4352;

extern MACHINE_LOCAL constinit uint8_t
    glyphWidth[256];  // columns drawn and pen advance per character code
extern MACHINE_LOCAL constinit uint8_t glyphBits[4096];  // 256 glyphs of 4 rows of 4 bytes

void initFont();
void resetFontState();  // tables back to program-start (zero) state; part of resetModuleState
// Opaque, unclipped; y in 0..196. surface is 320 bytes per row (always the framebuffer).
void drawText(PString text, int16_t x, int16_t y, uint8_t* surface);

}  // namespace gfx
