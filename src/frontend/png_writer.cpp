#include "frontend/png_writer.h"

#include <png.h>

#include <cmath>
#include <vector>

#include "frontend/headless_output.h"

namespace frontend {

namespace {

constexpr int MAX_ASPECT_DENOMINATOR = 8;  // 320x200 needs 5; anything finer is rounding noise

}  // namespace

PixelScale displayScale(const platform::ScanFrame& frame) {
    const double aspect = frame.pixelAspect > 0 ? frame.pixelAspect : 1.0;
    PixelScale best;
    double bestError = HUGE_VAL;
    for (int across = 1; across <= MAX_ASPECT_DENOMINATOR; ++across) {
        const int down = std::max(1, static_cast<int>(std::lround(across * aspect)));
        const double error = std::abs(static_cast<double>(down) / across - aspect);
        if (error + 1e-9 < bestError) {
            best = {across, down};
            bestError = error;
        }
    }
    const int width = std::max(1, frame.width * best.across);
    const int enlarge = std::max(1, (MIN_PICTURE_WIDTH + width - 1) / width);
    return {best.across * enlarge, best.down * enlarge};
}

bool writeDisplayedPng(const platform::ScanFrame& frame, const std::filesystem::path& file,
                       std::string& error) {
    const PixelScale scale = displayScale(frame);
    const uint32_t width = frame.width * scale.across;
    const uint32_t height = frame.height * scale.down;
    if (frame.width == 0 || frame.height == 0 ||
        frame.pixels.size() != size_t{frame.width} * frame.height) {
        error = "empty or malformed frame";
        return false;
    }

    std::vector<uint8_t> indices(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* source = &frame.pixels[size_t{y / scale.down} * frame.width];
        uint8_t* row = &indices[size_t{y} * width];
        for (uint32_t x = 0; x < width; ++x) row[x] = source[x / scale.across];
    }
    std::array<uint8_t, 768> palette;
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = dacTo8Bit(frame.dac[i]);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    // Encoded in memory, then written at once: a failed write leaves no part of a picture.
    png_alloc_size_t size = 0;
    std::vector<uint8_t> encoded;
    bool ok = png_image_write_get_memory_size(image, size, 0, indices.data(), 0, palette.data());
    if (ok) {
        encoded.resize(size);
        ok = png_image_write_to_memory(&image, encoded.data(), &size, 0, indices.data(), 0,
                                       palette.data());
    }
    if (!ok) {
        error = "cannot write " + file.string() + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return writeWholeFile(file, encoded.data(), size, error);
}

bool writeRgbPng(int width, int height, const std::vector<uint8_t>& rgb,
                 const std::filesystem::path& file, std::string& error) {
    constexpr size_t RGB_BYTES = 3;
    if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * size_t(height) * RGB_BYTES) {
        error = "cannot write " + file.string() + ": no picture";
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    std::vector<uint8_t> encoded;
    bool ok = png_image_write_get_memory_size(image, size, 0, rgb.data(), 0, nullptr);
    if (ok) {
        encoded.resize(size);
        ok = png_image_write_to_memory(&image, encoded.data(), &size, 0, rgb.data(), 0, nullptr);
    }
    if (!ok) {
        error = "cannot write " + file.string() + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return writeWholeFile(file, encoded.data(), size, error);
}

}  // namespace frontend
