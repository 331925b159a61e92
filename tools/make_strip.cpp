// SPDX-License-Identifier: MIT
// make_strip: the README's picture, a few frames of the run side by side. Each snapshot is
// scaled to the strip's height at its own shape (1600x1200 to 4:3, the finale's square to a
// square) by averaging the pixels it covers in linear light, as the icons are, and the frames
// are laid left to right with transparent columns between them.
//   make_strip OUT.png HEIGHT GAP SNAPSHOT.png...
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "linear_picture.h"

namespace {

using namespace linear_picture;

constexpr int MAX_HEIGHT = 2048;
constexpr int MAX_GAP = 256;
constexpr int MAX_WIDTH = 16384;

struct Frame {
    int width = 0;
    std::vector<double> linear;
};

}  // namespace

int main(int argc, char** argv) {
    constexpr int FIRST_SNAPSHOT = 4;
    if (argc <= FIRST_SNAPSHOT) {
        std::cerr << "usage: make_strip OUT.png HEIGHT GAP SNAPSHOT.png...\n";
        return 2;
    }
    try {
        const int height = number(argv[2], "HEIGHT", 1, MAX_HEIGHT);
        const int gap = number(argv[3], "GAP", 0, MAX_GAP);
        std::vector<Frame> frames;
        int width = 0;
        for (int i = FIRST_SNAPSHOT; i < argc; ++i) {
            const Picture picture = readPicture(argv[i]);
            Frame frame;
            frame.width = std::max(
                1, static_cast<int>(std::lround(double(picture.width) * height / picture.height)));
            frame.linear =
                resample(picture, 0, 0, picture.width, picture.height, frame.width, height);
            width += (frames.empty() ? 0 : gap) + frame.width;
            if (width > MAX_WIDTH) {
                throw Failure{"the strip would be wider than " + std::to_string(MAX_WIDTH)};
            }
            frames.push_back(std::move(frame));
        }
        std::vector<uint8_t> rgba(size_t(width) * height * OUT_CHANNELS, 0);  // gaps: clear
        int left = 0;
        for (const Frame& frame : frames) {
            for (int row = 0; row < height; ++row) {
                for (int column = 0; column < frame.width; ++column) {
                    const double* from =
                        &frame.linear[(size_t(row) * frame.width + column) * CHANNELS];
                    uint8_t* to = &rgba[(size_t(row) * width + left + column) * OUT_CHANNELS];
                    for (int c = 0; c < CHANNELS; ++c) to[c] = toSrgb(from[c]);
                    to[CHANNELS] = 255;
                }
            }
            left += frame.width + gap;
        }
        writeRgba(argv[1], rgba, width, height);
    } catch (const Failure& failure) {
        std::cerr << "make_strip: " << failure.message << "\n";
        return 1;
    }
    return 0;
}
