// SPDX-License-Identifier: MIT
// The overlay's font and panel, and the window's screenshots: no display needed.
#include "frontend/overlay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "frontend/png_writer.h"
#include "frontend/screenshot.h"
#include "player/status_text.h"

namespace {

namespace fs = std::filesystem;

// Glyphs are compared by the contents of their rows, not by address, so two characters with
// separate but equal bitmaps still clash.
TEST(OverlayFont, EveryPrintableCharacterHasAGlyphOfItsOwn) {
    std::set<std::vector<uint8_t>> seen;
    // '~' is 0x7E, so the last increment reaches 0x7F and ends the loop without overflowing a
    // signed char.
    for (char c = ' '; c <= '~'; ++c) {
        const uint8_t* rows = frontend::glyphRows(c);
        std::vector<uint8_t> glyph(rows, rows + frontend::GLYPH_HEIGHT);
        EXPECT_TRUE(seen.insert(glyph).second) << "'" << c << "' looks like another character";
        // Bits from GLYPH_WIDTH upwards would lie outside the character's cell, so they have to
        // stay clear.
        for (const uint8_t row : glyph) EXPECT_LT(row, 1 << frontend::GLYPH_WIDTH) << c;
    }
    // 0x7F is the first code past the printable range. What it draws must differ from everything
    // in the set, the space included, or it would read as a real character.
    const uint8_t* missing = frontend::glyphRows('\x7f');
    EXPECT_EQ(seen.count({missing, missing + frontend::GLYPH_HEIGHT}), 0u);
}

// What the overlay shows of a busy frame fits the smallest window, 320x240, with its margin.
TEST(OverlayPanel, ABusyFramesStatusFitsA320x240Window) {
    // The numbers are chosen to print long: the generation is the largest 32-bit value and both
    // bests are the largest 16-bit one.
    player::Status status;
    status.position = {27, 32};
    status.frame = 123456;
    status.speed = 1;
    status.machineName = "486DX2-66 with a VLB VGA";
    status.part.voxelStage = "voxelTerrainStage";
    status.part.voxelCounter = 34;
    status.part.middleStage = "middleTrailStage";
    status.part.bottomStage = "bottomAverageStage";
    status.part.generation = 4294967295u;
    status.part.generationBest = 65535;
    status.part.bestEver = 65535;
    const std::vector<std::string> lines = player::statusLines(status);
    const frontend::OverlayImage image = frontend::makeOverlayImage(lines);
    EXPECT_LE(image.width, 320 - 8);
    // Pixels are stored row by row with the image's width as the stride, so this reads the text's
    // leftmost column, two rows below the top margin.
    EXPECT_LE(image.height, 240 - 8);
    // The title line's first pixel column of 'm' is inked; the panel shows around it.
    EXPECT_EQ(image.pixels[static_cast<size_t>(frontend::OVERLAY_MARGIN + 2) * image.width +
                           frontend::OVERLAY_MARGIN],
              frontend::OVERLAY_TITLE_INK);
    EXPECT_EQ(image.pixels[0], frontend::OVERLAY_PANEL);
}

TEST(StatusText, NamesThePositionTheStagesAndTheMachineWhenThereIsOne) {
    player::Status status;
    status.position = {25, 7};
    status.frame = 42;
    status.paused = true;
    status.part.middleStage = "middleSineStage";
    // The lines are joined so that the searches below hold whichever line a text lands on.
    std::vector<std::string> lines = player::statusLines(status);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    EXPECT_NE(all.find("25:07"), std::string::npos) << all;
    EXPECT_NE(all.find("frame 42"), std::string::npos) << all;
    EXPECT_NE(all.find("paused"), std::string::npos) << all;
    EXPECT_NE(all.find("middle making a sine table"), std::string::npos) << all;
    EXPECT_EQ(all.find("machine"), std::string::npos) << all;
    status.machineName = "386DX-33";
    lines = player::statusLines(status);
    // The machine's line comes third and pushes the stages down: with no machine named, the next
    // test finds the top window's stage at this index.
    EXPECT_EQ(lines[2], "machine 386DX-33");
}

// The stages in a viewer's words, never the procedures' names; a window not started yet says when
// it starts; the rate shows where it is not real time.
TEST(StatusText, SaysWhatTheWindowsDoInWords) {
    struct Case {
        const char* stage;
        uint16_t counter;
        const char* words;
    };
    // The landscape's counter runs from 0 and is shown from 1, so 11 reads as piece 12. The flight
    // is given a counter of 400 to show that its words leave the number out.
    const Case cases[] = {
        {"voxelTerrainStage", 11, "building the landscape, piece 12 of 38"},
        {"voxelFlightStage", 400, "flight over the landscape"},
        {"middleTrailStage", 0, "glowing particle trails"},
        {"bottomBounceStage", 0, "a bouncing blob"},
        {"", 0, "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(player::stageWords(c.stage, c.counter), c.words);
    player::Status status;
    // Order 24 comes before the middle and bottom windows begin, so their lines must give the
    // starting order even though both stages are set.
    status.position = {24, 3};
    status.speed = 0.5;
    status.rate = 0.5;
    status.part.voxelStage = "voxelFlightStage";
    status.part.middleStage = "middlePictureStage";
    status.part.bottomStage = "bottomSineStage";
    const std::vector<std::string> lines = player::statusLines(status);
    EXPECT_EQ(lines[1], "speed 0.50x, rate 1/2");
    EXPECT_EQ(lines[2], "top    flight over the landscape");
    EXPECT_EQ(lines[3], "middle starts at order 25");
    EXPECT_EQ(lines[4], "bottom starts at order 26");
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    // All three stage names set above end in "Stage", so one search catches any of them leaking
    // into the text.
    EXPECT_EQ(all.find("Stage"), std::string::npos) << all;
    // Every key of the window's table is in its list, and none the page alone binds.
    for (const player::PlayerKey& key : player::playerKeys()) {
        if (!key.listed) continue;
        // The space after the name keeps a short name from matching the start of a longer one, as
        // "F1" would match in "F12".
        const bool shown = all.find(std::string(key.name) + " ") != std::string::npos;
        // Comparing for equality checks both directions: a listed window key has to appear, and a
        // listed key of another frontend must not.
        EXPECT_EQ(shown, (key.frontends & player::IN_WINDOW) != 0) << key.name;
    }
    EXPECT_EQ(player::rateText(0.125), "1/8");
    EXPECT_EQ(player::rateText(4), "4x");
    EXPECT_EQ(player::rateText(1.5), "1.5x");
}

// F12 writes what a headless snapshot would, named after the position, and never over a file.
TEST(Screenshot, NamedAfterThePositionAndNeverOverAFile) {
    const fs::path dir =
        fs::path(testing::TempDir()) / ("mazepart_shots_" + std::to_string(::getpid()));
    // The directory is cleared but not created, so the first screenshot has to make it.
    fs::remove_all(dir);
    platform::ScanFrame frame;
    frame.width = 320;
    frame.height = 200;
    frame.pixels.assign(320 * 200, 7);
    // The DAC holds three components for each colour, so index 21 is the red of colour 7, the
    // value every pixel has.
    frame.dac[7 * 3] = 63;
    frame.pixelAspect = 1.2;
    frame.refreshHz = 70;
    std::string error;
    const auto first = frontend::writeScreenshot(frame, {25, 32}, dir, error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->filename(), "mazepart-25-32.png");
    // This takes the name the second shot would use, so that shot has to move on to -3. The
    // temporary stream closes at the end of the statement, which puts the text on disk before the
    // next shot looks.
    std::ofstream(dir / "mazepart-25-32-2.png") << "someone else's";
    const auto third = frontend::writeScreenshot(frame, {25, 32}, dir, error);
    ASSERT_TRUE(third) << error;
    EXPECT_EQ(third->filename(), "mazepart-25-32-3.png");
    std::ifstream kept(dir / "mazepart-25-32-2.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone else's");
    ASSERT_TRUE(frontend::writeDisplayedPng(frame, dir / "snapshot.png", error)) << error;
    const auto bytes = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    // The files must match byte for byte, so the window's screenshot can't drift from the snapshot
    // in palette, size or aspect.
    EXPECT_EQ(bytes(*first), bytes(dir / "snapshot.png"));
    fs::remove_all(dir);
}

}  // namespace
