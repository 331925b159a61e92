// SPDX-License-Identifier: MIT
// The GIF recorder, decoded again with giflib: every pixel of every frame is a colour of its
// picture's DAC, the frames last as long as their pictures were shown, and a frame carries only
// what changed.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>

#include "frontend/headless_video.h"
#include "frontend/png_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t MS = 1'000'000;
constexpr uint64_t TICK_MS = 20;  // 50 frames a second

platform::ScanFrame picture(uint16_t width, uint16_t height, double aspect, int seed) {
    platform::ScanFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixelAspect = aspect;
    frame.pixels.resize(size_t{width} * height);
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        frame.pixels[i] = static_cast<uint8_t>(i % width + i / width * 3);
    }
    for (size_t i = 0; i < frame.dac.size(); ++i) {
        frame.dac[i] = static_cast<uint8_t>((i * 7 + seed * 13) % 64);
    }
    frame.dac[0] = frame.dac[1] = frame.dac[2] = 0;  // index 0 black, the darkest
    return frame;
}

std::array<uint8_t, 3> dacColour(const platform::ScanFrame& frame, uint8_t index) {
    return {frontend::dacTo8Bit(frame.dac[index * 3]),
            frontend::dacTo8Bit(frame.dac[index * 3 + 1]),
            frontend::dacTo8Bit(frame.dac[index * 3 + 2])};
}

// The colour the screen shows at GIF pixel (x, y): the nearest picture pixel of its displayed
// shape in 320x240, the darkest colour beside it.
std::array<uint8_t, 3> expectedColour(const platform::ScanFrame& frame, int x, int y) {
    const double shownHeight = frame.height * frame.pixelAspect;
    const double scale = std::min(320.0 / frame.width, 240.0 / shownHeight);
    const int width = static_cast<int>(std::lround(frame.width * scale));
    const int height = static_cast<int>(std::lround(shownHeight * scale));
    const int left = (320 - width) / 2;
    const int top = (240 - height) / 2;
    if (x < left || x >= left + width || y < top || y >= top + height) return dacColour(frame, 0);
    const int sx = static_cast<int>((x - left + 0.5) * frame.width / width);
    const int sy = static_cast<int>((y - top + 0.5) * frame.height / height);
    return dacColour(frame, frame.pixels[size_t(sy) * frame.width + sx]);
}

TEST(GifRecorder, EveryFrameDecodesToItsPicturesDacColours) {
    std::vector<platform::ScanFrame> pictures;
    pictures.push_back(picture(320, 200, 1.2, 1));
    pictures.push_back(pictures.back());
    pictures.back().pixels[150 * 320 + 100] = 77;  // one pixel: a small frame
    pictures.push_back(pictures.back());           // the same again: the frame lasts longer
    pictures.push_back(pictures.back());
    for (size_t i = 0; i < 768; ++i) pictures.back().dac[i] ^= 1;  // every colour: a whole frame
    pictures.back().dac[0] = pictures.back().dac[1] = pictures.back().dac[2] = 0;
    pictures.push_back(picture(256, 256, 1.0, 2));  // the finale's square between dark bars

    const fs::path file =
        fs::path(testing::TempDir()) / ("mazepart_gif_" + std::to_string(::getpid()) + ".gif");
    std::string error;
    auto recorder = frontend::Recorder::open(file, nullptr, error);
    ASSERT_TRUE(recorder) << error;
    // Picture k is shown from tick k's start: it is the picture of GIF frame k.
    for (size_t k = 0; k < pictures.size(); ++k) {
        platform::ScanFrame shown = pictures[k];
        recorder->show(k * TICK_MS * MS + MS, shown);
    }
    recorder->endPictures(pictures.size() * TICK_MS * MS + MS);
    ASSERT_TRUE(recorder->finish(error)) << error;
    EXPECT_EQ(recorder->framesWritten(), pictures.size());

    int gifError = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &gifError);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, 320);
    EXPECT_EQ(gif->SHeight, 240);
    ASSERT_EQ(gif->ImageCount, 4);  // pictures 1 and 2 are one frame
    std::vector<std::array<uint8_t, 3>> screen(320 * 240);
    size_t tick = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& place = image.ImageDesc;
        ASSERT_NE(place.ColorMap, nullptr) << "a palette of each frame's own";
        for (int y = 0; y < place.Height; ++y) {
            for (int x = 0; x < place.Width; ++x) {
                const GifColorType c =
                    place.ColorMap->Colors[image.RasterBits[y * place.Width + x]];
                screen[(place.Top + y) * 320 + place.Left + x] = {c.Red, c.Green, c.Blue};
            }
        }
        GraphicsControlBlock control;
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
        const size_t ticks = static_cast<size_t>(control.DelayTime) / 2;
        ASSERT_GE(ticks, 1u);
        for (size_t t = tick; t < tick + ticks; ++t) {
            for (int y = 0; y < 240; ++y) {
                for (int x = 0; x < 320; ++x) {
                    ASSERT_EQ(screen[y * 320 + x], expectedColour(pictures[t], x, y))
                        << "frame " << t << " at " << x << "," << y;
                }
            }
        }
        tick += ticks;
    }
    EXPECT_EQ(tick, pictures.size());
    const GifImageDesc& small = gif->SavedImages[1].ImageDesc;
    EXPECT_EQ(small.Width * small.Height, 1) << "the changed pixel alone";
    EXPECT_EQ(gif->SavedImages[2].ImageDesc.Width, 320);
    DGifCloseFile(gif, &gifError);
    fs::remove(file);
}

}  // namespace
