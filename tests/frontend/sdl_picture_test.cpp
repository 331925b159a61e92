/*
 * Checks the steps that bring an emulated VGA frame to the window. Colours go from 6-bit DAC
 * components to a 32-bit palette, and the frame's indexed pixels are looked up through it. The
 * frame's size and pixel aspect give the shape to display, which is then fitted and centred in
 * whatever size the window has. The size the window opens with is checked on its own.
 */
#include "frontend/sdl_picture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using frontend::PictureRect;
using frontend::PictureSize;

TEST(SdlPicture, DacComponentsWidenSoBlackAndFullStayExact) {
    struct Case {
        uint8_t dac;
        uint8_t eight;
    };
    // The expected values are four times the component plus its top two bits: 15 gives 60 + 0, 16
    // gives 64 + 1 and 63 gives 252 + 3 = 255. Multiplying by four alone would leave full white at
    // 252.
    for (const Case c : {Case{0, 0}, Case{1, 4}, Case{15, 60}, Case{16, 65}, Case{31, 125},
                         Case{32, 130}, Case{48, 195}, Case{62, 251}, Case{63, 255}}) {
        EXPECT_EQ(frontend::dacComponentTo8(c.dac), c.eight) << int(c.dac);
    }
    // Each step must be brighter than the last, so no two DAC levels merge into one.
    for (uint8_t c = 1; c < 64; ++c) {
        EXPECT_GT(frontend::dacComponentTo8(c), frontend::dacComponentTo8(c - 1)) << int(c);
    }
}

TEST(SdlPicture, PaletteIsOpaqueRedGreenBlue) {
    std::array<uint8_t, 768> dac{};
    dac[5 * 3 + 0] = 63;
    dac[5 * 3 + 1] = 0;
    dac[5 * 3 + 2] = 32;
    dac[255 * 3 + 0] = 15;
    dac[255 * 3 + 1] = 24;
    dac[255 * 3 + 2] = 31;
    const std::array<uint32_t, 256> palette = frontend::argbPalette(dac);
    EXPECT_EQ(palette[0], 0xFF000000u);
    EXPECT_EQ(palette[5], 0xFFFF0082u);
    // 15, 24 and 31 widen to 60, 97 and 125, which are 3C, 61 and 7D; the leading FF is the opaque
    // alpha.
    EXPECT_EQ(palette[255], 0xFF3C617Du);
}

TEST(SdlPicture, FrameRowsLandAtThePitchThroughTheFramesOwnDac) {
    platform::ScanFrame frame;
    frame.width = 3;
    frame.height = 2;
    // The second row is the first one reversed, so rows that were swapped or repeated would show.
    frame.pixels = {0, 1, 2, 2, 1, 0};
    frame.dac[1 * 3 + 1] = 63;  // 1: green
    frame.dac[2 * 3 + 2] = 63;  // 2: blue
    constexpr uint32_t UNTOUCHED = 0x12345678;
    std::vector<uint32_t> out(2 * 4, UNTOUCHED);
    // The pitch is 4 and counts pixels, one more than the frame is wide. The fourth column is
    // padding and must keep its old value.
    frontend::convertFrame(frame, out.data(), 4);
    const std::vector<uint32_t> expected{0xFF000000, 0xFF00FF00, 0xFF0000FF, UNTOUCHED,
                                         0xFF0000FF, 0xFF00FF00, 0xFF000000, UNTOUCHED};
    EXPECT_EQ(out, expected);
}

TEST(SdlPicture, DisplayShapeStretchesRowsByThePixelAspect) {
    platform::ScanFrame mode13h;
    mode13h.width = 320;
    mode13h.height = 200;
    mode13h.pixelAspect = 1.2;
    // The width stays as it is and the aspect goes into the height: 200 * 1.2 = 240, and below 256
    // * 0.9375 = 240.
    EXPECT_EQ(frontend::displayShape(mode13h).width, 320);
    EXPECT_EQ(frontend::displayShape(mode13h).height, 240);

    platform::ScanFrame square;
    square.width = 256;
    square.height = 256;
    square.pixelAspect = 0.9375;
    EXPECT_EQ(frontend::displayShape(square).width, 256);
    EXPECT_EQ(frontend::displayShape(square).height, 240);
}

TEST(SdlPicture, FitKeepsTheShapeCentredWithLetterboxOrPillarbox) {
    struct Case {
        const char* name;
        int outputWidth, outputHeight;
        PictureSize shape;
        bool integer;
        PictureRect expected;
    };
    const PictureSize fourThree{320, 240};
    const Case cases[] = {
        {"exact 3x", 960, 720, fourThree, false, {0, 0, 960, 720}},
        {"wide window: pillarbox", 1280, 720, fourThree, false, {160, 0, 960, 720}},
        {"tall window: letterbox", 800, 800, fourThree, false, {0, 100, 800, 600}},
        {"fractional scale", 1000, 800, fourThree, false, {0, 25, 1000, 750}},
        {"integer scale rounds down", 1000, 800, fourThree, true, {20, 40, 960, 720}},
        {"integer scale below one shrinks", 200, 200, fourThree, false, {0, 25, 200, 150}},
        {"integer below one shrinks too", 200, 200, fourThree, true, {0, 25, 200, 150}},
        {"square picture", 1280, 720, {256, 256}, false, {280, 0, 720, 720}},
        {"minimised window", 0, 0, fourThree, false, {0, 0, 0, 0}},
        {"no picture yet", 640, 480, {0, 0}, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The smaller of the two ratios sets the scale and the space left over is halved. For
        // 1000x800 they are 3.125 and 3.33, so the picture is 1000x750 at y 25; in whole steps the
        // scale is 3, giving 960x720 at 20, 40. A 200x200 window allows 0.625, which can't round
        // down to zero, so it is kept as a fraction.
        const PictureRect r =
            frontend::fitPicture(c.outputWidth, c.outputHeight, c.shape, c.integer);
        EXPECT_EQ(r.x, c.expected.x) << c.name;
        EXPECT_EQ(r.y, c.expected.y) << c.name;
        EXPECT_EQ(r.width, c.expected.width) << c.name;
        EXPECT_EQ(r.height, c.expected.height) << c.name;
    }
}

TEST(SdlPicture, FitStaysInsideOddWindowsAndKeepsFourThree) {
    for (int w = 300; w < 2000; w += 37) {
        for (int h = 200; h < 1500; h += 41) {
            const PictureRect r = frontend::fitPicture(w, h, {320, 240}, false);
            ASSERT_GE(r.x, 0);
            ASSERT_GE(r.y, 0);
            ASSERT_LE(r.x + r.width, w);
            ASSERT_LE(r.y + r.height, h);
            ASSERT_TRUE(r.width == w || r.height == h) << w << "x" << h;  // as large as fits
            // Being one pixel off in height shifts this comparison by 4 and in width by 3, so the
            // tolerance allows for rounding to whole pixels.
            ASSERT_NEAR(r.width * 3.0, r.height * 4.0, 4.0) << w << "x" << h;
        }
    }
}

TEST(SdlPicture, OpeningSizeIsAWholeMultipleOfTheFourThreePicture) {
    struct Case {
        int usableWidth, usableHeight, scale;
        PictureSize expected;
    };
    // A scale of 0 lets the function choose, and it leaves room around the window: 1280x960 would
    // fit in 1920x1050, yet 960x720 is expected. A scale that is asked for drops to the largest
    // that fits, 5 becoming 2 in 800x600, but never below 1, even where 320x240 is too big.
    for (const Case c : {Case{1920, 1050, 0, {960, 720}}, Case{1366, 728, 0, {640, 480}},
                         Case{3840, 2100, 0, {1920, 1440}}, Case{400, 300, 0, {320, 240}},
                         Case{1920, 1050, 2, {640, 480}}, Case{800, 600, 5, {640, 480}},
                         Case{1024, 768, 8, {960, 720}}, Case{300, 200, 2, {320, 240}}}) {
        const PictureSize s = frontend::openingWindowSize(c.usableWidth, c.usableHeight, c.scale);
        EXPECT_EQ(s.width, c.expected.width) << c.usableWidth << " scale " << c.scale;
        EXPECT_EQ(s.height, c.expected.height) << c.usableWidth << " scale " << c.scale;
    }
}

}  // namespace
