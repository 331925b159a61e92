// SPDX-License-Identifier: MIT
// The window's picture arithmetic, free of SDL so that it can be tested without a display: the
// DAC's 6-bit colours as 8-bit ARGB, and where the picture goes in a window of a given size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

namespace frontend {

// A 6-bit DAC component widened to 8 bits so that 0 stays 0 and 63 becomes 255.
constexpr uint8_t dacComponentTo8(uint8_t c) {
    c &= 0x3F;  // the DAC keeps six bits
    return static_cast<uint8_t>((c << 2) | (c >> 4));
}

// All 256 DAC entries as opaque ARGB8888 words.
std::array<uint32_t, 256> argbPalette(const std::array<uint8_t, 768>& dac);

// The frame's indices through its DAC into ARGB8888 rows of `pitchPixels` words each.
void convertFrame(const platform::ScanFrame& frame, uint32_t* out, size_t pitchPixels);

struct PictureSize {
    int width = 0;
    int height = 0;
};

struct PictureRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The frame as the monitor shows it at one unit of scale: its width by its height times the pixel
// aspect (320x200 at 1.2 gives 320x240, the 4:3 picture).
PictureSize displayShape(const platform::ScanFrame& frame);

// The largest rectangle of the picture's shape that fits the output, centred (the rest is the
// letterbox). With integer scaling the picture is a whole multiple of its shape, as long as one
// fits at all; otherwise it shrinks to fit.
PictureRect fitPicture(int outputWidth, int outputHeight, PictureSize shape, bool integerScaling);

// The window's opening size: `scale` times the 4:3 picture, no larger than the usable desktop
// takes (largestScale), or with scale 0 the largest whole multiple that stays within three
// quarters of it (at least one).
PictureSize openingWindowSize(int usableWidth, int usableHeight, int scale);
// The largest whole multiple of the 4:3 picture that the usable desktop takes (at least one).
int largestScale(int usableWidth, int usableHeight);
PictureSize windowAtScale(int scale);  // `scale` times the 4:3 picture

}  // namespace frontend
