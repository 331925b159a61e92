// SPDX-License-Identifier: MIT
// The frame cache and its codec: every coding decodes to the bytes coded, and a frame shown from
// the cache is the frame the machine scanned out, whatever the order it is asked for in.
#include "player/frame_cache.h"

#include <gtest/gtest.h>

#include <random>

#include "frontend/headless_hashes.h"
#include "host/counting_music.h"
#include "player/cache_run.h"
#include "support/test_machine.h"

namespace {

using player::Bytes;

// Decodes one plane and checks that the decoder used up the coding exactly. A delta needs the
// earlier plane already in the buffer, as decoding updates it in place; otherwise the buffer holds
// 0xAA filler, so that bytes left unwritten don't pass for decoded zeros.
Bytes decoded(const Bytes& coding, const Bytes& before, size_t size, bool delta) {
    Bytes plane = delta ? before : Bytes(size, 0xAA);
    const uint8_t* in = coding.data();
    EXPECT_TRUE(player::decodePlane(in, coding.data() + coding.size(), plane.data(), size, delta));
    EXPECT_EQ(in, coding.data() + coding.size());
    return plane;
}

TEST(FrameCodec, EveryPlaneDecodesToItsBytes) {
    std::mt19937 random(7);
    const size_t size = 65536;
    Bytes before(size);
    // Values run from 127 to 130, so the fade below gives 126 to 129 and never wraps.
    for (uint8_t& b : before) b = static_cast<uint8_t>(random() % 4 + 127);
    struct Case {
        const char* name;
        std::function<uint8_t(size_t, uint8_t)> byte;  // of the offset and the byte before
    };
    const Case cases[] = {
        {"unchanged", [](size_t, uint8_t b) { return b; }},
        {"faded by one", [](size_t, uint8_t b) { return static_cast<uint8_t>(b - 1); }},
        {"noise", [&](size_t, uint8_t) { return static_cast<uint8_t>(random()); }},
        {"a window changed",
         [&](size_t i, uint8_t b) {
             // Taken as rows of 320 bytes, columns 254 to 319 of the first 64 rows change: 66 new
             // bytes, then 254 unchanged ones before the next run.
             return i % 320 >= 254 && i / 320 < 64 ? static_cast<uint8_t>(random()) : b;
         }},
        {"runs across the limits",
         [](size_t i, uint8_t) { return static_cast<uint8_t>((i / 127) % 3 == 0 ? 0 : i / 300); }},
        {"single bytes between",
         [](size_t i, uint8_t b) { return i % 9 == 0 ? static_cast<uint8_t>(b + 3) : b; }},
    };
    for (const Case& c : cases) {
        Bytes now(size);
        // Filled once, before the loop over both codings: the random cases would otherwise give
        // each coding different bytes.
        for (size_t i = 0; i < size; ++i) now[i] = c.byte(i, before[i]);
        for (const bool delta : {false, true}) {
            Bytes coding;
            // A null earlier plane asks for a coding that stands alone.
            player::encodePlane(now.data(), delta ? before.data() : nullptr, size, coding);
            EXPECT_LE(coding.size(), player::maxCodedSize(size)) << c.name;
            EXPECT_EQ(decoded(coding, before, size, delta), now)
                << c.name << (delta ? " delta" : "");
        }
    }
    // An unchanged frame or a fade costs next to nothing.
    Bytes coding;
    player::encodePlane(before.data(), before.data(), size, coding);
    EXPECT_LE(coding.size(), 4u);
}

TEST(FrameCodec, ACodingThatDoesNotFitIsRefused) {
    const Bytes now(300, 5);
    Bytes coding;
    player::encodePlane(now.data(), nullptr, now.size(), coding);
    Bytes plane(300);
    // Tries each proper prefix, from no bytes at all to one byte short. The pointer is set anew
    // each time because decoding moves it.
    for (size_t cut = 0; cut < coding.size(); ++cut) {
        const uint8_t* in = coding.data();
        EXPECT_FALSE(
            player::decodePlane(in, coding.data() + cut, plane.data(), plane.size(), false));
    }
    const uint8_t* in = coding.data();
    // Here the coding is whole but stands for 300 bytes, so it is the output that runs out.
    Bytes small(100);
    EXPECT_FALSE(
        player::decodePlane(in, coding.data() + coding.size(), small.data(), small.size(), false));
}

// The frame number and position are held constant, so two lines differ only when the scanned
// frames do.
std::string hashOf(const platform::ScanFrame& frame) {
    return frontend::frameHashLine(0, {}, frame);
}

// Keeps the live frames' hashes beside the cache.
struct Recording : player::FrameSink {
    player::FrameCache cache;
    // Declared after the cache because it is built on it, and members are initialised in order.
    player::CacheFiller filler{cache};
    std::map<uint64_t, std::string> live;
    uint64_t stopAfter = 0;
    // Returning false ends the run, but only after the frame is hashed and cached: with a limit of
    // 700, frame 700 is the last one held.
    bool frame(const platform::Machine& machine, const player::FrameInfo& info) override {
        platform::ScanFrame scan;
        machine.scanOut(scan);
        live[info.frame] = hashOf(scan);
        return filler.frame(machine, info) && info.frame < stopAfter;
    }
};

// The config keeps only a pointer to the music, which must outlive the run. Equal arguments each
// time let a second run be compared with the first.
player::PlayerConfig partConfig(host::Music& music) {
    player::PlayerConfig config;
    config.machine = testing_support::testConfig();
    config.music = &music;
    return player::cacheRunConfig(config, 1, {});
}

// The part from 22:0 with the maze fading in, past the voxel window's first flight (23:5).
TEST(FrameCache, ACachedFrameIsTheFrameScannedOut) {
    host::CountingMusic music;
    Recording run;
    run.stopAfter = 700;
    EXPECT_EQ(player::runForCache(partConfig(music), run), player::CacheRunEnd::Stopped);
    player::FrameCache& cache = run.cache;
    ASSERT_EQ(cache.firstFrame(), player::FIRST_FRAME);
    ASSERT_EQ(cache.lastFrame(), run.stopAfter);
    platform::ScanFrame out;
    // Forward, backward, and jumping about, so that both ways of decoding are taken.
    std::vector<uint64_t> order;
    for (uint64_t f = 1; f <= 700; ++f) order.push_back(f);
    for (uint64_t f = 700; f >= 600; --f) order.push_back(f);
    // The jumps land far apart, except for 64 to 65, which is a single step forward.
    for (uint64_t f : {5u, 640u, 33u, 64u, 65u, 1u, 699u}) order.push_back(f);
    for (const uint64_t f : order) {
        ASSERT_TRUE(cache.decode(f, out));
        ASSERT_EQ(hashOf(out), run.live.at(f)) << "frame " << f;
    }
    EXPECT_FALSE(cache.decode(701, out));
    EXPECT_EQ(cache.frameAtTime(0), 1u);
    // A frame's time closes its span: one nanosecond before frame 300's time still belongs to
    // frame 300. Times outside the run clamp to the first or last frame.
    EXPECT_EQ(cache.frameAtTime(cache.info(300).emulatedNs - 1), 300u);
    EXPECT_EQ(cache.frameAtTime(UINT64_MAX), 700u);
    // 8 MiB over 700 frames allows just under 12,000 bytes a frame on average.
    EXPECT_LT(cache.bytes(), size_t{8} << 20);
    const player::Timeline& timeline = cache.timeline();
    EXPECT_FALSE(timeline.complete);
    ASSERT_EQ(timeline.orders.size(), 2u);
    EXPECT_EQ(timeline.orders[1].order, 23);
    ASSERT_EQ(timeline.marks.size(), 2u);
    EXPECT_EQ(timeline.marks[0].stage, player::Stage::MazeFadeIn);
    EXPECT_EQ(timeline.marks[1].stage, player::Stage::FirstFlight);
    EXPECT_GT(timeline.marks[1].frame, timeline.orders[1].firstFrame);

    // The run changes after frame 400: the frames after it go, and a run again fills them in.
    cache.keepUpTo(400);
    EXPECT_EQ(cache.lastFrame(), 400u);
    // The first flight's mark lies after frame 400 and goes with its frames; the maze's fade-in
    // stays.
    EXPECT_EQ(cache.timeline().marks.size(), 1u);
    Recording again;
    again.stopAfter = 500;
    // The second run starts over, so this filler is also handed frames the cache still holds.
    player::CacheFiller refill(cache);
    struct Both : player::FrameSink {
        Recording& r;
        player::CacheFiller& f;
        Both(Recording& recording, player::CacheFiller& filler) : r(recording), f(filler) {}
        bool frame(const platform::Machine& m, const player::FrameInfo& i) override {
            // This result is ignored so that the refill gets the frame even when the recording
            // wants to stop; the next line applies the same limit.
            r.frame(m, i);
            return f.frame(m, i) && i.frame < r.stopAfter;
        }
    } both(again, refill);
    player::runForCache(partConfig(music), both);
    EXPECT_EQ(cache.lastFrame(), 500u);
    // Starts at 380 to cross the join between the frames kept, up to 400, and those filled in from
    // 401.
    for (uint64_t f = 380; f <= 500; ++f) {
        ASSERT_TRUE(cache.decode(f, out));
        ASSERT_EQ(hashOf(out), again.live.at(f)) << "frame " << f;
    }
}

TEST(FrameCache, OverItsBudgetItKeepsWhatItHas) {
    host::CountingMusic music;
    player::FrameCache cache(size_t{2} << 20);
    player::CacheFiller filler(cache);
    // The filler is the only sink and has no frame limit here, so the stop comes from the filler
    // itself when the budget is reached.
    EXPECT_EQ(player::runForCache(partConfig(music), filler), player::CacheRunEnd::Stopped);
    EXPECT_GT(cache.frames(), 100u);
    EXPECT_LE(cache.bytes(), size_t{2} << 20);
    platform::ScanFrame out;
    // The last frame held must still decode: reaching the budget may not leave a partial frame at
    // the end.
    EXPECT_TRUE(cache.decode(cache.lastFrame(), out));
}

TEST(FrameCache, KeyLogsDifferFromTheirFirstDifferentPress) {
    using player::KeyPress;
    const std::vector<KeyPress> esc{{100, 0, {}, 0x01}, {101, 0, {}, 0x81}};
    const std::vector<KeyPress> later{{100, 0, {}, 0x01}, {140, 0, {}, 0x81}};
    EXPECT_EQ(player::firstDifference(esc, esc), std::nullopt);
    EXPECT_EQ(player::firstDifference({}, esc), 100u);
    // When one log is the start of the other, the difference is the first press only the longer
    // one has.
    EXPECT_EQ(player::firstDifference(esc, {esc[0]}), 101u);
    // The second presses are at 101 and 140; the earlier counts, since the runs part there.
    EXPECT_EQ(player::firstDifference(esc, later), 101u);
}

}  // namespace
