// SPDX-License-Identifier: MIT
// The layout and colour rules of the packed artwork, checked on the raw bytes.
#include "assets/assets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "gfx/video.h"
#include "support/test_machine.h"

namespace {

// Checks the packed pictures and font byte by byte against fixed coordinates and colour indices.
// The maze and frame tests split each picture into an inner area, which must hold one index, and a
// border, which may hold only the greys listed here. The title test instead draws on an emulated
// screen and compares the result with the artwork. The font test reads the packed table directly,
// without drawText.
constexpr uint8_t FLOOR = 0;
constexpr uint8_t FREE_PIXEL = 127;
const std::set<uint8_t> FRAME_GREYS = {159, 177, 193, 209, 218, 226};

uint8_t mazeAt(int x, int y) {
    return assets::mazePicture[y * assets::MAZE_PICTURE_WIDTH + x];
}

// The floor is L-shaped and all bounds are inclusive: below row 178 it stops at column 193, which
// leaves room for the score labels and fields.
bool inMazeFloor(int x, int y) {
    return (y >= 10 && y <= 178 && x >= 2 && x <= 249) ||
           (y >= 179 && y <= 197 && x >= 2 && x <= 193);
}

TEST(MazePicture, FloorIsExactlyIndexZeroAndTheFrameOnlyGreys) {
    int floorPixels = 0;
    for (int y = 0; y < assets::MAZE_PICTURE_HEIGHT; ++y) {
        for (int x = 0; x < assets::MAZE_PICTURE_WIDTH; ++x) {
            const uint8_t v = mazeAt(x, y);
            if (inMazeFloor(x, y)) {
                ASSERT_EQ(v, FLOOR) << x << "," << y;
                ++floorPixels;
            } else {
                // FRAME_GREYS has no 127, so the next check would refuse it too; this one fails
                // first and names the index.
                ASSERT_NE(v, FREE_PIXEL) << x << "," << y;
                ASSERT_TRUE(FRAME_GREYS.count(v)) << int{v} << " at " << x << "," << y;
            }
        }
    }
    // 169 rows of 248 pixels plus 19 rows of 192 make 41912 + 3648 = 45560, so a picture too small
    // to hold the whole floor fails here.
    EXPECT_EQ(floorPixels, 45560);
}

TEST(MazePicture, ScoreFieldsSitOnPaperRightOfTheLabels) {
    // Two fields of four rows each; row 192 between them is not checked.
    for (int y : {188, 189, 190, 191, 193, 194, 195, 196}) {
        for (int x = 216; x <= 249; ++x) ASSERT_EQ(mazeAt(x, y), gfx::FONT_PAPER) << x << "," << y;
        bool labelled = false;  // each field row has a label left of it
        for (int x = 194; x < 216; ++x) labelled |= mazeAt(x, y) == gfx::FONT_INK;
        EXPECT_TRUE(labelled) << y;
    }
}

uint8_t frameAt(const uint8_t* picture, int x, int y) {
    return picture[y * assets::FRAME_PICTURE_WIDTH + x];
}

// 64 by 64 pixels, bounds inclusive.
bool inClientArea(int x, int y) {
    return x >= 2 && x <= 65 && y >= 10 && y <= 73;
}

TEST(FramePictures, ClientAreasAreFilledAndFramesUseOnlyGreys) {
    const struct {
        const char* name;
        const uint8_t* picture;
        uint8_t client;
    } cases[] = {
        {"framePicture", assets::framePicture, 0},
        {"voxelFramePicture", assets::voxelFramePicture, gfx::FONT_PAPER},
    };
    for (const auto& c : cases) {
        for (int y = 0; y < assets::FRAME_PICTURE_HEIGHT; ++y) {
            for (int x = 0; x < assets::FRAME_PICTURE_WIDTH; ++x) {
                const uint8_t v = frameAt(c.picture, x, y);
                if (inClientArea(x, y)) {
                    ASSERT_EQ(v, c.client) << c.name << " " << x << "," << y;
                } else {
                    // The title's rows lie outside the client area, so its ink and paper must be
                    // among the greys as well.
                    ASSERT_TRUE(FRAME_GREYS.count(v))
                        << c.name << " " << int{v} << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(FramePictures, VoxelTitleIsWhatDrawTextPutsThere) {
    platform::Machine machine(testing_support::testConfig());
    // The copy below needs the row table and drawText needs the font tables, so both are set up
    // after the reset that clears them.
    gfx::resetModuleState();
    gfx::initRowTables();
    gfx::initFont();
    uint8_t* screen = gfx::framebuffer();
    std::memset(screen, 0, pc::VIDEO_WINDOW_SIZE);
    for (int r = 0; r < assets::FRAME_PICTURE_HEIGHT; ++r) {
        // 17 dwords are 68 bytes, so the picture covers columns 252 to 319, up to the screen's
        // right edge.
        gfx::copyDwords(assets::voxelFramePicture + r * assets::FRAME_PICTURE_WIDTH,
                        screen + gfx::rowOffset320[r] + 252, 17);
    }
    const std::vector<uint8_t> framed(screen, screen + pc::VIDEO_WINDOW_SIZE);
    // Screen column 264 is picture column 12. Drawing the title over itself must change no byte of
    // the whole window.
    gfx::drawText(gfx::PString("VOXEL"), 264, 3, screen);
    EXPECT_TRUE(std::equal(framed.begin(), framed.end(), screen));

    // And the title really is there: drawn on black, it covers exactly columns 12..30.
    std::memset(screen, 0, pc::VIDEO_WINDOW_SIZE);
    gfx::drawText(gfx::PString("VOXEL"), 264, 3, screen);
    for (int y = 3; y <= 6; ++y) {
        for (int x = 12; x <= 30; ++x) {
            ASSERT_EQ(screen[y * 320 + 252 + x], frameAt(assets::voxelFramePicture, x, y));
        }
        // The 19 columns of VOXEL end at picture column 30, so the next one keeps the black fill.
        EXPECT_EQ(screen[y * 320 + 252 + 31], 0);
    }
}

TEST(FontAsset, DrawnGlyphsUseInkAndPaperAndOthersAreBlack) {
    const std::string drawn = " -.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const uint8_t* widths = assets::fontData;
    // 256 width bytes come first, then 16 bytes per character code, as four rows of four.
    const uint8_t* glyphs = assets::fontData + 256;
    for (int c = 0; c < 256; ++c) {
        const uint8_t* glyph = glyphs + 16 * c;
        if (drawn.find(static_cast<char>(c)) == std::string::npos) {
            EXPECT_EQ(widths[c], 4) << c;
            for (int i = 0; i < 16; ++i) EXPECT_EQ(glyph[i], 0) << c;
            continue;
        }
        int ink = 0;
        for (int r = 0; r < 4; ++r) {
            for (int k = 0; k < widths[c]; ++k) {
                const uint8_t v = glyph[4 * r + k];
                EXPECT_TRUE(v == gfx::FONT_INK || v == gfx::FONT_PAPER) << c;
                ink += v == gfx::FONT_INK;
            }
            // A glyph's last column is its gap to the next character, so ink there would make
            // letters touch.
            EXPECT_EQ(glyph[4 * r + widths[c] - 1], gfx::FONT_PAPER) << c;
        }
        // Works both ways: the space has no ink, and every other drawn character has some.
        EXPECT_EQ(ink == 0, c == ' ') << c;
    }
}

}  // namespace
