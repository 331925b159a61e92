#include "frontend/scaler.h"

#include <algorithm>
#include <array>

namespace frontend {

namespace {

struct NamedScaler {
    std::string_view name;
    Scaler scaler;
};
constexpr std::array<NamedScaler, 3> SCALERS{{
    {"sharp", Scaler::Sharp},
    {"nearest", Scaler::Nearest},
    {"crt", Scaler::Crt},
}};

}  // namespace

std::string_view scalerName(Scaler scaler) {
    for (const NamedScaler& named : SCALERS) {
        if (named.scaler == scaler) return named.name;
    }
    return {};
}

std::optional<Scaler> scalerNamed(std::string_view name) {
    for (const NamedScaler& named : SCALERS) {
        if (named.name == name) return named.scaler;
    }
    return std::nullopt;
}

std::string scalerNames(std::string_view separator) {
    std::string names;
    for (const NamedScaler& named : SCALERS) {
        if (!names.empty()) names += separator;
        names += named.name;
    }
    return names;
}

ScaleFactors scaleFactors(PictureSize source, const PictureRect& picture) {
    if (source.width <= 0 || source.height <= 0) return {};
    return {static_cast<double>(picture.width) / source.width,
            static_cast<double>(picture.height) / source.height};
}

SharpSteps sharpSteps(PictureSize source, const PictureRect& picture) {
    if (source.width <= 0 || source.height <= 0) return {};
    const int across = std::max(1, picture.width / source.width);
    const int down = std::max(1, picture.height / source.height);
    SharpSteps steps;
    steps.prescaled = {source.width * across, source.height * down};
    steps.direct =
        steps.prescaled.width == picture.width && steps.prescaled.height == picture.height;
    return steps;
}

PictureRect fromBottom(const PictureRect& rect, int outputHeight) {
    return {rect.x, outputHeight - rect.y - rect.height, rect.width, rect.height};
}

}  // namespace frontend
