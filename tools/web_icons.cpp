// web_icons: the web page's icons (its favicon, the installed app's), cut from a picture of the
// run. A square of a snapshot is scaled to each size by averaging the pixels it covers, in linear
// light, so that thin bright trails keep their weight against the black.
//   web_icons SNAPSHOT.png X Y SIDE OUT_DIR SIZE...
// writes OUT_DIR/icon-SIZE.png for each SIZE; the square's corner (X, Y) and SIDE are in the
// snapshot's pixels.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int CHANNELS = 3;  // RGB, in and out
constexpr int MAX_SIZE = 1024;
constexpr double SRGB_LINEAR_KNEE = 0.04045;
constexpr double LINEAR_SRGB_KNEE = 0.0031308;

struct Failure {
    std::string message;
};

double toLinear(uint8_t value) {
    const double v = value / 255.0;
    return v <= SRGB_LINEAR_KNEE ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

uint8_t toSrgb(double linear) {
    const double v =
        linear <= LINEAR_SRGB_KNEE ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

Picture readPicture(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        throw Failure{"cannot read " + path + ": " + image.message};
    }
    image.format = PNG_FORMAT_RGB;
    Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
        throw Failure{"cannot read " + path + ": " + image.message};
    }
    return picture;
}

// The share of the span [from, from + step) that pixel `index` covers.
double overlap(double from, double step, int index) {
    return std::max(0.0, std::min(from + step, index + 1.0) - std::max(from, double(index)));
}

// The square (x, y, side) of `picture` averaged to size x size.
std::vector<uint8_t> resample(const Picture& picture, int x, int y, int side, int size) {
    const double step = double(side) / size;
    std::vector<uint8_t> out;
    out.reserve(size_t(size) * size * CHANNELS);
    for (int row = 0; row < size; ++row) {
        const double top = y + row * step;
        for (int column = 0; column < size; ++column) {
            const double left = x + column * step;
            double sum[CHANNELS] = {};
            double weight = 0;
            for (int sy = int(top); sy < std::min(int(std::ceil(top + step)), y + side); ++sy) {
                const double wy = overlap(top, step, sy);
                for (int sx = int(left); sx < std::min(int(std::ceil(left + step)), x + side);
                     ++sx) {
                    const double w = wy * overlap(left, step, sx);
                    const uint8_t* pixel = &picture.rgb[(size_t(sy) * picture.width + sx) * 3];
                    for (int c = 0; c < CHANNELS; ++c) sum[c] += w * toLinear(pixel[c]);
                    weight += w;
                }
            }
            for (int c = 0; c < CHANNELS; ++c) out.push_back(toSrgb(sum[c] / weight));
        }
    }
    return out;
}

void writeIcon(const std::filesystem::path& file, const std::vector<uint8_t>& rgb, int size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
        throw Failure{"cannot write " + file.string() + ": " + image.message};
    }
}

int parseNumber(const std::string& text, const char* what, int max) {
    size_t used = 0;
    int value = -1;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || value < 0 || value > max) {
        throw Failure{std::string(what) + " must be a whole number from 0 to " +
                      std::to_string(max) + ", not " + text};
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr int FIRST_SIZE_ARG = 6;
    try {
        if (argc <= FIRST_SIZE_ARG) {
            throw Failure{"usage: web_icons SNAPSHOT.png X Y SIDE OUT_DIR SIZE..."};
        }
        const Picture picture = readPicture(argv[1]);
        const int x = parseNumber(argv[2], "X", picture.width - 1);
        const int y = parseNumber(argv[3], "Y", picture.height - 1);
        const int side =
            parseNumber(argv[4], "SIDE", std::min(picture.width - x, picture.height - y));
        if (side == 0) throw Failure{"SIDE must be at least 1"};
        const std::filesystem::path out = argv[5];
        std::filesystem::create_directories(out);
        for (int i = FIRST_SIZE_ARG; i < argc; ++i) {
            const int size = parseNumber(argv[i], "SIZE", MAX_SIZE);
            if (size == 0) throw Failure{"SIZE must be at least 1"};
            writeIcon(out / ("icon-" + std::to_string(size) + ".png"),
                      resample(picture, x, y, side, size), size);
        }
    } catch (const Failure& failure) {
        std::cerr << "web_icons: " << failure.message << "\n";
        return 1;
    } catch (const std::filesystem::filesystem_error& error) {
        std::cerr << "web_icons: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
