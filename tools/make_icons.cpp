// SPDX-License-Identifier: MIT
// make_icons: the application icon, cut from a picture of the run. A square of a snapshot is
// scaled to each size of the hicolor icon theme by averaging the pixels it covers, in linear
// light (so that thin bright trails keep their weight against the black), and given rounded
// corners.
//   make_icons SNAPSHOT.png X Y SIDE OUT_DIR SIZE...
// writes OUT_DIR/SIZExSIZE/apps/mazepart.png for each SIZE; the square's corner (X, Y) and SIDE
// are in the snapshot's pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "linear_picture.h"

namespace {

using namespace linear_picture;

const std::string ICON_NAME = "mazepart.png";
constexpr double CORNER_RADIUS = 0.125;  // of the icon's side
constexpr int EDGE_SAMPLES = 4;          // per pixel and axis, for the corners' smooth edge
constexpr int MAX_SIZE = 1024;

// How much of pixel (column, row) lies inside the icon's rounded square, 0..1.
double coverage(int column, int row, int size) {
    const double radius = CORNER_RADIUS * size;
    int inside = 0;
    for (int i = 0; i < EDGE_SAMPLES; ++i) {
        for (int j = 0; j < EDGE_SAMPLES; ++j) {
            const double px = column + (i + 0.5) / EDGE_SAMPLES;
            const double py = row + (j + 0.5) / EDGE_SAMPLES;
            const double dx = std::max({radius - px, px - (size - radius), 0.0});
            const double dy = std::max({radius - py, py - (size - radius), 0.0});
            inside += dx * dx + dy * dy <= radius * radius;
        }
    }
    return double(inside) / (EDGE_SAMPLES * EDGE_SAMPLES);
}

// The icon: its colours, and the rounded square as its alpha.
void writeIcon(const std::filesystem::path& file, const std::vector<double>& linear, int size) {
    std::vector<uint8_t> rgba(size_t(size) * size * OUT_CHANNELS);
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            const size_t at = size_t(row) * size + column;
            for (int c = 0; c < CHANNELS; ++c) {
                rgba[at * OUT_CHANNELS + c] = toSrgb(linear[at * CHANNELS + c]);
            }
            rgba[at * OUT_CHANNELS + CHANNELS] =
                static_cast<uint8_t>(std::lround(coverage(column, row, size) * 255));
        }
    }
    writeRgba(file, rgba, size, size);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr int FIRST_SIZE = 6;
    if (argc <= FIRST_SIZE) {
        std::cerr << "usage: make_icons SNAPSHOT.png X Y SIDE OUT_DIR SIZE...\n";
        return 2;
    }
    try {
        const Picture picture = readPicture(argv[1]);
        const int x = number(argv[2], "X", 0, picture.width - 1);
        const int y = number(argv[3], "Y", 0, picture.height - 1);
        const int side =
            number(argv[4], "SIDE", 1, std::min(picture.width - x, picture.height - y));
        const std::filesystem::path dir = argv[5];
        for (int i = FIRST_SIZE; i < argc; ++i) {
            const int size = number(argv[i], "SIZE", 1, MAX_SIZE);
            const std::string theme = std::to_string(size) + "x" + std::to_string(size);
            writeIcon(dir / theme / "apps" / ICON_NAME,
                      resample(picture, x, y, side, side, size, size), size);
        }
    } catch (const Failure& failure) {
        std::cerr << "make_icons: " << failure.message << "\n";
        return 1;
    }
    return 0;
}
