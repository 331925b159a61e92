// SPDX-License-Identifier: MIT
// Breeding with a recording source: which genes move where, and the exact order of the draws.
#include "walkers/breed.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/machine.h"
#include "shell/random.h"
#include "support/test_machine.h"
#include "walkers/recording_random.h"
#include "walkers/walkers.h"

namespace {

using testing_support::RecordingRandom;
using testing_support::ScopedRandomSource;
using walkers::UNSET_GENE;

constexpr uint8_t OLD_BEST_GENE = 7;

class BreedTest : public ::testing::Test {
  protected:
    platform::Machine machine{testing_support::testConfig()};
    RecordingRandom random;

    void SetUp() override {
        shell::resetRandomState();
        walkers::resetModuleState();
        // Walker i carries gene i - 1 everywhere, the old best genome 7, so every source shows.
        for (uint8_t i = 1; i <= 4; ++i) {
            std::memset(walkers::walkers[i].genes, i - 1, 256);
            walkers::walkers[i].alive = false;
        }
        std::memset(walkers::bestWalker.genes, OLD_BEST_GENE, 256);
        shell::setRandomSource(&random);
    }
    void TearDown() override { shell::setRandomSource(nullptr); }

    // The draws of one walker that is never considered: 256 draws of r, then a, b and k.
    static std::vector<uint32_t> unconsideredDraws(uint32_t best, uint32_t a, uint32_t b) {
        std::vector<uint32_t> ranges(256, best);
        ranges.insert(ranges.end(), {256, a, b});
        return ranges;
    }
};

TEST_F(BreedTest, NoMoveCopiesNothingButStillUnsetsAndRevives) {
    walkers::generationBest = 0;
    walkers::generationLeader = 0;  // the very first generation: no leader at all
    std::vector<uint32_t> expected;
    for (uint8_t i = 1; i <= 4; ++i) {
        random.script.insert(random.script.end(), 256, 0);
        random.script.insert(random.script.end(), {10, 5, static_cast<uint32_t>(i)});
        const auto draws = unconsideredDraws(0, 10, 5);
        expected.insert(expected.end(), draws.begin(), draws.end());
    }

    walkers::breed();

    EXPECT_EQ(random.ranges, expected);
    EXPECT_EQ(walkers::bestEver, 0);
    for (int g = 0; g < 256; ++g) ASSERT_EQ(walkers::bestWalker.genes[g], OLD_BEST_GENE);
    for (uint8_t i = 1; i <= 4; ++i) {
        SCOPED_TRACE(int{i});
        EXPECT_TRUE(walkers::walkers[i].alive);
        for (int g = 0; g < 256; ++g) {
            ASSERT_EQ(walkers::walkers[i].genes[g], g == i ? UNSET_GENE : i - 1) << g;
        }
    }
}

TEST_F(BreedTest, BestOfOneConsidersNoGeneAndRecordsTheNewBest) {
    walkers::generationBest = 1;
    walkers::generationLeader = 2;
    walkers::stepCount[2] = 1;
    walkers::walkers[2].position = 1234;
    // Walker 2 loses gene 0 first; bestWalker must keep its own copy of it.
    random.rule = [](uint32_t n) { return n == 256 ? 1u : 0u; };

    walkers::breed();

    std::vector<uint32_t> expected;
    for (int i = 1; i <= 4; ++i) {
        const auto draws = unconsideredDraws(1, 1, 0);
        expected.insert(expected.end(), draws.begin(), draws.end());
    }
    EXPECT_EQ(random.ranges, expected);
    EXPECT_EQ(walkers::bestEver, 1);
    EXPECT_EQ(walkers::bestWalker.position, 1234);
    for (int g = 0; g < 256; ++g) ASSERT_EQ(walkers::bestWalker.genes[g], 1);
    for (uint8_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(walkers::walkers[i].genes[0], UNSET_GENE);
        for (int g = 1; g < 256; ++g) ASSERT_EQ(walkers::walkers[i].genes[g], i - 1);
    }
}

// A new best of 10 set by walker 1; walker 2 (3 moves) is considered wherever r > 3, walker 3
// (0 moves) wherever r > 0, walker 4 (9 moves, B - 1) never.
TEST_F(BreedTest, NewBestRecombinesFromTheBestAndTheLeaderCopy) {
    walkers::generationBest = 10;
    walkers::generationLeader = 1;
    walkers::bestEver = 5;
    const uint16_t counts[5] = {0, 10, 3, 0, 9};
    for (int i = 1; i <= 4; ++i) walkers::stepCount[i] = counts[i];

    // r answers 9 everywhere except 0 on walker 3's odd genes; t cycles 0, 1, 2 by gene.
    // The leader loses gene 1 before walker 2 takes gene 1 from the leader's copy.
    std::vector<uint32_t> expected;
    for (int i = 1; i <= 4; ++i) {
        for (uint32_t g = 0; g < 256; ++g) {
            const uint32_t r = (i == 3 && g % 2 == 1) ? 0 : 9;
            random.script.push_back(r);
            expected.push_back(10);
            if (r > counts[i]) {
                random.script.push_back(g % 3);
                expected.push_back(3);
            }
        }
        random.script.insert(random.script.end(), {200, 100, i == 1 ? 1u : 50u});
        expected.insert(expected.end(), {256, 200, 100});
    }

    walkers::breed();

    EXPECT_EQ(random.ranges, expected);
    EXPECT_EQ(walkers::bestEver, 10);
    for (int g = 0; g < 256; ++g) {
        SCOPED_TRACE(g);
        ASSERT_EQ(walkers::walkers[1].genes[g], g == 1 ? UNSET_GENE : 0);
        ASSERT_EQ(walkers::bestWalker.genes[g], 0) << "the leader's genome as it ended";
        const uint8_t replaced = g % 3 == 2 ? 1 : 0;  // t = 0 best, 1 leader (both 0), 2 kept
        ASSERT_EQ(walkers::walkers[2].genes[g], g == 50 ? UNSET_GENE : replaced);
        const uint8_t third = g % 2 == 1 ? 2 : (g % 3 == 2 ? 2 : 0);
        ASSERT_EQ(walkers::walkers[3].genes[g], g == 50 ? UNSET_GENE : third);
        ASSERT_EQ(walkers::walkers[4].genes[g], g == 50 ? UNSET_GENE : 3);
    }
    for (uint8_t i = 1; i <= 4; ++i) EXPECT_TRUE(walkers::walkers[i].alive);
}

// An equal best keeps the older record, so best-ever and leader genes differ.
TEST_F(BreedTest, EqualBestKeepsTheOlderRecord) {
    walkers::generationBest = 5;
    walkers::generationLeader = 4;
    walkers::bestEver = 5;
    walkers::stepCount[4] = 5;
    // Walker 1 (0 moves) is considered everywhere; t alternates 0 and 1.
    uint32_t draw = 0;
    random.rule = [&](uint32_t n) {
        if (n == 5) return 4u;
        if (n == 3) return draw++ % 2;
        return 0u;
    };

    walkers::breed();

    EXPECT_EQ(walkers::bestEver, 5);
    for (int g = 0; g < 256; ++g) ASSERT_EQ(walkers::bestWalker.genes[g], OLD_BEST_GENE);
    EXPECT_EQ(walkers::walkers[1].genes[0], UNSET_GENE);
    for (int g = 1; g < 256; ++g) {
        ASSERT_EQ(walkers::walkers[1].genes[g], g % 2 == 0 ? OLD_BEST_GENE : 3) << g;
    }
    for (int g = 1; g < 256; ++g) ASSERT_EQ(walkers::walkers[4].genes[g], 3) << g;
}

}  // namespace
