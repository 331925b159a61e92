// SPDX-License-Identifier: MIT
// Pictures of the screen as a person saw it: indexed PNGs (the DAC as palette, so the colours
// are exact) stretched by whole pixels to the shape the monitor showed.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace frontend {

// A 6-bit DAC component as 8 bits, the top bits repeated so that 63 becomes 255.
constexpr uint8_t dacTo8Bit(uint8_t component) {
    return static_cast<uint8_t>((component << 2) | (component >> 4));
}

struct PixelScale {
    int across = 1;  // output pixels per screen pixel, horizontally
    int down = 1;    // and vertically
};

// Whole-pixel stretch whose ratio down/across is the frame's pixel aspect (5x6 for 320x200),
// enlarged until the picture is at least MIN_PICTURE_WIDTH wide.
PixelScale displayScale(const platform::ScanFrame& frame);
constexpr int MIN_PICTURE_WIDTH = 1000;

// How a PNG shows a frame: stretched to its displayed shape (snapshots, screenshots), or at the
// picture's own pixels with their aspect in the PNG's pixel-size chunk (numbered frames: a
// twenty-fifth of the pixels of 320x200 displayed, each written as it was).
enum class PngShape { Displayed, OwnPixels };

// `frame` as PNG bytes (one encode); false with the reason in `error`.
bool encodePng(const platform::ScanFrame& frame, PngShape shape, std::vector<uint8_t>& encoded,
               std::string& error);

// Writes `frame` as displayed; on failure leaves no file, returns false and says why in
// `error` ("cannot write FILE: reason").
bool writeDisplayedPng(const platform::ScanFrame& frame, const std::filesystem::path& file,
                       std::string& error, PngShape shape = PngShape::Displayed);

// Writes `width` x `height` RGB bytes, the top row first, as an RGB PNG; on failure as above.
bool writeRgbPng(int width, int height, const std::vector<uint8_t>& rgb,
                 const std::filesystem::path& file, std::string& error);

}  // namespace frontend
