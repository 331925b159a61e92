// SPDX-License-Identifier: MIT
// The generation loop's pieces: the floor clear, the placement, the fade test, the scoreboard.
#include "shell/generation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "gfx/font.h"
#include "gfx/video.h"
#include "platform/machine.h"
#include "shell/main.h"
#include "shell/random.h"
#include "shell/scene.h"
#include "shell/scoreboard.h"
#include "shell/sync.h"
#include "support/test_machine.h"
#include "walkers/breed.h"
#include "walkers/recording_random.h"
#include "walkers/walkers.h"

namespace {

using testing_support::RecordingRandom;
using testing_support::ScopedRandomSource;
using walkers::FREE_PIXEL;

// Tests the steps of a walker generation one at a time on the emulated framebuffer: clearing the
// floor, placing four walkers, fading by music position and drawing the two counts. GenerationTest
// resets the modules and builds the row and font tables, and the fade and scoreboard fixtures
// derive from it. Inputs go in through module globals, a scripted random source or the sync words
// in video memory; results are read back as pixels, DAC entries and globals. The sentinel marks
// pixels that drawing must leave alone.
constexpr uint8_t SENTINEL = 0xAA;

// Two rectangles: 169 rows of 248 columns and, beside the statistics box, 19 rows of 192. That
// makes 41912 + 3648 = 45560 cells, the total the clear test expects.
bool onFloor(int x, int y) {
    return (y >= 10 && y <= 178 && x >= 2 && x <= 249) ||
           (y >= 179 && y <= 197 && x >= 2 && x <= 193);
}

class GenerationTest : public ::testing::Test {
  protected:
    platform::Machine machine{testing_support::testConfig()};
    uint8_t* screen = nullptr;

    void SetUp() override {
        gfx::resetModuleState();
        shell::resetModuleState();
        shell::resetRandomState();
        walkers::resetModuleState();
        gfx::initRowTables();
        gfx::initFont();
        screen = gfx::framebuffer();
    }

    void setSync(uint16_t order, uint16_t row) {
        screen[shell::SYNC_ORDER_OFFSET] = static_cast<uint8_t>(order);
        screen[shell::SYNC_ORDER_OFFSET + 1] = static_cast<uint8_t>(order >> 8);
        screen[shell::SYNC_ROW_OFFSET] = static_cast<uint8_t>(row);
        screen[shell::SYNC_ROW_OFFSET + 1] = static_cast<uint8_t>(row >> 8);
    }
};

TEST_F(GenerationTest, FloorClearWritesExactlyTheFloor) {
    // The fill covers the full 64 KB, 1536 bytes more than the 64000 visible pixels, so a write
    // past the last row shows up too.
    std::memset(screen, SENTINEL, 65536);
    shell::clearFloor();
    long cleared = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint8_t expected = onFloor(x, y) ? FREE_PIXEL : SENTINEL;
            ASSERT_EQ(screen[y * 320 + x], expected) << x << "," << y;
            cleared += onFloor(x, y);
        }
    }
    EXPECT_EQ(cleared, 45560);
    for (int offset = 64000; offset < 65536; ++offset) ASSERT_EQ(screen[offset], SENTINEL);
}

TEST_F(GenerationTest, FloorClearTurnsTheMazePicturesFloorOpen) {
    shell::drawMazePicture();
    std::vector<uint8_t> before(screen, screen + 64000);
    shell::clearFloor();
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            // The picture is 252 pixels wide and the screen 320, hence the two strides. The x test
            // must come first: from column 252 on, the index would run into the picture's next
            // row.
            const bool floor = x < 252 && assets::mazePicture[y * 252 + x] == 0;
            ASSERT_EQ(screen[y * 320 + x], floor ? FREE_PIXEL : before[y * 320 + x])
                << x << "," << y;
        }
    }
}

// Seven pairs are scripted for four walkers, since three are refused and drawn again. The second
// 10, 2 fails because placing walker 1 has written its number into that cell, which is then no
// longer FREE_PIXEL. Columns are drawn from 248 values, which makes 247 the highest.
TEST_F(GenerationTest, PlacementDrawsRowThenColumnUntilTheCellIsOpen) {
    shell::drawMazePicture();
    shell::clearFloor();
    RecordingRandom random;
    random.script = {
        0,   0,    // frame: rejected
        10,  2,    // walker 1
        10,  2,    // walker 1's cell: rejected
        100, 247,  // walker 2: the last column a start can have
        190, 200,  // statistics box: rejected
        178, 100,  // walker 3: the row both clearing loops write
        197, 193,  // walker 4: the floor's last cell beside the box
    };
    ScopedRandomSource scoped(&random);

    shell::placeWalkers();

    std::vector<uint32_t> expected;
    for (int i = 0; i < 7; ++i) expected.insert(expected.end(), {200, 248});
    EXPECT_EQ(random.ranges, expected);
    const uint16_t starts[5] = {0, 10 * 320 + 2, 100 * 320 + 247, 178 * 320 + 100, 197 * 320 + 193};
    for (uint8_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(walkers::walkers[i].position, starts[i]) << int{i};
        EXPECT_EQ(screen[starts[i]], i);
    }
}

struct FadeCase {
    uint16_t order, row, lastRow;
    int brightness;  // -1: the palette is not touched
};

class FadeTest : public GenerationTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(FadeTest, NewRowsSetTheBrightnessOnlyDuringTheFades) {
    const FadeCase& c = GetParam();
    // Three unequal components cannot come from the grey ramp, so finding them intact shows that
    // this entry was not rewritten.
    gfx::setDacColour(255, 1, 2, 3);
    shell::lastRow = c.lastRow;
    setSync(c.order, c.row);
    shell::fadeTest();
    EXPECT_EQ(shell::lastRow, c.row);
    const auto top = machine.dacEntry(255);
    if (c.brightness < 0) {
        EXPECT_EQ(top, (std::array<uint8_t, 3>{1, 2, 3}));
    } else {
        // Entry 255 is 127 steps up a ramp of 128: brightness 58 gives 58 * 127 / 128 = 57.5,
        // stored as 57.
        const auto v = static_cast<uint8_t>(c.brightness * 127 / 128);
        EXPECT_EQ(top, (std::array<uint8_t, 3>{v, v, v}));
        EXPECT_EQ(machine.dacEntry(1)[0], c.brightness);
    }
}

// Order 22 takes the row as brightness and order 30 takes 63 minus the row, so row 5 gives 58. A
// new row is any different one, not just a higher one: row 0 after 63 still sets 0.
INSTANTIATE_TEST_SUITE_P(Rows, FadeTest,
                         ::testing::Values(FadeCase{22, 5, 4, 5}, FadeCase{22, 63, 62, 63},
                                           FadeCase{22, 0, 63, 0}, FadeCase{22, 7, 7, -1},
                                           FadeCase{30, 5, 4, 58}, FadeCase{30, 63, 0, 0},
                                           FadeCase{21, 9, 3, -1}, FadeCase{25, 9, 3, -1},
                                           FadeCase{31, 9, 3, -1}));

class ScoreboardTest : public GenerationTest {
  protected:
    // The pixels of both fields and a margin to their right.
    std::vector<uint8_t> fieldArea() const {
        std::vector<uint8_t> area;
        for (int y = 188; y < 197; ++y)
            for (int x = 210; x < 250; ++x) area.push_back(screen[y * 320 + x]);
        return area;
    }
    void paint() {
        for (int y = 186; y < 199; ++y) std::memset(screen + y * 320 + 200, SENTINEL, 60);
    }
    void drawCounts(uint16_t best, uint16_t ever) {
        walkers::generationBest = best;
        walkers::bestEver = ever;
        shell::drawScoreboard();
    }
};

TEST_F(ScoreboardTest, OneDigitIsPaddedWithFourSpaces) {
    paint();
    drawCounts(7, 45556);
    constexpr uint8_t SEVEN = '7';  // the font's tables are indexed by character code
    const int width7 = gfx::glyphWidth[SEVEN];
    for (int r = 0; r < 4; ++r) {
        for (int x = 216; x < 216 + width7; ++x) {
            ASSERT_EQ(screen[(188 + r) * 320 + x], gfx::glyphBits[SEVEN * 16 + r * 4 + (x - 216)]);
        }
        // Each of the four padding spaces is 4 pixels wide and painted in the paper colour, which
        // is what erases older digits.
        for (int x = 216 + width7; x < 216 + width7 + 16; ++x) {
            ASSERT_EQ(screen[(188 + r) * 320 + x], gfx::FONT_PAPER) << x;
        }
        ASSERT_EQ(screen[(188 + r) * 320 + 216 + width7 + 16], SENTINEL);
        ASSERT_EQ(screen[(188 + r) * 320 + 215], SENTINEL);
    }
    // Both counts pass through the same scoreText, and the one left there is bestEver's.
    EXPECT_EQ(shell::scoreText.view(), "45556") << "a five-digit count fills the field";
    for (int y = 186; y < 188; ++y) ASSERT_EQ(screen[y * 320 + 216], SENTINEL);
    EXPECT_EQ(screen[192 * 320 + 216], SENTINEL) << "the row between the fields";
}

TEST_F(ScoreboardTest, ShorterCountLeavesNoStaleDigit) {
    paint();
    drawCounts(0, 0);
    const auto fresh = fieldArea();
    // Repainting gives both pictures the same background, so a difference must come from digits of
    // 123 or 65535 that the zeros and their padding failed to cover.
    paint();
    drawCounts(123, 65535);
    drawCounts(0, 0);
    EXPECT_EQ(fieldArea(), fresh);
    EXPECT_EQ(shell::scoreText.view(), "0    ");
}

}  // namespace
