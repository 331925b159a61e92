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

namespace {

// The whole-pixel ratio nearest the frame's pixel aspect: `down` rows for `across` columns.
PixelScale aspectRatio(const platform::ScanFrame& frame) {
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
    return best;
}

}  // namespace

PixelScale displayScale(const platform::ScanFrame& frame) {
    const PixelScale best = aspectRatio(frame);
    const int width = std::max(1, frame.width * best.across);
    const int enlarge = std::max(1, (MIN_PICTURE_WIDTH + width - 1) / width);
    return {best.across * enlarge, best.down * enlarge};
}

namespace {

// Everything libpng is given, set up before its error return point (libpng reports a failure by
// a long jump back to it, so nothing that changes may live across it).
struct Encoding {
    const platform::ScanFrame& frame;
    PngShape shape;
    PixelScale scale;
    std::vector<uint8_t>& encoded;
    std::vector<uint8_t> row;  // one row of the picture, its pixels stretched across
};

void writePicture(png_structp png, png_infop info, Encoding& e) {
    const uint32_t width = e.frame.width * e.scale.across;
    const uint32_t height = e.frame.height * e.scale.down;
    png_set_write_fn(png, &e.encoded, appendToVector, noFlush);
    png_set_IHDR(png, info, width, height, PNG_BIT_DEPTH, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[PALETTE_ENTRIES];
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        palette[i] = {dacTo8Bit(e.frame.dac[i * 3]), dacTo8Bit(e.frame.dac[i * 3 + 1]),
                      dacTo8Bit(e.frame.dac[i * 3 + 2])};
    }
    png_set_PLTE(png, info, palette, PALETTE_ENTRIES);
    if (e.shape == PngShape::OwnPixels) {
        // Pixels per unit across and down: a pixel `down` tall for `across` wide.
        const PixelScale ratio = aspectRatio(e.frame);
        png_set_pHYs(png, info, ratio.down, ratio.across, PNG_RESOLUTION_UNKNOWN);
    }
    png_set_compression_level(png, COMPRESSION_LEVEL);
    png_set_compression_strategy(png, COMPRESSION_STRATEGY);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_UP);
    png_write_info(png, info);
    e.row.resize(width);
    for (uint32_t y = 0; y < e.frame.height; ++y) {
        const uint8_t* source = &e.frame.pixels[size_t{y} * e.frame.width];
        for (uint32_t x = 0; x < width; ++x) e.row[x] = source[x / e.scale.across];
        for (int down = 0; down < e.scale.down; ++down) png_write_row(png, e.row.data());
    }
    png_write_end(png, nullptr);
}

// False when libpng failed.
bool encodeWith(png_structp png, png_infop info, Encoding& e) {
    if (setjmp(png_jmpbuf(png))) return false;
    writePicture(png, info, e);
    return true;
}

}  // namespace

bool encodePng(const platform::ScanFrame& frame, PngShape shape, std::vector<uint8_t>& encoded,
               std::string& error) {
    if (frame.width == 0 || frame.height == 0 ||
        frame.pixels.size() != size_t{frame.width} * frame.height) {
        error = "empty or malformed frame";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory for the PNG encoder";
        return false;
    }
    encoded.clear();
    Encoding encoding{frame,
                      shape,
                      shape == PngShape::Displayed ? displayScale(frame) : PixelScale{},
                      encoded,
                      {}};
    const bool ok = encodeWith(png, info, encoding);
    png_destroy_write_struct(&png, &info);
    if (!ok) error = "the PNG encoder failed";
    return ok;
}

bool writeDisplayedPng(const platform::ScanFrame& frame, const std::filesystem::path& file,
                       std::string& error, PngShape shape) {
    // Encoded in memory once, then written at once: a failed write leaves no part of a picture.
    std::vector<uint8_t> encoded;
    if (!encodePng(frame, shape, encoded, error)) {
        error = "cannot write " + file.string() + ": " + error;
        return false;
    }
    return writeWholeFile(file, encoded.data(), encoded.size(), error);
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
