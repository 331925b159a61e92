#include "gfx/font.h"

#include <cstring>

#include "assets/assets.h"
#include "gfx/video.h"
#include "platform/machine_local.h"
#include "platform/pc.h"

namespace gfx {

namespace {

constexpr uint16_t GLYPH_ROWS = 4;
constexpr uint16_t GLYPH_ROW_BYTES = 4;
constexpr uint16_t GLYPH_BYTES = GLYPH_ROWS * GLYPH_ROW_BYTES;

static_assert(sizeof(glyphWidth) + sizeof(glyphBits) == FONT_ASSET_SIZE);
static_assert(sizeof(assets::fontData) == FONT_ASSET_SIZE);

// One glyph row as a block copy; the destination offset stays within the 64 KiB segment.
void copyGlyphRow(const uint8_t* row, uint8_t* surface, uint16_t offset, uint8_t width) {
    if (width != 0 && pc::inVideoWindow(surface + offset, width)) pc::chargeVideoWrite(width);
    for (uint8_t k = 0; k < width; ++k) {
        surface[static_cast<uint16_t>(offset + k)] = row[k];
    }
}

}  // namespace

// Pixel columns drawn and pen advance, per character code.
MACHINE_LOCAL constinit uint8_t glyphWidth[256] = {};
// Glyph c's row r starts at byte 16 * c + 4 * r; palette indices, copied unchanged.
MACHINE_LOCAL constinit uint8_t glyphBits[4096] = {};

void initFont() {
    std::memcpy(glyphWidth, assets::fontData, sizeof glyphWidth);
    std::memcpy(glyphBits, assets::fontData + sizeof glyphWidth, sizeof glyphBits);
}

void resetFontState() {
    std::memset(glyphWidth, 0, sizeof glyphWidth);
    std::memset(glyphBits, 0, sizeof glyphBits);
}

void drawText(PString text, int16_t x, int16_t y, uint8_t* surface) {
    if (text.length() == 0) return;
    for (uint16_t i = 0; i < text.length(); ++i) {
        const uint8_t c = text[static_cast<uint8_t>(i)];
        const uint16_t start = static_cast<uint16_t>(rowOffset320[y] + x);
        for (uint16_t r = 0; r < GLYPH_ROWS; ++r) {
            copyGlyphRow(glyphBits + GLYPH_BYTES * c + GLYPH_ROW_BYTES * r, surface,
                         static_cast<uint16_t>(start + SCREEN_WIDTH * r), glyphWidth[c]);
        }
        x = static_cast<int16_t>(x + glyphWidth[c]);
    }
}

}  // namespace gfx
