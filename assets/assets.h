// SPDX-License-Identifier: MIT
// Artwork and tables carried with the program, raw bytes without headers. Their editable sources
// are the text files in assets/, converted at build time.
#pragma once

#include <cstdint>

namespace assets {

constexpr uint16_t MAZE_PICTURE_WIDTH = 252;
constexpr uint16_t MAZE_PICTURE_HEIGHT = 200;
constexpr uint16_t FRAME_PICTURE_WIDTH = 68;
constexpr uint16_t FRAME_PICTURE_HEIGHT = 76;

extern const uint8_t mazePicture[MAZE_PICTURE_WIDTH * MAZE_PICTURE_HEIGHT];     // 50,400
extern const uint8_t fontData[4352];                                            // widths, glyphs
extern const uint8_t framePicture[FRAME_PICTURE_WIDTH * FRAME_PICTURE_HEIGHT];  // middle window
extern const uint8_t voxelFramePicture[FRAME_PICTURE_WIDTH * FRAME_PICTURE_HEIGHT];  // top window

}  // namespace assets
