// SPDX-License-Identifier: MIT
// The seek bar's arithmetic and picture, and the command line of a moment: what the bar draws
// lies where the pointer finds it again, and the copied line runs nothing but the program.
#include "frontend/seek_bar.h"

#include <gtest/gtest.h>

#include "frontend/share_command.h"

namespace {

player::Timeline tenOrders() {
    player::Timeline timeline;
    for (uint16_t i = 0; i < 10; ++i) {
        // The ull literal makes the product 64 bits wide; the later starts in nanoseconds would
        // not fit in 32.
        timeline.orders.push_back({static_cast<uint16_t>(22 + i), i * 7'680'000'000ull, 0});
    }
    timeline.marks.push_back({player::Stage::LoopEnd, 69'120'000'000ull, 0, false});
    timeline.lengthNs = 76'800'000'000ull;
    return timeline;
}

// The column of the bar's picture where the current moment's knob is, in the track's middle row.
int knobColumn(const frontend::OverlayImage& image, const frontend::SeekBarLayout& layout) {
    const int y = (layout.trackTop + layout.trackBottom) / 2;
    for (int x = 0; x < image.width; ++x) {
        // The first opaque white pixel from the left counts as the start of the knob, and the
        // column after it is returned. A row without one gives -1, which the caller asserts
        // against.
        if (image.pixels[static_cast<size_t>(y) * image.width + x] == 0xFFFFFFFF) return x + 1;
    }
    return -1;
}

TEST(SeekBar, ItLiesAcrossThePicturesFootAndThePointerFindsWhatItDraws) {
    for (const frontend::PictureRect picture :
         {frontend::PictureRect{0, 0, 960, 720}, frontend::PictureRect{40, 0, 320, 240},
          frontend::PictureRect{0, 12, 1280, 960}}) {
        const frontend::SeekBarPlacement bar = frontend::placeSeekBar(picture);
        // The layout is measured in the bar's own pixels, each unit output pixels wide and high,
        // so it is scaled before being compared with the picture.
        EXPECT_EQ(bar.y + bar.layout.height * bar.unit, picture.y + picture.height);
        EXPECT_GE(bar.x, picture.x);
        EXPECT_LE(bar.x + bar.layout.width * bar.unit, picture.x + picture.width);
        EXPECT_TRUE(bar.contains(bar.x, picture.y + picture.height - 1));
        EXPECT_FALSE(bar.contains(bar.x, bar.y - 1));
        player::Timeline timeline = tenOrders();
        // Each round trip goes from a fraction to a time, to a drawn knob, to a pointer position
        // and back to a fraction. Both ends of the track are included.
        for (const double fraction : {0.0, 0.37, 0.5, 1.0}) {
            frontend::SeekBarView view;
            view.timeline = timeline;
            view.nowNs = timeline.timeAt(fraction);
            const frontend::OverlayImage image = frontend::drawSeekBar(view, bar.layout);
            const int knob = knobColumn(image, bar.layout);
            ASSERT_GE(knob, 0) << fraction;
            // The pointer over the knob asks for the moment the knob shows.
            const int outputX = bar.x + knob * bar.unit;
            // The drawing rounds to whole columns, so the answer may be off by one and a half
            // columns of the track's length.
            EXPECT_NEAR(frontend::trackFraction(bar.layout, bar.unitX(outputX)), fraction,
                        1.5 / (bar.layout.trackRight - bar.layout.trackLeft))
                << picture.width << " at " << fraction;
        }
        // A pointer beyond either end is held to that end, so a drag may leave the bar.
        EXPECT_EQ(frontend::trackFraction(bar.layout, -50), 0.0);
        EXPECT_EQ(frontend::trackFraction(bar.layout, bar.layout.width + 50), 1.0);
    }
}

TEST(MomentCommand, EveryWordIsQuotedWhereAShellWouldReadIt) {
    struct Case {
        const char* word;
        const char* quoted;
    };
    // Words with nothing special to a shell stay bare and the rest go in single quotes. A single
    // quote can't stand inside those, so it's is written by closing the quotes, adding an escaped
    // quote and opening them again.
    const Case cases[] = {
        {"386dx-33", "386dx-33"},
        {"--module=/music/a.mod", "--module=/music/a.mod"},
        {"--module=/my music/a.mod", "'--module=/my music/a.mod'"},
        {"it's", "'it'\\''s'"},
        {"$(rm -rf ~)", "'$(rm -rf ~)'"},
        {"a;b|c&d`e`", "'a;b|c&d`e`'"},
        {"", "''"},
        {"*.mod", "'*.mod'"},
    };
    for (const Case& c : cases) EXPECT_EQ(frontend::shellQuoted(c.word), c.quoted) << c.word;

    frontend::MomentCommand command;
    command.options = {"--machine", "486dx2-66", "--module=/tmp/x y.mod"};
    // The position is given twice, to start there and to pause there, and its row is not padded:
    // 27:5. A rate of 1 is left out.
    EXPECT_EQ(frontend::momentCommandLine(command, 1, {27, 5}, 1),
              "mazepart --seed 1 --at 27:5 --pause-at 27:5 --machine 486dx2-66 "
              "'--module=/tmp/x y.mod'");
    command.options = {};
    command.partArgs = {"12a", "two words"};
    // Any other rate is written as a decimal. The part's own arguments come last, after a bare --,
    // and are quoted by the same rule.
    EXPECT_EQ(frontend::momentCommandLine(command, 8639999, {31, 63}, 0.5),
              "mazepart --seed 8639999 --at 31:63 --pause-at 31:63 --rate 0.5 -- 12a "
              "'two words'");
}

}  // namespace
