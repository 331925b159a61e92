// SPDX-License-Identifier: MIT
// The cache of the whole golden run: every frame it holds is the reviewed frame, by hash, and
// the timeline it follows is the run's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "frontend/headless_hashes.h"
#include "host/counting_music.h"
#include "host/soundtrack.h"
#include "player/cache_run.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

const fs::path GOLDEN = fs::path(__FILE__).parent_path().parent_path().parent_path() / "app" /
                        "golden" / "seed1.hashes";

TEST(FrameCacheRun, TheWholeRunsCacheHoldsTheGoldenFrames) {
    const auto music = host::soundtrackMusic(host::DEFAULT_START_ORDER);
    player::PlayerConfig shown;
    shown.machine = testing_support::testConfig();
    shown.music = music.get();
    player::FrameCache cache;
    player::CacheFiller filler(cache);
    ASSERT_EQ(player::runForCache(player::cacheRunConfig(shown, 1, {}), filler),
              player::CacheRunEnd::PartEnded);
    cache.finish();

    std::ifstream golden(GOLDEN);
    std::vector<std::string> lines;
    for (std::string line; std::getline(golden, line);) lines.push_back(line);
    ASSERT_EQ(cache.frames(), lines.size());
    platform::ScanFrame frame;
    for (uint64_t f = cache.firstFrame(); f <= cache.lastFrame(); ++f) {
        ASSERT_TRUE(cache.decode(f, frame));
        // The golden file numbers frames from 0; refreshes count from 1.
        ASSERT_EQ(frontend::frameHashLine(f - 1, cache.info(f).position, frame), lines[f - 1]);
    }
    EXPECT_LE(cache.bytes(), player::FRAME_CACHE_BUDGET);

    const player::Timeline& timeline = cache.timeline();
    EXPECT_TRUE(timeline.complete);
    EXPECT_EQ(timeline.lastFrame, cache.lastFrame());
    ASSERT_EQ(timeline.orders.size(), 10u);  // 22 to 31
    EXPECT_EQ(timeline.orders.back().order, 31);
    ASSERT_EQ(timeline.marks.size(), 3u);
    EXPECT_EQ(timeline.marks[2].stage, player::Stage::LoopEnd);
    EXPECT_FALSE(timeline.marks[2].byEsc);
    EXPECT_EQ(player::stageLabel(timeline.marks[2]), "loop end");
    EXPECT_EQ(player::clockText(timeline.lengthNs), "1:16");
    // The music's estimate agrees with the run where both know the orders, within a tick of the
    // host (when it publishes the position) and a refresh (when the picture shows it).
    const player::Timeline estimate = player::estimatedTimeline(*music, 31);
    ASSERT_EQ(estimate.orders.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_NEAR(static_cast<double>(estimate.orders[i].startNs),
                    static_cast<double>(timeline.orders[i].startNs), 40e6)
            << "order " << timeline.orders[i].order;
    }
    EXPECT_NEAR(static_cast<double>(estimate.lengthNs), static_cast<double>(timeline.lengthNs),
                200e6);
}

}  // namespace
