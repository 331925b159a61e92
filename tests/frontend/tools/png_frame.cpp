// SPDX-License-Identifier: MIT
// The frame a screenshot (F12) holds, back from its PNG: the palette indices sampled at each
// pixel's centre and the palette as the 6-bit DAC. Prints the frame's hashes as --frame-hashes
// writes them and writes them as a snapshot's .dump, for the window tests.
// Usage: png_frame SHOT.png WIDTH HEIGHT OUT.dump
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/headless_hashes.h"

// Turns a palette PNG into a ScanFrame and sends that frame two ways, to stdout as hashes and to
// OUT.dump as raw bytes. libpng fills one buffer with an index per pixel, the sampling loop
// resamples it to WIDTH by HEIGHT, and the palette becomes the frame's DAC. Wrong usage exits with
// 2, a PNG it cannot use with 1.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: png_frame SHOT.png WIDTH HEIGHT OUT.dump\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "png_frame: cannot open %s\n", argv[1]);
        return 1;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callbacks given, libpng reports a failure by jumping back here, so this must
    // come before the first read.
    if (setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "png_frame: %s is not a PNG it can read\n", argv[1]);
        return 1;
    }
    png_init_io(png, in);
    png_read_info(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    // One byte per pixel is assumed from here on: the buffer is sized for it and each byte is
    // taken as a palette index.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
        png_get_bit_depth(png, info) != 8 || !png_get_PLTE(png, info, &colours, &count)) {
        std::fprintf(stderr, "png_frame: %s has no 8-bit palette\n", argv[1]);
        return 1;
    }
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    std::vector<uint8_t> image(size_t{width} * height);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = &image[size_t{y} * width];
    png_read_image(png, rows.data());
    std::fclose(in);

    platform::ScanFrame frame;
    frame.width = static_cast<uint16_t>(std::atoi(argv[2]));
    frame.height = static_cast<uint16_t>(std::atoi(argv[3]));
    frame.pixels.resize(size_t{frame.width} * frame.height);
    for (size_t y = 0; y < frame.height; ++y) {
        for (size_t x = 0; x < frame.width; ++x) {
            // For a shot 640 wide and a frame 320 wide, x = 0 reads column 1 and x = 319 column
            // 639; the result stays below width.
            const size_t sx = (2 * x + 1) * width / (2 * frame.width);
            const size_t sy = (2 * y + 1) * height / (2 * frame.height);
            frame.pixels[y * frame.width + x] = image[sy * width + sx];
        }
    }
    for (int i = 0; i < count && i < 256; ++i) {
        // 8-bit levels become 6-bit ones: 255 gives 63.
        frame.dac[3 * i] = colours[i].red >> 2;
        frame.dac[3 * i + 1] = colours[i].green >> 2;
        frame.dac[3 * i + 2] = colours[i].blue >> 2;
    }
    const std::string line = frontend::frameHashLine(0, {}, frame);
    // Drops the line's first two space-separated fields.
    std::printf("%s\n", line.substr(line.find(' ', line.find(' ') + 1) + 1).c_str());
    std::vector<uint8_t> dump(65536 + 768, 0);
    std::copy(frame.pixels.begin(), frame.pixels.end(), dump.begin());
    // The DAC starts at 65536 whatever the frame's size; 320x200 leaves 1536 zero bytes before it.
    std::copy(frame.dac.begin(), frame.dac.end(), dump.begin() + 65536);
    std::ofstream(argv[4], std::ios::binary)
        .write(reinterpret_cast<const char*>(dump.data()),
               static_cast<std::streamsize>(dump.size()));
    return 0;
}
