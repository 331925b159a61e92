#include "frontend/wav_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "frontend/headless_sound.h"

namespace {

// Music whose frame f is (f, -f) truncated to 16 bits: any lost, doubled or reordered frame shows.
struct RampMusic : host::Music {
    uint64_t next = 0;
    host::MusicPosition positionAt(uint64_t) const override { return {}; }
    double tickHz() const override { return 50; }
    void render(int16_t* out, size_t frames) override {
        for (size_t i = 0; i < frames; ++i, ++next) {
            out[2 * i] = static_cast<int16_t>(next);
            out[2 * i + 1] = static_cast<int16_t>(-static_cast<int64_t>(next));
        }
    }
    void renderFrom(uint64_t frame) override { next = frame; }
};

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

TEST(WavWriter, FramesAreTheEmulatedTimeRoundedToTheNearestFrame) {
    struct Case {
        uint64_t ns;
        uint32_t rate;
        uint64_t frames;
    };
    const Case cases[] = {
        {0, 48000, 0},
        {1'000'000'000, 48000, 48000},
        {20'833, 48000, 1},  // 0.99984 frames
        {10'416, 48000, 0},  // 0.49997 frames
        {10'417, 48000, 1},  // 0.500016 frames
        {7'680'000'000, 48000, 368640},
        {86'400'000'000'000, 48000, 4'147'200'000},  // a day, without overflow
        {1'000'000'000, 44100, 44100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frontend::framesForDuration(c.ns, c.rate), c.frames) << c.ns << " at " << c.rate;
    }
}

// The run's sound as a WAV: the header, then the music's frames in order, as long as the time.
TEST(RunSound, WritesAPcmHeaderAndTheMusicFramesInOrder) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("mazepart_run_sound_" + std::to_string(::getpid()) + ".wav");
    RampMusic music;
    const uint64_t frames = 100'003;    // more than a second's pieces, not a multiple of them
    const uint64_t ns = 2'083'395'833;  // 100,003 frames at 48 kHz
    ASSERT_EQ(frontend::framesForDuration(ns, 48000), frames);
    {
        frontend::RunSound sound(music);
        std::string error;
        ASSERT_TRUE(sound.addWav(file, error)) << error;
        sound.end(ns, ns);
        sound.join();
        EXPECT_EQ(sound.written(), std::vector<std::filesystem::path>{file});
        EXPECT_TRUE(sound.problems().empty());
    }
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(b.size(), 44 + 4 * frames);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le(b, 4, 4), 36 + 4 * frames);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le(b, 20, 2), 1u);      // PCM
    EXPECT_EQ(le(b, 22, 2), 2u);      // stereo
    EXPECT_EQ(le(b, 24, 4), 48000u);  // the music's rate
    EXPECT_EQ(le(b, 28, 4), 48000u * 4);
    EXPECT_EQ(le(b, 32, 2), 4u);
    EXPECT_EQ(le(b, 34, 2), 16u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le(b, 40, 4), 4 * frames);
    for (const uint64_t f : {uint64_t{0}, uint64_t{1}, uint64_t{48000}, frames - 1}) {
        EXPECT_EQ(static_cast<int16_t>(le(b, 44 + 4 * f, 2)), static_cast<int16_t>(f));
        EXPECT_EQ(static_cast<int16_t>(le(b, 46 + 4 * f, 2)), static_cast<int16_t>(-int64_t(f)));
    }
    EXPECT_EQ(music.next, frames);
    std::filesystem::remove(file);
}

// Music that notes how it is read: a tracker's output depends a little on that.
struct ReadCountingMusic : RampMusic {
    std::vector<size_t> reads;
    void render(int16_t* out, size_t frames) override {
        reads.push_back(frames);
        RampMusic::render(out, frames);
    }
};

// The music is read in the same pieces however the run goes on, so that its sound is the same
// bit for bit from run to run: a second at a time in pieces of 4096 frames, as a whole-file
// render reads it.
TEST(RunSound, ReadsTheMusicInTheSamePiecesWhateverThePace) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    std::vector<std::vector<size_t>> reads;
    for (const uint64_t step : {uint64_t{14'268'000}, uint64_t{500'000'000}, uint64_t{0}}) {
        ReadCountingMusic music;
        const std::filesystem::path file =
            dir / ("mazepart_pieces_" + std::to_string(::getpid()) + ".wav");
        {
            frontend::RunSound sound(music);
            std::string error;
            ASSERT_TRUE(sound.addWav(file, error)) << error;
            const uint64_t end = 3'100'000'000;
            for (uint64_t ns = step; step > 0 && ns < end; ns += step) sound.advance(ns, ns);
            sound.end(end, end);
            sound.join();
        }
        std::filesystem::remove(file);
        reads.push_back(music.reads);
    }
    EXPECT_EQ(reads[0], reads[2]);
    EXPECT_EQ(reads[1], reads[2]);
    ASSERT_GE(reads[2].size(), 13u);
    EXPECT_EQ(reads[2][0], 4096u);
    EXPECT_EQ(reads[2][11], 48000u - 11 * 4096u);  // a second's last piece
    EXPECT_EQ(reads[2][12], 4096u);
}

TEST(RunSound, AnUnwritablePlaceIsAOneLineError) {
    RampMusic music;
    frontend::RunSound sound(music);
    std::string error;
    const std::filesystem::path file = "/nonexistent-dir/run.wav";
    EXPECT_FALSE(sound.addWav(file, error));
    EXPECT_EQ(error, "cannot write " + file.string() + ": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
