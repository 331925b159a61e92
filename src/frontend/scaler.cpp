#include "frontend/scaler.h"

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

std::vector<std::string> scalerNames() {
    std::vector<std::string> names;
    for (const NamedScaler& named : SCALERS) names.emplace_back(named.name);
    return names;
}

ScaleFactors scaleFactors(PictureSize source, const PictureRect& picture) {
    if (source.width <= 0 || source.height <= 0) return {};
    return {static_cast<double>(picture.width) / source.width,
            static_cast<double>(picture.height) / source.height};
}

// Source row i begins at i * output / source output rows; where that is not a whole number the
// output row it falls in is an edge, covered by row i from there on.
std::vector<SharpEdge> sharpEdges(int sourceLength, int outputLength) {
    std::vector<SharpEdge> edges;
    if (sourceLength <= 0 || outputLength < sourceLength) return edges;
    for (int i = 1; i < sourceLength; ++i) {
        const long long begin = static_cast<long long>(i) * outputLength;  // in 1/source rows
        if (begin % sourceLength == 0) continue;
        const int output = static_cast<int>(begin / sourceLength);
        const long long covered = static_cast<long long>(output + 1) * sourceLength - begin;
        edges.push_back({output, i - 1, static_cast<double>(covered) / sourceLength});
    }
    return edges;
}

PictureRect fromBottom(const PictureRect& rect, int outputHeight) {
    return {rect.x, outputHeight - rect.y - rect.height, rect.width, rect.height};
}

}  // namespace frontend
