// SPDX-License-Identifier: MIT
// drawText on the framebuffer with the font as packed from its source.
#include "gfx/font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/video.h"
#include "support/test_machine.h"

namespace {

// Draws short strings into the emulated video window and reads the bytes back. The fixture loads
// the row and font tables and floods the window with a colour the glyphs lack, so whatever differs
// from it was drawn. Expected widths are sums of the per-glyph widths that the first test pins
// down. Where the shape matters, a second copy drawn elsewhere serves as the reference.
constexpr uint8_t BACKGROUND = 7;  // not used by the font, so every drawn byte shows
constexpr uint8_t CODE_A = 'A';    // the tables are indexed by character code

class FontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset clears the tables, so it has to run before the two init calls.
        gfx::resetModuleState();
        gfx::initRowTables();
        gfx::initFont();
        screen = gfx::framebuffer();
        std::memset(screen, BACKGROUND, pc::VIDEO_WINDOW_SIZE);
    }

    uint8_t pixel(int x, int y) const { return screen[y * 320 + x]; }

    // Columns touched on rows y..y+3 from x on, found from the right-most changed pixel.
    int drawnWidth(int x, int y) const {
        // With "A" at x = 40 the last changed column is 43, giving 43 - 40 + 1 = 4. If nothing was
        // drawn, right stays -1 and the result is -x, not 0.
        int right = -1;
        for (int r = 0; r < 4; ++r) {
            for (int cx = x; cx < 320; ++cx) {
                if (pixel(cx, y + r) != BACKGROUND) right = std::max(right, cx);
            }
        }
        return right - x + 1;
    }

    // Built before SetUp runs, which needs it for the framebuffer.
    platform::Machine machine{testing_support::testConfig()};
    uint8_t* screen = nullptr;
};

TEST_F(FontTest, WidthsFollowTheTable) {
    const std::string narrow3 = "-125FJLS";
    for (int c = 0; c < 256; ++c) {
        int expected = 4;
        if (narrow3.find(static_cast<char>(c)) != std::string::npos) expected = 3;
        // Overrides the default of 4; neither character is in narrow3.
        if (c == '.' || c == 'I') expected = 2;
        EXPECT_EQ(gfx::glyphWidth[c], expected) << "code " << c;
    }
}

TEST_F(FontTest, ResetClearsTheTablesUntilInitFont) {
    gfx::resetModuleState();
    EXPECT_EQ(gfx::glyphWidth[CODE_A], 0);
    EXPECT_EQ(gfx::glyphBits[16 * CODE_A], 0);
    gfx::initFont();
    EXPECT_EQ(gfx::glyphWidth[CODE_A], 4);
}

TEST_F(FontTest, GlyphsAreOpaqueAndSpacedByAPaperColumn) {
    // One glyph of width 3, one of width 2 and two of width 4.
    for (const char* ch : {"1", ".", "A", "W"}) {
        // drawnWidth scans to the right edge of the screen, so the previous glyph has to be gone.
        std::memset(screen, BACKGROUND, pc::VIDEO_WINDOW_SIZE);
        gfx::drawText(gfx::PString(ch), 40, 20, screen);
        const int width = gfx::glyphWidth[static_cast<uint8_t>(ch[0])];
        EXPECT_EQ(drawnWidth(40, 20), width) << ch;
        bool inked = false;
        for (int r = 0; r < 4; ++r) {
            for (int k = 0; k < width; ++k) {
                const uint8_t v = pixel(40 + k, 20 + r);
                EXPECT_TRUE(v == gfx::FONT_INK || v == gfx::FONT_PAPER)
                    << ch << " " << k << "," << r;
                inked |= v == gfx::FONT_INK;
            }
            EXPECT_EQ(pixel(40 + width - 1, 20 + r), gfx::FONT_PAPER) << ch;
            // Together with the two row checks after the loop, this shows that nothing spills to
            // the left, above or below.
            EXPECT_EQ(pixel(39, 20 + r), BACKGROUND);
        }
        EXPECT_TRUE(inked) << ch;
        EXPECT_EQ(pixel(40, 19), BACKGROUND);
        EXPECT_EQ(pixel(40, 24), BACKGROUND);
    }
}

TEST_F(FontTest, PenAdvancesByEachGlyphsWidth) {
    gfx::drawText(gfx::PString("1.A"), 100, 50, screen);
    // "1" takes 3 columns and "." takes 2, so the A of the first string should start at 105; this
    // one is its reference, ten rows lower.
    gfx::drawText(gfx::PString("A"), 100 + 3 + 2, 60, screen);
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(pixel(105 + k, 50 + r), pixel(105 + k, 60 + r)) << k << "," << r;
        }
    }
    EXPECT_EQ(drawnWidth(100, 50), 3 + 2 + 4);
}

TEST_F(FontTest, EmptyTextDrawsNothing) {
    const std::vector<uint8_t> before(screen, screen + pc::VIDEO_WINDOW_SIZE);
    gfx::drawText(gfx::PString(""), 100, 100, screen);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), screen));
}

TEST_F(FontTest, CodeWithoutArtworkIsABlackBlockAdvancingFour) {
    gfx::drawText(gfx::PString("a1"), 10, 10, screen);
    for (int r = 0; r < 4; ++r) {
        // 0 differs from BACKGROUND, so the block is really written as black and not skipped.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(pixel(10 + k, 10 + r), 0) << k << "," << r;
    }
    // The "1" starts at 14, after the block's four columns, and its third column is 16.
    EXPECT_EQ(pixel(14 + 2, 10 + 3), gfx::FONT_PAPER);  // the one's spacing column
    EXPECT_EQ(drawnWidth(10, 10), 4 + 3);
}

TEST_F(FontTest, SpacesAreASolidPaperBlock) {
    gfx::drawText(gfx::PString("     "), 30, 40, screen);
    // Five spaces of 4 columns each.
    EXPECT_EQ(drawnWidth(30, 40), 20);
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 20; ++k) ASSERT_EQ(pixel(30 + k, 40 + r), gfx::FONT_PAPER);
    }
}

TEST_F(FontTest, TextWidths) {
    const struct {
        const char* text;
        // Sums of glyph widths: "45556" is 4 + 3 + 3 + 3 + 4 = 17, and "1" with four spaces is 3 +
        // 16 = 19.
        int width;
    } cases[] = {
        {"CASTING SHADOWS...", 61},
        {"ANTI-ALIASING...", 49},
        {"VOXEL", 19},
        {"1    ", 19},  // scoreboard field of a narrow digit
        {"7    ", 20},
        {"45556", 17},
    };
    for (const auto& c : cases) {
        std::memset(screen, BACKGROUND, pc::VIDEO_WINDOW_SIZE);
        // From column 254 even the widest text, 61 columns, ends at 314, so none of it is lost to
        // drawnWidth at the screen edge.
        gfx::drawText(gfx::PString(c.text), 254, 100, screen);
        EXPECT_EQ(drawnWidth(254, 100), c.width) << c.text;
    }
}

TEST_F(FontTest, StartOffsetWrapsWithinTheVideoSegment) {
    // The start offset is 16-bit arithmetic, so x = -2 on row 0 starts at 65534.
    gfx::drawText(gfx::PString("A"), -2, 0, screen);
    // The same glyph away from the edges, to compare the wrapped bytes with.
    gfx::drawText(gfx::PString("A"), 100, 100, screen);
    const auto ref = [&](int k, int r) { return pixel(100 + k, 100 + r); };
    // The four columns of the top row land at 65534, 65535, 0 and 1.
    EXPECT_EQ(screen[65534], ref(0, 0));
    EXPECT_EQ(screen[65535], ref(1, 0));
    EXPECT_EQ(screen[0], ref(2, 0));
    EXPECT_EQ(screen[318], ref(0, 1));  // 65534 + 320 wraps to 318
    EXPECT_EQ(screen[1], ref(3, 0));
}

}  // namespace
