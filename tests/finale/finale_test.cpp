// SPDX-License-Identifier: MIT
// The finale on the emulated machine: syncRow is poked into the video window directly, or
// advanced by a small stand-in for the host's timer handler on vector 8.
#include "finale/finale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "gfx/video.h"
#include "platform/machine.h"
#include "shell/heap.h"
#include "shell/sync.h"
#include "support/test_machine.h"
#include "windows/middle.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

constexpr uint32_t PICTURE = finale::FINALE_PICTURE_BYTES;
constexpr uint16_t TRAIL_PHASE_PER_FRAME = 6;

void setSyncRow(uint16_t row) {
    uint8_t* window = pc::videoWindow();
    window[shell::SYNC_ROW_OFFSET] = static_cast<uint8_t>(row);
    window[shell::SYNC_ROW_OFFSET + 1] = static_cast<uint8_t>(row >> 8);
}

uint16_t peekSyncRow() {
    const uint8_t* window = pc::videoWindow();
    return static_cast<uint16_t>(window[shell::SYNC_ROW_OFFSET] | window[shell::SYNC_ROW_OFFSET + 1]
                                                                      << 8);
}

void setSyncOrder(uint16_t order) {
    uint8_t* window = pc::videoWindow();
    window[shell::SYNC_ORDER_OFFSET] = static_cast<uint8_t>(order);
    window[shell::SYNC_ORDER_OFFSET + 1] = static_cast<uint8_t>(order >> 8);
}

uint16_t peekSyncOrder() {
    const uint8_t* window = pc::videoWindow();
    return static_cast<uint16_t>(window[shell::SYNC_ORDER_OFFSET] |
                                 window[shell::SYNC_ORDER_OFFSET + 1] << 8);
}

// The stand-in host: every timer interrupt moves the row on by rowStep, up to 63.
uint16_t rowStep = 1;
void rowHandler() {
    const uint16_t row = peekSyncRow();
    setSyncRow(static_cast<uint16_t>(std::min<int>(row + rowStep, shell::FINALE_END_ROW)));
    pc::outb(0x20, 0x20);  // end of interrupt
}

// A host with a fast module: rowStep rows an update, on into the next pattern after row 63.
void fastModuleHandler() {
    const int row = peekSyncRow() + rowStep;
    if (row > shell::FINALE_END_ROW) setSyncOrder(static_cast<uint16_t>(peekSyncOrder() + 1));
    setSyncRow(static_cast<uint16_t>(row % (shell::FINALE_END_ROW + 1)));
    pc::outb(0x20, 0x20);
}

void buildSineTable() {
    for (int i = 0; i < 512; ++i) {
        windows::sineTable[i] =
            static_cast<uint8_t>(127.5 + 127.5 * std::sin(i * std::numbers::pi / 256.0));
    }
}

class FinaleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        windows::middleResetState();
        finale::resetModuleState();
        gfx::setMode13h();
        setSyncRow(0);
        rowStep = 1;
    }

    // Mode, frequencies and buffer as runFinale leaves them, without a frame.
    void enterWithoutFrames() {
        setSyncRow(shell::FINALE_END_ROW);
        finale::runFinale();
        ASSERT_NE(finale::finaleBuffer, nullptr);
    }

    void runWithHostHandler(uint16_t step) {
        rowStep = step;
        pc::dosSetVector(8, rowHandler);
        finale::runFinale();
    }

    // Fills rows 250..255 of the window, the sync words aside, with a pattern.
    static void markHiddenRows() {
        uint8_t* window = pc::videoWindow();
        for (uint32_t i = PICTURE; i < pc::VIDEO_WINDOW_SIZE; ++i) {
            if (i < shell::SYNC_ORDER_OFFSET || i >= shell::SYNC_ROW_OFFSET + 2u) {
                window[i] = static_cast<uint8_t>(i * 13 + 1);
            }
        }
    }

    static void expectHiddenRowsMarked() {
        const uint8_t* window = pc::videoWindow();
        int changed = 0;
        for (uint32_t i = PICTURE; i < pc::VIDEO_WINDOW_SIZE; ++i) {
            if (i < shell::SYNC_ORDER_OFFSET || i >= shell::SYNC_ROW_OFFSET + 2u) {
                changed += window[i] != static_cast<uint8_t>(i * 13 + 1);
            }
        }
        EXPECT_EQ(changed, 0);
    }

    Rgb dac(int index) const { return machine.dacEntry(static_cast<uint8_t>(index)); }

    platform::Machine machine{testing_support::testConfig()};
};

// --- entry ---------------------------------------------------------------------------------

class FinaleEndRowOnEntryTest : public FinaleTest,
                                public ::testing::WithParamInterface<uint16_t> {};

TEST_P(FinaleEndRowOnEntryTest, SwitchesTakesAndClearsButDrawsNoFrame) {
    uint8_t* window = pc::videoWindow();
    for (uint32_t i = 0; i < shell::SYNC_ORDER_OFFSET; ++i) window[i] = static_cast<uint8_t>(i);
    setSyncRow(GetParam());
    windows::trailPhase = 1234;
    const Rgb defaultEntry1 = dac(1);

    finale::runFinale();

    platform::ScanFrame frame;
    machine.scanOut(frame);
    EXPECT_EQ(frame.width, 256);
    EXPECT_EQ(frame.height, 256);
    EXPECT_EQ(windows::trailFreq[0], 8);
    EXPECT_EQ(windows::trailFreq[1], 11);
    EXPECT_EQ(windows::trailFreq[2], 15);
    EXPECT_EQ(windows::trailFreq[3], 9);
    ASSERT_NE(finale::finaleBuffer, nullptr);
    EXPECT_FALSE(pc::inVideoWindow(finale::finaleBuffer, finale::FINALE_BUFFER_SIZE));
    EXPECT_EQ(std::count(finale::finaleBuffer, finale::finaleBuffer + PICTURE, 0), PICTURE);
    // No frame: phase, screen and palette untouched.
    EXPECT_EQ(windows::trailPhase, 1234);
    EXPECT_EQ(window[4321], static_cast<uint8_t>(4321));
    EXPECT_EQ(dac(1), defaultEntry1);
}

// The row test is unsigned: 65535 is past the end, not before it.
INSTANTIATE_TEST_SUITE_P(Rows, FinaleEndRowOnEntryTest, ::testing::Values(63, 64, 65535));

TEST_F(FinaleTest, HeapOverflowLeavesTheScreenInTheNewMode) {
    platform::MachineConfig config = testing_support::testConfig();
    config.conventionalMemoryKB = 32;
    platform::Machine small(config);
    gfx::setMode13h();
    setSyncRow(0);

    EXPECT_THROW(finale::runFinale(), shell::HeapOverflow);
    EXPECT_EQ(small.videoMode(), 0xFF);
}

// --- palette -------------------------------------------------------------------------------

struct PaletteCase {
    uint16_t row;
    int entry;
    Rgb colour;
};

class FinalePaletteTest : public FinaleTest, public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(FinalePaletteTest, EntryIsCappedByTheRow) {
    enterWithoutFrames();
    setSyncRow(GetParam().row);
    finale::finaleFrame();
    EXPECT_EQ(dac(GetParam().entry), GetParam().colour);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FinalePaletteTest,
    ::testing::Values(PaletteCase{0, 0, {0, 0, 0}}, PaletteCase{0, 1, {32, 8, 16}},
                      PaletteCase{0, 2, {33, 8, 16}}, PaletteCase{0, 62, {63, 15, 31}},
                      PaletteCase{0, 64, {63, 16, 32}}, PaletteCase{0, 128, {63, 24, 48}},
                      PaletteCase{0, 188, {63, 31, 63}}, PaletteCase{0, 255, {63, 39, 63}},
                      PaletteCase{40, 1, {23, 8, 16}}, PaletteCase{40, 64, {23, 16, 23}},
                      PaletteCase{40, 255, {23, 23, 23}}));

TEST_F(FinaleTest, AtRow62NothingIsBrighterThanOne) {
    enterWithoutFrames();
    setSyncRow(62);
    finale::finaleFrame();
    EXPECT_EQ(dac(0), (Rgb{0, 0, 0}));
    for (int i = 1; i < 256; ++i) EXPECT_EQ(dac(i), (Rgb{1, 1, 1})) << "entry " << i;
}

TEST_F(FinaleTest, RowChangeHalfwayThroughThePaletteCapsTheRestAtOnce) {
    enterWithoutFrames();
    setSyncRow(0);
    pc::dosSetVector(8, rowHandler);
    // A fast timer: the row moves on every few reads, reaching 63 well inside one palette.
    constexpr uint16_t FAST_DIVISOR = 40;
    pc::outb(0x43, 0x36);  // channel 0, low then high byte, square wave
    pc::outb(0x40, static_cast<uint8_t>(FAST_DIVISOR));
    pc::outb(0x40, static_cast<uint8_t>(FAST_DIVISOR >> 8));

    finale::finaleFrame();

    EXPECT_EQ(dac(1), (Rgb{32, 8, 16}));  // programmed before the cap came down
    EXPECT_EQ(dac(255), (Rgb{0, 0, 0}));  // programmed after the row had reached 63
}

// --- cells ---------------------------------------------------------------------------------

TEST_F(FinaleTest, ZeroSineTableLightsOnlyTheTopLeftBlockAtFull) {
    // The part ended before the middle window built its table: every point lands on (0, 0),
    // 640 hits a frame on the same 16 cells, which stop at 255.
    markHiddenRows();
    runWithHostHandler(shell::FINALE_END_ROW);

    EXPECT_GE(windows::trailPhase, TRAIL_PHASE_PER_FRAME);
    const uint8_t* screen = gfx::framebuffer();
    for (uint32_t offset = 0; offset < PICTURE; ++offset) {
        const bool inBlock = offset % 256 < 4 && offset / 256 < 4;
        ASSERT_EQ(screen[offset], inBlock ? 255 : 0) << "offset " << offset;
    }
    expectHiddenRowsMarked();
}

TEST_F(FinaleTest, CellsNotHitFallByOneAFrameBytesOnTheirOwn) {
    enterWithoutFrames();  // zero table: only the top-left block is hit
    uint8_t* cells = finale::finaleBuffer;
    cells[1000] = 0;  // one word: the low byte at 0 must not borrow from the high byte
    cells[1001] = 5;
    cells[2001] = 1;
    cells[63999] = 10;
    cells[64000] = 9;  // behind the picture: never decayed
    setSyncRow(0);

    for (int frame = 0; frame < 3; ++frame) finale::finaleFrame();

    EXPECT_EQ(cells[1000], 0);
    EXPECT_EQ(cells[1001], 2);
    EXPECT_EQ(cells[2001], 0);
    EXPECT_EQ(cells[63999], 7);
    EXPECT_EQ(cells[64000], 9);
    EXPECT_EQ(gfx::framebuffer()[63999], 7);
    EXPECT_EQ(windows::trailPhase, 3 * TRAIL_PHASE_PER_FRAME);
}

TEST_F(FinaleTest, FullSineTablePutsEveryPointAtTheClampBehindThePicture) {
    std::fill(std::begin(windows::sineTable), std::end(windows::sineTable), 255);
    enterWithoutFrames();
    markHiddenRows();
    setSyncRow(0);

    finale::finaleFrame();

    // 127 + 127 clamps to 251: the block covers cells 251..254 of rows 251..254.
    const uint8_t* cells = finale::finaleBuffer;
    for (int y = 251; y <= 254; ++y) {
        for (int x = 251; x <= 254; ++x) EXPECT_EQ(cells[y * 256 + x], 255);
        EXPECT_EQ(cells[y * 256 + 250], 0);
    }
    EXPECT_EQ(std::count(gfx::framebuffer(), gfx::framebuffer() + PICTURE, 0), PICTURE);
    expectHiddenRowsMarked();
}

TEST_F(FinaleTest, FrameFollowsTheCurvesAcrossThePhaseWrap) {
    buildSineTable();
    enterWithoutFrames();
    const uint16_t startPhase = 65533;  // the passes cross 65535 -> 0
    windows::trailPhase = startPhase;
    setSyncRow(0);

    finale::finaleFrame();

    std::vector<uint8_t> expected(65536, 0);
    const auto sine = [](int index) { return windows::sineTable[index & 511]; };
    for (int pass = 0; pass < 5; ++pass) {
        const uint16_t phase = static_cast<uint16_t>(startPhase + pass);
        const auto p = [&](int i, int f) { return sine(((i * f) >> 2) + phase); };
        const auto q = [&](int i, int f) {
            return sine((static_cast<uint16_t>((i + phase) * f)) >> 2);
        };
        for (int i = 0; i < 128; ++i) {
            const int x = std::min(p(i, 9) / 2 + q(i, 15) / 2, 251);
            const int y = std::min(p(i, 11) / 2 + q(i, 8) / 2, 251);
            for (int dy = 0; dy < 4; ++dy) {
                for (int dx = 0; dx < 4; ++dx) {
                    uint8_t& cell = expected[(y + dy) * 256 + x + dx];
                    cell = static_cast<uint8_t>(std::min(cell + 1, 255));
                }
            }
        }
    }
    const uint8_t* screen = gfx::framebuffer();
    int mismatches = 0;
    for (uint32_t offset = 0; offset < PICTURE; ++offset)
        mismatches += screen[offset] != expected[offset];
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(std::count_if(screen, screen + PICTURE, [](uint8_t c) { return c != 0; }), 1000);
    EXPECT_EQ(windows::trailPhase, static_cast<uint16_t>(startPhase + TRAIL_PHASE_PER_FRAME));
}

// --- the whole run -------------------------------------------------------------------------

TEST_F(FinaleTest, RunsUntilRow63AndFadesToBlack) {
    buildSineTable();
    windows::trailPhase = 300;  // carried on from the middle window
    markHiddenRows();

    runWithHostHandler(1);

    EXPECT_EQ(shell::syncRow(), shell::FINALE_END_ROW);
    const uint16_t frames = static_cast<uint16_t>(windows::trailPhase - 300) / 6;
    EXPECT_GT(frames, 63);
    EXPECT_EQ((windows::trailPhase - 300) % TRAIL_PHASE_PER_FRAME, 0);
    // The last frame started at row 62 at the latest: nothing brighter than 1 is left.
    for (int i = 0; i < 256; ++i) {
        for (uint8_t component : dac(i)) ASSERT_LE(component, 1) << "entry " << i;
    }
    expectHiddenRowsMarked();
}

// Six rows an update from row 1 pass 61 and land on row 3 of the next pattern: the finale ends
// there, not at some later pattern's row 63.
TEST_F(FinaleTest, EndsWhenTheMusicLeavesThePatternWithoutShowingRow63) {
    buildSineTable();
    setSyncOrder(31);
    setSyncRow(1);
    rowStep = 6;
    pc::dosSetVector(8, fastModuleHandler);
    finale::runFinale();
    EXPECT_EQ(peekSyncOrder(), 32);
    EXPECT_EQ(peekSyncRow(), 3);
    EXPECT_NE(windows::trailPhase, 0) << "frames were drawn in the pattern";
}

}  // namespace
