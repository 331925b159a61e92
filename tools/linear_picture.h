// SPDX-License-Identifier: MIT
// Pictures of the run for the desktop and the README, worked in linear light: a snapshot read as
// linear RGB, a rectangle of it averaged down (or spread up) to another size, and an RGBA PNG
// written whole or not at all. Shared by make_icons and make_strip.
#pragma once

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace linear_picture {

constexpr int CHANNELS = 3;      // the snapshot, as RGB
constexpr int OUT_CHANNELS = 4;  // what is written, RGBA

struct Failure {
    std::string message;
};

inline double toLinear(uint8_t value) {
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

inline uint8_t toSrgb(double linear) {
    const double v =
        linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<double> linear;  // RGB, row after row
};

inline Picture readPicture(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        throw Failure{"cannot read " + path + ": " + image.message};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        throw Failure{"cannot read " + path + ": " + image.message};
    }
    Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    picture.linear.reserve(bytes.size());
    for (uint8_t byte : bytes) picture.linear.push_back(toLinear(byte));
    return picture;
}

// The share of the source span [from, from + step) that source pixel `index` covers.
inline double overlap(double from, double step, int index) {
    return std::max(0.0, std::min(from + step, index + 1.0) - std::max(from, double(index)));
}

// The rectangle (x, y, width, height) of `picture` averaged to outWidth x outHeight, linear RGB:
// each output pixel the mean of the source pixels it covers, by the share it covers of each.
inline std::vector<double> resample(const Picture& picture, int x, int y, int width, int height,
                                    int outWidth, int outHeight) {
    const double stepX = double(width) / outWidth;
    const double stepY = double(height) / outHeight;
    std::vector<double> out(size_t(outWidth) * outHeight * CHANNELS, 0.0);
    for (int row = 0; row < outHeight; ++row) {
        const double top = y + row * stepY;
        const int bottom = std::min(int(std::ceil(top + stepY)), y + height);
        for (int column = 0; column < outWidth; ++column) {
            const double left = x + column * stepX;
            const int right = std::min(int(std::ceil(left + stepX)), x + width);
            std::array<double, CHANNELS> sum{};
            double weight = 0;
            for (int sy = int(top); sy < bottom; ++sy) {
                const double wy = overlap(top, stepY, sy);
                for (int sx = int(left); sx < right; ++sx) {
                    const double w = wy * overlap(left, stepX, sx);
                    const double* pixel =
                        &picture.linear[(size_t(sy) * picture.width + sx) * CHANNELS];
                    for (int c = 0; c < CHANNELS; ++c) sum[c] += w * pixel[c];
                    weight += w;
                }
            }
            for (int c = 0; c < CHANNELS; ++c) {
                out[(size_t(row) * outWidth + column) * CHANNELS + c] = sum[c] / weight;
            }
        }
    }
    return out;
}

// Whole or not at all: a temporary beside the file, renamed into place. `rgba` is 8-bit RGBA,
// row after row.
inline void writeRgba(const std::filesystem::path& file, const std::vector<uint8_t>& rgba,
                      int width, int height) {
    std::error_code error;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
    const std::string temp = file.string() + ".tmp";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, temp.c_str(), 0, rgba.data(), 0, nullptr)) {
        std::filesystem::remove(temp, error);
        throw Failure{"cannot write " + file.string() + ": " + image.message};
    }
    std::filesystem::rename(temp, file, error);
    if (error) {
        std::filesystem::remove(temp, error);
        throw Failure{"cannot write " + file.string() + ": " + error.message()};
    }
}

// A whole number from low to high, or a Failure naming `what`.
inline int number(const char* text, const char* what, int low, int high) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) {
        throw Failure{std::string(what) + " '" + text + "' is not a number from " +
                      std::to_string(low) + " to " + std::to_string(high)};
    }
    return static_cast<int>(value);
}

}  // namespace linear_picture
