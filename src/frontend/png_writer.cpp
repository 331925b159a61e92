#include "frontend/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <vector>

#include "frontend/headless_output.h"

namespace frontend {

namespace {

constexpr int MAX_ASPECT_DENOMINATOR = 8;  // 320x200 needs 5; anything finer is rounding noise
constexpr int PNG_BIT_DEPTH = 8;
constexpr int PALETTE_ENTRIES = 256;

// A row repeated down (6 times for 320x200) is a row of zeros after the "up" filter, and runs
// of equal bytes across: zlib's run-length strategy at its fastest level takes both at once, for
// about twice the bytes of its default and a tenth of the time.
constexpr int COMPRESSION_LEVEL = 1;
constexpr int COMPRESSION_STRATEGY = Z_RLE;

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void noFlush(png_structp) {}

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

bool encodeDisplayedPng(const platform::ScanFrame& frame, std::vector<uint8_t>& encoded,
                        std::string& error) {
    if (frame.width == 0 || frame.height == 0 ||
        frame.pixels.size() != size_t{frame.width} * frame.height) {
        error = "empty or malformed frame";
        return false;
    }
    const PixelScale scale = displayScale(frame);
    const uint32_t width = frame.width * scale.across;
    const uint32_t height = frame.height * scale.down;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory for the PNG encoder";
        return false;
    }
    encoded.clear();
    // One row of the picture, its pixels stretched across; each is written `scale.down` times.
    std::vector<uint8_t> row(width);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "the PNG encoder failed";
        return false;
    }
    png_set_write_fn(png, &encoded, appendToVector, noFlush);
    png_set_IHDR(png, info, width, height, PNG_BIT_DEPTH, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[PALETTE_ENTRIES];
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        palette[i] = {dacTo8Bit(frame.dac[i * 3]), dacTo8Bit(frame.dac[i * 3 + 1]),
                      dacTo8Bit(frame.dac[i * 3 + 2])};
    }
    png_set_PLTE(png, info, palette, PALETTE_ENTRIES);
    png_set_compression_level(png, COMPRESSION_LEVEL);
    png_set_compression_strategy(png, COMPRESSION_STRATEGY);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_UP);
    png_write_info(png, info);
    for (uint32_t y = 0; y < frame.height; ++y) {
        const uint8_t* source = &frame.pixels[size_t{y} * frame.width];
        for (uint32_t x = 0; x < width; ++x) row[x] = source[x / scale.across];
        for (int down = 0; down < scale.down; ++down) png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writeDisplayedPng(const platform::ScanFrame& frame, const std::filesystem::path& file,
                       std::string& error) {
    // Encoded in memory once, then written at once: a failed write leaves no part of a picture.
    std::vector<uint8_t> encoded;
    if (!encodeDisplayedPng(frame, encoded, error)) {
        error = "cannot write " + file.string() + ": " + error;
        return false;
    }
    return writeWholeFile(file, encoded.data(), encoded.size(), error);
}

}  // namespace frontend
