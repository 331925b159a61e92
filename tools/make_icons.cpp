// make_icons: the application icon, cut from a picture of the run. A square of a snapshot is
// scaled to each size of the hicolor icon theme by averaging the pixels it covers, in linear
// light (so that thin bright trails keep their weight against the black), and given rounded
// corners.
//   make_icons SNAPSHOT.png X Y SIDE OUT_DIR SIZE...
// writes OUT_DIR/SIZExSIZE/apps/mazepart.png for each SIZE; the square's corner (X, Y) and SIDE
// are in the snapshot's pixels.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

const std::string ICON_NAME = "mazepart.png";
constexpr int CHANNELS = 3;              // the snapshot, as RGB
constexpr int OUT_CHANNELS = 4;          // the icon, RGBA
constexpr double CORNER_RADIUS = 0.125;  // of the icon's side
constexpr int EDGE_SAMPLES = 4;          // per pixel and axis, for the corners' smooth edge
constexpr int MAX_SIZE = 1024;

struct Failure {
    std::string message;
};

double toLinear(uint8_t value) {
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

uint8_t toSrgb(double linear) {
    const double v =
        linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<double> linear;  // RGB, row after row
};

Picture readPicture(const std::string& path) {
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
double overlap(double from, double step, int index) {
    return std::max(0.0, std::min(from + step, index + 1.0) - std::max(from, double(index)));
}

// The square (x, y, side) of `picture` averaged down (or spread up) to size x size, linear RGB.
std::vector<double> resample(const Picture& picture, int x, int y, int side, int size) {
    const double step = double(side) / size;
    std::vector<double> out(size_t(size) * size * CHANNELS, 0.0);
    for (int row = 0; row < size; ++row) {
        const double top = y + row * step;
        for (int column = 0; column < size; ++column) {
            const double left = x + column * step;
            std::array<double, CHANNELS> sum{};
            double weight = 0;
            for (int sy = int(top); sy < std::min(int(std::ceil(top + step)), y + side); ++sy) {
                const double wy = overlap(top, step, sy);
                for (int sx = int(left); sx < std::min(int(std::ceil(left + step)), x + side);
                     ++sx) {
                    const double w = wy * overlap(left, step, sx);
                    const double* pixel =
                        &picture.linear[(size_t(sy) * picture.width + sx) * CHANNELS];
                    for (int c = 0; c < CHANNELS; ++c) sum[c] += w * pixel[c];
                    weight += w;
                }
            }
            for (int c = 0; c < CHANNELS; ++c) {
                out[(size_t(row) * size + column) * CHANNELS + c] = sum[c] / weight;
            }
        }
    }
    return out;
}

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

// Whole or not at all: a temporary beside the file, renamed into place.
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
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    const std::string temp = file.string() + ".tmp";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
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

int number(const char* text, const char* what, int low, int high) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) {
        throw Failure{std::string(what) + " '" + text + "' is not a number from " +
                      std::to_string(low) + " to " + std::to_string(high)};
    }
    return static_cast<int>(value);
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
            writeIcon(dir / theme / "apps" / ICON_NAME, resample(picture, x, y, side, size), size);
        }
    } catch (const Failure& failure) {
        std::cerr << "make_icons: " << failure.message << "\n";
        return 1;
    }
    return 0;
}
