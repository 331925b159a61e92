// SPDX-License-Identifier: MIT
// The window's frame cache on its thread: it fills with the run shown, and when the player's
// presses change it gives no frame of the old run after the first changed press, and fills again
// with the new run's.
#include "frontend/cache_thread.h"

#include <gtest/gtest.h>

#include <thread>

#include "frontend/headless_hashes.h"
#include "host/counting_music.h"
#include "support/test_machine.h"

namespace {

constexpr uint32_t SEED = 1;
constexpr uint8_t ESC_MAKE = 0x01;
constexpr uint8_t ESC_BREAK = 0x81;
constexpr uint64_t ESC_AT = 600;  // a refresh in order 22, after the part listens

// Until the cache holds the whole run with the player's presses as they are.
void waitComplete(frontend::CacheThread& cache) {
    for (int i = 0; i < 30000 && !cache.lastFrame(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(cache.lastFrame().has_value());
}

// The cache's frame, asked until the cache lets it be read.
frontend::CacheThread::Read read(frontend::CacheThread& cache, uint64_t frame, std::string& hash) {
    platform::ScanFrame scan;
    player::FrameInfo info;
    frontend::CacheThread::Read got;
    while ((got = cache.frame(frame, scan, info)) == frontend::CacheThread::Read::Busy) {
        std::this_thread::yield();
    }
    hash = frontend::frameHashLine(frame, info.position, scan);
    return got;
}

TEST(CacheThread, NewPressesDropTheOldRunAndFillTheNewOne) {
    host::CountingMusic music;
    player::PlayerConfig shown;
    shown.machine = testing_support::testConfig();
    shown.machine.timeOfDay = SEED;
    shown.music = &music;
    frontend::CacheThread cache(shown);
    cache.start(SEED);
    waitComplete(cache);
    const uint64_t lastWithoutEsc = *cache.lastFrame();
    std::string before;
    ASSERT_EQ(read(cache, ESC_AT + 100, before), frontend::CacheThread::Read::Found);
    std::string kept;
    ASSERT_EQ(read(cache, ESC_AT, kept), frontend::CacheThread::Read::Found);

    const std::vector<player::KeyPress> esc{{ESC_AT, 0, {22, 30}, ESC_MAKE},
                                            {ESC_AT + 1, 0, {22, 30}, ESC_BREAK}};
    cache.keysChanged(esc);
    std::string hash;
    // At once: the frames up to the press are the same run's, those after it are not given.
    EXPECT_EQ(read(cache, ESC_AT + 100, hash), frontend::CacheThread::Read::Missing);
    EXPECT_FALSE(cache.lastFrame().has_value());
    waitComplete(cache);
    EXPECT_EQ(read(cache, ESC_AT, hash), frontend::CacheThread::Read::Found);
    EXPECT_EQ(hash, kept);
    ASSERT_EQ(read(cache, ESC_AT + 100, hash), frontend::CacheThread::Read::Found);
    EXPECT_NE(hash, before);  // the finale's screen after Esc
    // The part ends with the finale of order 22 now, long before the run without Esc.
    ASSERT_TRUE(cache.lastFrame().has_value());
    EXPECT_LT(*cache.lastFrame(), lastWithoutEsc / 4);
    const player::Timeline timeline = cache.timeline();
    ASSERT_FALSE(timeline.marks.empty());
    EXPECT_EQ(timeline.marks.back().stage, player::Stage::LoopEnd);
    EXPECT_TRUE(timeline.marks.back().byEsc);

    // The new run's frame is the one a player shows with Esc pressed there.
    struct Last : player::FrameSink {
        uint64_t at = 0;
        std::string hash;
        bool frame(const platform::Machine& machine, const player::FrameInfo& info) override {
            if (info.frame == at) {
                platform::ScanFrame scan;
                machine.scanOut(scan);
                hash = frontend::frameHashLine(info.frame, info.position, scan);
            }
            return info.frame < at;
        }
    } plain;
    plain.at = ESC_AT + 100;
    player::runForCache(player::cacheRunConfig(shown, SEED, esc), plain);
    EXPECT_EQ(read(cache, ESC_AT + 100, hash), frontend::CacheThread::Read::Found);
    EXPECT_EQ(hash, plain.hash);
}

}  // namespace
