/*
 * Converts indexed frames to ARGB and works out picture and window sizes, all as functions of
 * their arguments. A frame goes through convertFrame for its pixels and displayShape for its
 * proportions, and fitPicture then places that shape in the output. The window sizes are whole
 * multiples of 320x240.
 */
#include "frontend/sdl_picture.h"

#include <algorithm>
#include <cmath>

namespace frontend {

namespace {

constexpr uint32_t OPAQUE = 0xFF000000;         // alpha of every converted pixel
constexpr PictureSize MODE13H_SHAPE{320, 240};  // 320x200 on a 4:3 screen
constexpr int OPENING_SHARE_NUM = 3;            // opening window: at most 3/4 of the desktop
constexpr int OPENING_SHARE_DEN = 4;

}  // namespace

std::array<uint32_t, 256> argbPalette(const std::array<uint8_t, 768>& dac) {
    std::array<uint32_t, 256> palette{};
    for (size_t i = 0; i < palette.size(); ++i) {
        const uint32_t red = dacComponentTo8(dac[i * 3]);
        const uint32_t green = dacComponentTo8(dac[i * 3 + 1]);
        const uint32_t blue = dacComponentTo8(dac[i * 3 + 2]);
        // DAC entry 63, 0, 0 becomes 0xFFFF0000.
        palette[i] = OPAQUE | (red << 16) | (green << 8) | blue;
    }
    return palette;
}

// The source indices are packed without gaps, while output rows start pitchPixels apart, so the
// pitch must be at least the frame's width. The palette is built once per frame, not per pixel.
void convertFrame(const platform::ScanFrame& frame, uint32_t* out, size_t pitchPixels) {
    const std::array<uint32_t, 256> palette = argbPalette(frame.dac);
    const uint8_t* in = frame.pixels.data();
    for (size_t y = 0; y < frame.height; ++y) {
        uint32_t* row = out + y * pitchPixels;
        for (size_t x = 0; x < frame.width; ++x) row[x] = palette[*in++];
    }
}

PictureSize displayShape(const platform::ScanFrame& frame) {
    return {frame.width, static_cast<int>(std::lround(frame.height * frame.pixelAspect))};
}

PictureRect fitPicture(int outputWidth, int outputHeight, PictureSize shape, bool integerScaling) {
    if (outputWidth <= 0 || outputHeight <= 0 || shape.width <= 0 || shape.height <= 0) return {};
    double scale = std::min(static_cast<double>(outputWidth) / shape.width,
                            static_cast<double>(outputHeight) / shape.height);
    // Below 1 the floor would be 0 and the picture would vanish, so a small output keeps the
    // fractional scale. For 320x240 in 1000x700 the scale 2.92 becomes 2, giving 640x480 at (180,
    // 110).
    if (integerScaling && scale >= 1.0) scale = std::floor(scale);
    PictureRect rect;
    // Rounded, but never past the output: the picture keeps its shape to within a pixel.
    rect.width = std::min(outputWidth, static_cast<int>(std::lround(shape.width * scale)));
    rect.height = std::min(outputHeight, static_cast<int>(std::lround(shape.height * scale)));
    rect.x = (outputWidth - rect.width) / 2;
    rect.y = (outputHeight - rect.height) / 2;
    return rect;
}

PictureSize windowAtScale(int scale) {
    return {MODE13H_SHAPE.width * scale, MODE13H_SHAPE.height * scale};
}

int largestScale(int usableWidth, int usableHeight) {
    return std::max(
        1, std::min(usableWidth / MODE13H_SHAPE.width, usableHeight / MODE13H_SHAPE.height));
}

PictureSize openingWindowSize(int usableWidth, int usableHeight, int scale) {
    scale = std::min(scale, largestScale(usableWidth, usableHeight));
    if (scale <= 0) {
        // Multiplying before dividing keeps the fraction in integers: 1920x1080 gives 5760/1280 =
        // 4 and 3240/960 = 3, so the window opens at 960x720.
        const int byWidth =
            usableWidth * OPENING_SHARE_NUM / (OPENING_SHARE_DEN * MODE13H_SHAPE.width);
        const int byHeight =
            usableHeight * OPENING_SHARE_NUM / (OPENING_SHARE_DEN * MODE13H_SHAPE.height);
        scale = std::max(1, std::min(byWidth, byHeight));
    }
    return windowAtScale(scale);
}

}  // namespace frontend
