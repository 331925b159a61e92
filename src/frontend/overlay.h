// SPDX-License-Identifier: MIT
// The window's overlay as an image of its own: lines of text in a small built-in font
// (printable ASCII in 5x7 glyphs with descenders) on a dark, half-transparent panel. It is the
// frontend's, never the part's: the overlay is laid over the scaled picture and never enters
// video memory, snapshots, screenshots or recordings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace frontend {

constexpr int GLYPH_WIDTH = 5;
constexpr int GLYPH_HEIGHT = 8;                // seven above the baseline, one below
constexpr int CELL_WIDTH = GLYPH_WIDTH + 1;    // a column between characters
constexpr int CELL_HEIGHT = GLYPH_HEIGHT + 1;  // a row between lines

// Rows of the glyph of `c`, top first, bit 4 the leftmost pixel; a box for what it lacks.
const uint8_t* glyphRows(char c);

// A surface of 32-bit pixels, `pitch` pixels a row.
struct PixelSurface {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t pitch = 0;
};

// Draws `text` with its top-left at (x, y), clipped to the surface; each set pixel gets `ink`.
void drawOverlayText(PixelSurface surface, int x, int y, std::string_view text, uint32_t ink);

constexpr uint32_t OVERLAY_PANEL = 0xB0000000;  // ARGB: black, about 70% opaque
constexpr uint32_t OVERLAY_INK = 0xFFFFFFFF;
constexpr uint32_t OVERLAY_TITLE_INK = 0xFFFFD040;  // the first line
constexpr int OVERLAY_MARGIN = 3;                   // pixels of panel around the text

struct OverlayImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // ARGB8888 with alpha, width * height
};

// The panel for `lines`, one text line each, at one pixel per font pixel: 320x240 and up hold
// it whole; larger windows scale it by whole multiples.
OverlayImage makeOverlayImage(const std::vector<std::string>& lines);

}  // namespace frontend
