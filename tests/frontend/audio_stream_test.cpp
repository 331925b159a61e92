#include "frontend/audio_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Frame f sounds as the value f + 1 on both channels (0 stays silence).
struct CountingFrames : host::Music {
    int16_t next = 1;
    host::MusicPosition positionAt(uint64_t) const override { return {}; }
    double tickHz() const override { return 50; }
    void render(int16_t* out, size_t frames) override {
        for (size_t i = 0; i < frames; ++i, ++next) out[2 * i] = out[2 * i + 1] = next;
    }
};

std::vector<int16_t> play(frontend::AudioStream& stream, size_t frames, uint64_t expected) {
    std::vector<int16_t> out(2 * frames, -1);
    stream.play(out.data(), frames, expected);
    std::vector<int16_t> left;
    for (size_t i = 0; i < frames; ++i) left.push_back(out[2 * i]);
    return left;
}

std::vector<int16_t> frames(int16_t from, int16_t count) {  // the values of frames from..
    std::vector<int16_t> v;
    for (int16_t i = 0; i < count; ++i) v.push_back(static_cast<int16_t>(from + i + 1));
    return v;
}

TEST(AudioStream, TheDevicePlaysTheFramesDueAtItsBuffersAndFollowsWithinTheTolerance) {
    CountingFrames music;
    frontend::AudioStream stream(music, 1000, 8);
    stream.produceUntil(100);
    EXPECT_EQ(stream.produced(), 100u);
    EXPECT_EQ(play(stream, 10, 20), frames(20, 10));  // starts where it is due
    EXPECT_EQ(play(stream, 10, 35), frames(30, 10));  // 5 behind: carries on without a jump
    EXPECT_EQ(play(stream, 10, 60), frames(60, 10));  // 20 behind: jumps
    EXPECT_EQ(play(stream, 10, 60), frames(60, 10));  // 10 ahead: jumps back
    EXPECT_EQ(stream.stats().resyncs, 2u);
    EXPECT_EQ(stream.stats().maxDrift, 20u);
    EXPECT_EQ(stream.stats().silentFrames, 0u);
}

TEST(AudioStream, FramesNotRenderedYetOrLongGoneAreSilence) {
    CountingFrames music;
    frontend::AudioStream stream(music, 50, 8);
    stream.produceUntil(100);  // frames 50..99 remain
    std::vector<int16_t> expected(5, 0);
    const std::vector<int16_t> rest = frames(50, 5);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(play(stream, 10, 45), expected);
    std::vector<int16_t> tail = frames(95, 5);
    tail.insert(tail.end(), 5, 0);
    EXPECT_EQ(play(stream, 10, 95), tail);  // only rendered frames are played
    EXPECT_EQ(stream.stats().silentFrames, 10u);
    stream.produceUntil(130);
    EXPECT_EQ(play(stream, 10, 110), frames(105, 10)) << "continues from where it was";
}

}  // namespace
