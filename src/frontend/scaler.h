// How the picture is scaled into its rectangle of the screen: the scalers by name, and the sizes
// their steps work at, free of SDL so that they can be tested without a display. The window
// draws with them (sdl_scaler.h); the page's scaler.js mirrors these functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
// "sharp", "nearest" and "crt" joined by `separator`.
std::string scalerNames(std::string_view separator);

// Output pixels per source pixel, across and down.
struct ScaleFactors {
    double across = 0;
    double down = 0;
};
ScaleFactors scaleFactors(PictureSize source, const PictureRect& picture);

// Sharp's nearest step, where no shader does both steps at once: the source enlarged by the
// largest whole multiples that fit the picture (at least once). `direct` when that is the picture
// itself, so that nearest alone draws it and no linear step can blur it.
struct SharpSteps {
    PictureSize prescaled;
    bool direct = false;
};
SharpSteps sharpSteps(PictureSize source, const PictureRect& picture);

// The rectangle counted from the bottom of an output `outputHeight` high, as OpenGL counts.
PictureRect fromBottom(const PictureRect& rect, int outputHeight);

}  // namespace frontend
