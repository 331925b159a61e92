// SPDX-License-Identifier: MIT
// The stage chains of the bottom and the middle window, driven through their steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "gfx/video.h"
#include "platform/machine.h"
#include "shell/random.h"
#include "support/test_machine.h"
#include "windows/bottom.h"
#include "windows/middle.h"
#include "windows/stage_support.h"

namespace {

using windows::bottom;
using windows::middle;
using windows::StageProc;
using windows_test::screenPixel;
using windows_test::setSyncOrder;

// Both windows are reset but not initialised here: a test calls the init itself, after placing the
// order word where that matters.
class StageChain : public ::testing::Test {
  protected:
    platform::Machine machine{testing_support::testConfig()};
    windows_test::ScriptedRandom scripted;

    void SetUp() override {
        gfx::resetModuleState();
        gfx::initRowTables();
        shell::resetRandomState();
        windows::bottomResetState();
        windows::middleResetState();
    }

    void TearDown() override { shell::setRandomSource(nullptr); }

    // A few pixels of the bottom view, enough to see whether a frame was shown.
    std::vector<uint8_t> bottomView() {
        std::vector<uint8_t> view;
        // Columns 254 to 317 and rows 152 to 199; the order word at offset FF00 lies in row 204,
        // so writing it does not alter this snapshot.
        for (int y = 152; y < 200; ++y)
            for (int x = 254; x < 318; ++x) view.push_back(screenPixel(machine, x, y));
        return view;
    }

    // Leaves the chain at bottomAndStage with stagePosition 26 whatever the order is, since the
    // init sets 26 and neither of the two one-shot stages takes over the word.
    void startBottom(uint16_t order) {
        setSyncOrder(machine, order);
        windows::bottomInit();
        windows::bottomStep();  // sine table
        windows::bottomStep();  // ring pattern
    }
};

TEST_F(StageChain, BottomInitSetsTheStartValues) {
    // A non-zero value shows that the init itself clears the phase.
    bottom.bottomPhase = 9;
    windows::bottomInit();
    EXPECT_EQ(bottom.currentStage, windows::bottomSineStage);
    EXPECT_EQ(bottom.stagePosition, 26);
    EXPECT_EQ(bottom.bottomPhase, 0);
}

// The music as it normally runs: each step runs one stage; one-shot stages show nothing.
TEST_F(StageChain, BottomRunsItsNineStagesOneAStep) {
    struct Step {
        uint16_t order;       // syncOrder during the step
        StageProc after;      // current stage after it
        bool showsFrame;      // the view changes
        uint16_t phaseAfter;  // bottomPhase after it
    };
    // A frame stage that sees a new position still draws its frame before handing over: in the
    // fifth step order 27 meets position 26, the phase goes from 2 to 3 and the plasma stage is
    // next. That stage is one-shot, so the sixth step leaves view and phase as they are. The
    // bounce at the end draws without advancing the phase.
    const Step steps[] = {
        {26, windows::bottomRingStage, false, 0},   {26, windows::bottomAndStage, false, 0},
        {26, windows::bottomAndStage, true, 1},     {26, windows::bottomAndStage, true, 2},
        {27, windows::bottomPlasmaStage, true, 3},  {27, windows::bottomAverageStage, false, 3},
        {27, windows::bottomAverageStage, true, 4}, {28, windows::bottomClearStage, true, 5},
        {28, windows::bottomBlurStage, false, 5},   {28, windows::bottomBlurStage, true, 6},
        {29, windows::bottomBlobStage, true, 7},    {29, windows::bottomBounceStage, false, 7},
        {29, windows::bottomBounceStage, true, 7},  {30, windows::bottomBounceStage, true, 7},
        {31, windows::bottomBounceStage, true, 7},
    };
    // Its queue stays empty, so any draw gets 0 and the run repeats exactly.
    shell::setRandomSource(&scripted);
    windows::bottomInit();
    int n = 0;
    for (const Step& step : steps) {
        setSyncOrder(machine, step.order);
        const std::vector<uint8_t> before = bottomView();
        windows::bottomStep();
        ++n;
        EXPECT_EQ(bottom.currentStage, step.after) << "step " << n;
        EXPECT_EQ(bottom.bottomPhase, step.phaseAfter) << "step " << n;
        if (step.showsFrame) {
            EXPECT_NE(bottomView(), before) << "step " << n;
        } else {
            EXPECT_EQ(bottomView(), before) << "step " << n;
        }
    }
    EXPECT_EQ(bottom.stagePosition, 29);  // the last stage stops looking at the position
}

TEST_F(StageChain, FrameStageSeeingAChangeAtOnceShowsOneFrameAndHandsOver) {
    startBottom(27);  // stagePosition is still 26
    const std::vector<uint8_t> before = bottomView();
    windows::bottomStep();
    EXPECT_NE(bottomView(), before);
    EXPECT_EQ(bottom.bottomPhase, 1);
    EXPECT_EQ(bottom.currentStage, windows::bottomPlasmaStage);
    EXPECT_EQ(bottom.stagePosition, 27);
}

TEST_F(StageChain, FrameStageHandsOverOnAnyDifferentPosition) {
    // One position ahead, one behind and zero: the stage tests for a difference, not for a later
    // position.
    for (uint16_t order : {29, 25, 0}) {
        // The three cases share one fixture object, so the module state is reset by hand between
        // them.
        SetUp();
        startBottom(26);
        windows::bottomStep();
        ASSERT_EQ(bottom.currentStage, windows::bottomAndStage);
        setSyncOrder(machine, order);
        windows::bottomStep();
        EXPECT_EQ(bottom.currentStage, windows::bottomPlasmaStage) << order;
        EXPECT_EQ(bottom.stagePosition, order);
    }
}

TEST_F(StageChain, AJumpOfSeveralPositionsHandsOverOnce) {
    startBottom(26);
    windows::bottomStep();
    // The stage stores 29 itself, not 27, so the average stage later finds no change and stays for
    // all five steps instead of catching up.
    setSyncOrder(machine, 29);
    windows::bottomStep();  // last frame of the rings
    windows::bottomStep();  // plasma
    for (int k = 0; k < 5; ++k) {
        windows::bottomStep();
        EXPECT_EQ(bottom.currentStage, windows::bottomAverageStage) << k;
    }
    setSyncOrder(machine, 30);
    windows::bottomStep();
    EXPECT_EQ(bottom.currentStage, windows::bottomClearStage);
}

TEST_F(StageChain, PositionChangesDuringTheBounceChangeNothing) {
    startBottom(26);
    // Enters the chain late; the frame stages before it are skipped, which is why phase and
    // position keep their start values 0 and 26 below.
    bottom.currentStage = windows::bottomBlobStage;
    windows::bottomStep();
    for (uint16_t order : {30, 12, 31}) {
        setSyncOrder(machine, order);
        windows::bottomStep();
        EXPECT_EQ(bottom.currentStage, windows::bottomBounceStage);
        EXPECT_EQ(bottom.stagePosition, 26);
        EXPECT_EQ(bottom.bottomPhase, 0);
    }
}

TEST_F(StageChain, MiddleInitLeavesTheTableAndFrequencies) {
    windows::sineTable[5] = 77;
    windows::trailFreq[2] = 9;
    windows::trailPhase = 1234;
    middle.stagePosition = 25;
    windows::middleInit();
    EXPECT_EQ(middle.currentStage, windows::middlePictureStage);
    EXPECT_EQ(middle.stagePosition, 0);
    EXPECT_EQ(windows::trailPhase, 0);
    EXPECT_EQ(windows::sineTable[5], 77);
    EXPECT_EQ(windows::trailFreq[2], 9);
}

// Picture, table, palette: one a step, and the view stays black until the fourth step.
TEST_F(StageChain, MiddleDrawsFrequenciesOnItsFirstTrailFrame) {
    shell::setRandomSource(&scripted);
    scripted.answers = {4, 0, 13, 8};
    setSyncOrder(machine, 25);
    windows::middleInit();
    // Looks at the 64 by 64 trail view inside the picture, whose own pixels there are 0.
    auto viewLit = [&] {
        for (int y = 86; y < 150; ++y)
            for (int x = 254; x < 318; ++x)
                if (screenPixel(machine, x, y) != 0) return true;
        return false;
    };

    // Compared again after the sine stage, to show that the palette entry is not touched before
    // the third step.
    const auto defaultColour = machine.dacEntry(65);
    windows::middleStep();
    EXPECT_EQ(middle.currentStage, windows::middleSineStage);
    // Entry 128 is the crest, 255 once the table is built; 0 shows that the first step has not
    // built it.
    EXPECT_EQ(windows::sineTable[128], 0);
    windows::middleStep();
    EXPECT_EQ(middle.currentStage, windows::middlePaletteStage);
    EXPECT_EQ(windows::sineTable[128], 255);
    EXPECT_EQ(machine.dacEntry(65), defaultColour);
    windows::middleStep();
    EXPECT_EQ(middle.currentStage, windows::middleTrailStage);
    EXPECT_EQ(machine.dacEntry(65), (std::array<uint8_t, 3>{33, 8, 16}));
    EXPECT_FALSE(viewLit());
    EXPECT_TRUE(scripted.ranges.empty());
    EXPECT_EQ(windows::trailPhase, 0);

    windows::middleStep();
    // A range of 14 gives answers 0 to 13, and adding 1 keeps a frequency from being 0: answers 4,
    // 0, 13, 8 become 5, 1, 14, 9.
    EXPECT_EQ(scripted.ranges, (std::vector<uint32_t>{14, 14, 14, 14}));
    EXPECT_EQ((std::array<uint16_t, 4>{windows::trailFreq[0], windows::trailFreq[1],
                                       windows::trailFreq[2], windows::trailFreq[3]}),
              (std::array<uint16_t, 4>{5, 1, 14, 9}));
    // Stored by the first trail frame: the init left 0, which differed from the order word 25 and
    // so triggered the four draws.
    EXPECT_EQ(middle.stagePosition, 25);
    EXPECT_TRUE(viewLit());
    EXPECT_EQ(windows::trailPhase, 6);

    windows::middleStep();  // same position: no new draws
    EXPECT_EQ(scripted.ranges.size(), 4u);
    EXPECT_EQ(middle.currentStage, windows::middleTrailStage);
}

}  // namespace
