// SPDX-License-Identifier: MIT
// The maze scene: its palette at one brightness, and the maze picture on the screen.
#pragma once

#include <cstdint>

namespace shell {

constexpr uint8_t MAX_BRIGHTNESS = 63;    // full scene brightness (6-bit DAC)
constexpr uint8_t GREY_RAMP_FIRST = 128;  // entries 128..255: the frame and the font
constexpr uint16_t GREY_RAMP_LENGTH = 128;
constexpr uint8_t SCENE_COLOUR_16 = 16;  // programmed with the scene, drawn by nobody in it

// Programs entries 0, 1, 2, 3, 4, 16, 127, then 128..255, at brightness 0..63.
void setScenePalette(uint8_t brightness);

// Copies the maze picture row by row to the left of the screen (columns 0..251).
void drawMazePicture();

}  // namespace shell
