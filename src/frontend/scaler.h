// SPDX-License-Identifier: MIT
// How the picture is scaled into its rectangle of the screen: the scalers by name, and the sizes
// their steps work at, free of SDL so that they can be tested without a display. The window
// draws with them (sdl_scaler.h); the page's scaler.js mirrors these functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/sdl_picture.h"

namespace frontend {

enum class Scaler {
    // Every source row and column the same share of the output: nearest to the largest whole
    // multiple, then linear to the final size, so that at most one output row or column blends
    // at each edge. At whole multiples it is nearest.
    Sharp,
    Nearest,  // each output pixel the source pixel under its centre
    Crt,      // a period monitor: scan lines at the row pitch, a soft beam across
};

constexpr Scaler DEFAULT_SCALER = Scaler::Sharp;

std::string_view scalerName(Scaler scaler);
std::optional<Scaler> scalerNamed(std::string_view name);
// "sharp", "nearest" and "crt", the default first.
std::vector<std::string> scalerNames();

// Output pixels per source pixel, across and down.
struct ScaleFactors {
    double across = 0;
    double down = 0;
};
ScaleFactors scaleFactors(PictureSize source, const PictureRect& picture);

// Sharp along one axis, where no shader draws it: the output rows (or columns) that cross an
// edge between two source rows and so show both, `first` by 1 - `share` of the row and
// `first` + 1 by `share`; every other output row shows the one source row it lies in. None at a
// whole multiple, and none when the output is shorter than the source (nearest there).
struct SharpEdge {
    int output = 0;
    int first = 0;
    double share = 0;
};
std::vector<SharpEdge> sharpEdges(int sourceLength, int outputLength);

// The rectangle counted from the bottom of an output `outputHeight` high, as OpenGL counts.
PictureRect fromBottom(const PictureRect& rect, int outputHeight);

}  // namespace frontend
