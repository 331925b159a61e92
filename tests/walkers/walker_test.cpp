// SPDX-License-Identifier: MIT
// Walker moves on small fixtures carved out of a walled framebuffer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "gfx/video.h"
#include "platform/machine.h"
#include "shell/random.h"
#include "support/test_machine.h"
#include "walkers/breed.h"
#include "walkers/recording_random.h"
#include "walkers/walkers.h"

namespace {

using testing_support::RecordingRandom;
using testing_support::ScopedRandomSource;
using walkers::FREE_PIXEL;
using walkers::UNSET_GENE;

// Any value other than FREE_PIXEL blocks in these tests; this one also differs from the walkers'
// trail colours 1 to 4, so wall and trail can be told apart.
constexpr uint8_t WALL = 193;  // a frame grey
// 320 x 200 visible pixels. The 16-bit window holds 65536 bytes, so a fill of this size leaves the
// last 1536 untouched.
constexpr uint32_t SCREEN_BYTES = 64000;

uint16_t cell(int x, int y) {
    return static_cast<uint16_t>(y * 320 + x);
}

// Starts each test with a screen that is all wall, so a walker can step only onto cells the test
// opens. The module resets come before the fill, and step counts and leader start from the reset
// state, not from an earlier test.
class WalkerTest : public ::testing::Test {
  protected:
    platform::Machine machine{testing_support::testConfig()};
    uint8_t* screen = nullptr;

    void SetUp() override {
        gfx::resetModuleState();
        shell::resetRandomState();
        walkers::resetModuleState();
        screen = gfx::framebuffer();
        std::memset(screen, WALL, SCREEN_BYTES);
    }

    // Both corners are included, so equal corners open a single cell.
    void openRect(int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) screen[cell(x, y)] = FREE_PIXEL;
    }

    // A fresh walker i standing at (x, y) on a cell in its trail colour.
    void place(uint8_t i, int x, int y) {
        // The position is set after initWalker so that nothing the initialisation does can replace
        // it.
        walkers::initWalker(walkers::walkers[i]);
        walkers::walkers[i].position = cell(x, y);
        screen[cell(x, y)] = i;
    }
};

// Opens one neighbour at a time. Bit d of the mask stands for direction d and is set when that
// neighbour is blocked: with only south (d = 2) open the mask is 0xFF without bit 2, which is
// 0xFB.
TEST_F(WalkerTest, DirectionsRunClockwiseFromEast) {
    const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    const int dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    for (uint8_t d = 0; d < 8; ++d) {
        SCOPED_TRACE(int{d});
        // Wall goes back over the previous direction's opening; otherwise a second bit of the mask
        // would be clear.
        std::memset(screen, WALL, SCREEN_BYTES);
        place(1, 100, 100);
        screen[cell(100 + dx[d], 100 + dy[d])] = FREE_PIXEL;
        EXPECT_EQ(walkers::blockedMask(1), static_cast<uint8_t>(0xFF & ~(1 << d)));
        // The sum is cut to 16 bits, so a step west matches whether its delta is held as -1 or as
        // 65535.
        EXPECT_EQ(static_cast<uint16_t>(cell(100, 100) + walkers::directionDelta[d]),
                  cell(100 + dx[d], 100 + dy[d]));
    }
}

// Every cell of the window, the wrapping edges included, on a floor where about half the cells
// are open: the mask's fast form against one read per neighbour with the offset wrapped.
TEST_F(WalkerTest, MaskOfEveryCellMatchesTheWrappedReads) {
    // The fixed seed gives the same floor on every run, so a failing cell number can be
    // reproduced.
    std::mt19937 random(14);
    uint8_t* window = gfx::framebuffer();
    for (uint32_t offset = 0; offset < 65536; ++offset)
        window[offset] = random() % 2 == 0 ? FREE_PIXEL : WALL;
    for (uint32_t position = 0; position < 65536; ++position) {
        uint8_t expected = 0;
        for (uint8_t d = 0; d < 8; ++d) {
            // The cast wraps at the window's edges: west of position 0 is offset 65535.
            const auto n = static_cast<uint16_t>(position + walkers::directionDelta[d]);
            if (window[n] != FREE_PIXEL) expected = static_cast<uint8_t>(expected | 1 << d);
        }
        walkers::walkers[1].position = static_cast<uint16_t>(position);
        ASSERT_EQ(walkers::blockedMask(1), expected) << "cell " << position;
    }
}

// With all eight neighbours open the mask is 0, so gene 0 decides. It is still unset, so the first
// turn goes into drawing and storing a direction and the walker stays put; the second turn finds
// the gene and moves.
TEST_F(WalkerTest, FirstTurnSpendsOnPatternZeroThenMoves) {
    openRect(90, 90, 110, 110);
    place(1, 100, 100);
    RecordingRandom random;
    uint8_t cellDuringDraw = 0;
    // The rule looks at the screen from inside the draw, the one moment when the head colour can
    // be seen, because the cell is back in its trail colour when moveWalker returns.
    random.rule = [&](uint32_t) {
        cellDuringDraw = screen[cell(100, 100)];
        return 2u;  // south
    };
    ScopedRandomSource scoped(&random);

    walkers::moveWalker(1, 1);
    EXPECT_EQ(random.ranges, std::vector<uint32_t>{8});
    EXPECT_EQ(cellDuringDraw, 1 + 8) << "the head colour shows while the turn runs";
    EXPECT_EQ(walkers::walkers[1].genes[0], 2);
    EXPECT_EQ(walkers::walkers[1].position, cell(100, 100));
    EXPECT_EQ(walkers::stepCount[1], 0);
    EXPECT_EQ(screen[cell(100, 100)], 1);
    EXPECT_EQ(walkers::generationLeader, 0);

    walkers::moveWalker(1, 1);
    EXPECT_EQ(random.ranges.size(), 1u) << "a set gene needs no draw";
    EXPECT_EQ(walkers::walkers[1].position, cell(100, 101));
    EXPECT_EQ(screen[cell(100, 100)], 1);
    EXPECT_EQ(screen[cell(100, 101)], 1);
    EXPECT_EQ(walkers::stepCount[1], 1);
    EXPECT_EQ(walkers::generationBest, 1);
    EXPECT_EQ(walkers::generationLeader, 1);
}

// West, north and south-west are drawn first and rejected as blocked; the fourth draw, east, is
// kept. All four draws belong to one turn, and the result lands in gene 0xFE, the pattern with
// only bit 0 clear.
TEST_F(WalkerTest, ChoosingKeepsDrawingUntilTheDirectionIsOpen) {
    openRect(101, 100, 101, 100);  // only east is open
    place(1, 100, 100);
    RecordingRandom random;
    random.script = {4, 6, 3, 0};
    ScopedRandomSource scoped(&random);

    walkers::moveWalker(1, 1);
    const uint8_t m = 0xFE;
    EXPECT_EQ(random.ranges, (std::vector<uint32_t>{8, 8, 8, 8}));
    EXPECT_EQ(walkers::walkers[1].genes[m], 0);
    EXPECT_EQ(walkers::stepCount[1], 0);

    walkers::moveWalker(1, 1);
    EXPECT_EQ(walkers::walkers[1].position, cell(101, 100));
    EXPECT_EQ(walkers::stepCount[1], 1);
}

// The mask is 0xFF here. Death has to be decided before a direction is drawn, since redrawing
// until an open one turns up would never end.
TEST_F(WalkerTest, BoxedInWalkerDiesOnItsTrailColour) {
    place(3, 100, 100);
    RecordingRandom random;
    ScopedRandomSource scoped(&random);

    walkers::moveWalker(3, 3);
    EXPECT_FALSE(walkers::walkers[3].alive);
    EXPECT_EQ(screen[cell(100, 100)], 3);
    EXPECT_EQ(walkers::stepCount[3], 0);
    EXPECT_TRUE(random.ranges.empty());
}

TEST_F(WalkerTest, LeaderIsTheFirstToReachTheBestCount) {
    openRect(10, 10, 30, 10);
    openRect(10, 20, 30, 20);
    place(1, 10, 10);
    place(2, 10, 20);
    // Corridors of one row, heading east: the pattern ahead is fixed after the first step.
    for (uint8_t i = 1; i <= 2; ++i) std::memset(walkers::walkers[i].genes, 0, 256);

    // Both walkers reach one step, but the tie leaves walker 1 leading. Only when walker 2 exceeds
    // the best count with its second step does the lead change.
    walkers::moveWalker(1, 1);
    walkers::moveWalker(2, 2);
    EXPECT_EQ(walkers::stepCount[1], 1);
    EXPECT_EQ(walkers::stepCount[2], 1);
    EXPECT_EQ(walkers::generationLeader, 1);

    walkers::moveWalker(2, 2);
    EXPECT_EQ(walkers::generationBest, 2);
    EXPECT_EQ(walkers::generationLeader, 2);
}

TEST_F(WalkerTest, TwoWalkersCompetingForTheLastCell) {
    openRect(11, 10, 11, 10);
    place(1, 10, 10);
    place(2, 12, 10);
    walkers::walkers[1].genes[0xFE] = 0;  // only east open: go east
    walkers::walkers[2].genes[0xEF] = 4;  // only west open: go west
    RecordingRandom random;
    ScopedRandomSource scoped(&random);

    // Walker 1 paints the shared cell first, so walker 2's mask becomes 0xFF and its gene for 0xEF
    // is never used.
    walkers::moveWalker(1, 1);
    walkers::moveWalker(2, 2);
    EXPECT_EQ(walkers::walkers[1].position, cell(11, 10));
    EXPECT_TRUE(walkers::walkers[1].alive);
    EXPECT_FALSE(walkers::walkers[2].alive) << "the later walker is boxed in in the same pass";
    EXPECT_EQ(screen[cell(10, 10)], 1);
    EXPECT_EQ(screen[cell(11, 10)], 1);
    EXPECT_EQ(screen[cell(12, 10)], 2);

    // Walker 1 now stands between its own trail and walker 2's, and both block like wall.
    walkers::moveWalker(1, 1);
    EXPECT_FALSE(walkers::walkers[1].alive);
    EXPECT_TRUE(random.ranges.empty());
}

// Whole generations in an open room, bred in between: a set gene never names a blocked
// neighbour of its pattern, so every move it makes enters open floor.
TEST_F(WalkerTest, SetGenesNeverPointAtBlockedCells) {
    RecordingRandom random;
    std::mt19937 generator(7);
    // breed draws with a range of generationBest, which can be 0, and a modulo by zero must not
    // happen.
    random.rule = [&](uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t>(generator() % n); };
    ScopedRandomSource scoped(&random);

    auto holdsInvariant = [](const walkers::Walker& w) {
        for (int m = 0; m < 256; ++m) {
            // Genes of 8 and above name no direction and are skipped. For the rest, bit g of
            // pattern m must be clear: gene 0 is allowed under 0xFE, gene 1 is not.
            const uint8_t g = w.genes[m];
            if (g < 8 && (m >> g & 1) != 0) return false;
        }
        return true;
    };

    for (uint8_t i = 1; i <= 4; ++i) walkers::initWalker(walkers::walkers[i]);
    walkers::initWalker(walkers::bestWalker);
    int moves = 0;
    for (int generation = 0; generation < 6; ++generation) {
        std::memset(screen, WALL, SCREEN_BYTES);
        openRect(20, 20, 59, 49);
        for (uint8_t i = 1; i <= 4; ++i) {
            walkers::walkers[i].position = cell(25 + 8 * i, 25 + 4 * i);
            screen[walkers::walkers[i].position] = i;
            // Counts and best are cleared by hand before each generation, while the walkers are
            // alive again because breed revives them.
            walkers::stepCount[i] = 0;
        }
        walkers::generationBest = 0;
        bool anyAlive = true;
        // The loop ends because a turn fills another cell of the finite room, sets an unset gene,
        // or kills the walker.
        while (anyAlive) {
            anyAlive = false;
            for (uint8_t i = 1; i <= 4; ++i) {
                walkers::Walker& w = walkers::walkers[i];
                if (!w.alive) continue;
                anyAlive = true;
                // Mask, count and position are read before the move, which changes all three. A
                // changed count tells a real step from a turn spent on choosing a gene.
                const uint8_t m = walkers::blockedMask(i);
                const uint16_t before = walkers::stepCount[i];
                const uint16_t from = w.position;
                walkers::moveWalker(i, i);
                if (walkers::stepCount[i] != before) {
                    ++moves;
                    ASSERT_EQ(m >> w.genes[m] & 1, 0);
                    ASSERT_NE(w.position, from);
                }
                ASSERT_TRUE(holdsInvariant(w));
            }
        }
        // Breeding mixes genomes, so a gene stored under the wrong pattern would show up here,
        // before the next generation walks with it.
        walkers::breed();
        for (uint8_t i = 1; i <= 4; ++i) ASSERT_TRUE(holdsInvariant(walkers::walkers[i]));
        ASSERT_TRUE(holdsInvariant(walkers::bestWalker));
    }
    // Guards against an empty pass: with 24 walker runs this asks for more than 41 steps a run on
    // average.
    EXPECT_GT(moves, 1000);
    EXPECT_GT(walkers::bestEver, 0);
}

}  // namespace
