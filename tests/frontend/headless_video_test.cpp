/*
 * Checks how frames of palette indices, built by hand, become timed video. A picture is fitted to
 * a 320x200 canvas of 5:6 samples, as RGB triples or as three YCbCr planes, and a recorder puts
 * pictures that arrive at uneven times onto a clock of fixed rate. The recorder tests call it in
 * one order: open, show with rising times, endPictures, then finish, after which the file itself
 * is examined. The remaining tests cover file-name rules, hash lines and the progress line, which
 * work on plain values and need no recorder.
 */
#include "frontend/headless_video.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <tuple>

#include "frontend/headless_hashes.h"
#include "frontend/headless_output.h"
#include "frontend/headless_progress.h"
#include "frontend/png_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr double RATE = 125875.0 / 1796.0;  // 70.086 Hz
constexpr uint64_t SECOND = 1'000'000'000;
constexpr size_t CANVAS_BYTES = 320 * 200 * 3;

// Sets just one DAC entry, in 6-bit values from 0 to 63; the tests rely on the other entries being
// black, so index 0 serves as the dark pixel when index is not 0.
platform::ScanFrame uniformFrame(uint16_t width, uint16_t height, double aspect, uint8_t index,
                                 std::array<uint8_t, 3> colour) {
    platform::ScanFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixelAspect = aspect;
    frame.pixels.assign(size_t{width} * height, index);
    std::copy(colour.begin(), colour.end(), frame.dac.begin() + index * 3);
    return frame;
}

// ctest runs tests as processes side by side: a file name of each process's own.
fs::path scratchFile(const std::string& name) {
    return fs::path(testing::TempDir()) / ("mazepart_" + std::to_string(::getpid()) + "_" + name);
}

// Rows are 320 samples wide whatever the source frame's size. There is no bounds check, and the
// pointer holds only while rgb is not resized.
const uint8_t* sample(const std::vector<uint8_t>& rgb, int x, int y) {
    return &rgb[(size_t(y) * 320 + x) * 3];
}

TEST(VideoClock, FrameCountIsEmulatedTimeTimesTheRate) {
    EXPECT_EQ(frontend::videoFramesBefore(0), 0u);
    // Frame k stands for the middle of its slot: (k + 1/2) / rate.
    const uint64_t halfSlot = static_cast<uint64_t>(SECOND / RATE / 2);
    // Half a slot is about 7,134,061.57 ns and the cast drops the fraction, so halfSlot falls just
    // before the middle of frame 0 and halfSlot + 1 just after it.
    EXPECT_EQ(frontend::videoFramesBefore(halfSlot), 0u);
    EXPECT_EQ(frontend::videoFramesBefore(halfSlot + 1), 1u);
    EXPECT_EQ(frontend::videoFramesBefore(SECOND), 70u);
    // Counting slot middles amounts to rounding time times rate to the nearest whole number, hence
    // the tolerance of 0.5. The step is not a multiple of the slot length, so the samples land at
    // many different points within a slot, and an error that builds up would show by 100 s.
    for (uint64_t ns = 0; ns < 100 * SECOND; ns += 7'654'321) {
        EXPECT_NEAR(static_cast<double>(frontend::videoFramesBefore(ns)), ns / 1e9 * RATE, 0.5)
            << ns;
    }
}

TEST(VideoCanvas, Mode13hMapsOneToOneThroughTheDac) {
    platform::ScanFrame frame = uniformFrame(320, 200, 1.2, 7, {63, 32, 1});
    frame.pixels[199 * 320 + 319] = 8;
    frame.dac[8 * 3 + 2] = 63;
    std::vector<uint8_t> rgb;
    frontend::composeCanvas(frame, rgb);
    ASSERT_EQ(rgb.size(), CANVAS_BYTES);
    // 63 has to reach 255 and 32 has to reach 130: a plain shift left by two would give 252 and
    // 128, and white would fall short of full brightness.
    EXPECT_EQ(sample(rgb, 0, 0)[0], 255);
    EXPECT_EQ(sample(rgb, 0, 0)[1], 130);
    EXPECT_EQ(sample(rgb, 0, 0)[2], 4);
    // The last pixel uses entry 8, where only blue was set, so this catches swapped channels as
    // well as a wrong last row or column.
    EXPECT_EQ(sample(rgb, 319, 199)[0], 0);
    EXPECT_EQ(sample(rgb, 319, 199)[2], 255);
}

TEST(VideoCanvas, SquarePictureIsCentredAtItsShapeWithBlackBesideIt) {
    // 256x256 at square pixels shows as a square: 240 samples of 5:6 across, 200 down.
    const platform::ScanFrame frame = uniformFrame(256, 256, 1.0, 3, {0, 63, 0});
    std::vector<uint8_t> rgb;
    frontend::composeCanvas(frame, rgb);
    // The picture takes 240 of 320 samples, which leaves (320 - 240) / 2 = 40 on each side:
    // columns 40 to 279 are green. Both sides of each edge are tested, so a shift by one sample
    // fails.
    for (int y : {0, 100, 199}) {
        EXPECT_EQ(sample(rgb, 39, y)[1], 0) << y;
        EXPECT_EQ(sample(rgb, 40, y)[1], 255) << y;
        EXPECT_EQ(sample(rgb, 279, y)[1], 255) << y;
        EXPECT_EQ(sample(rgb, 280, y)[1], 0) << y;
    }
}

TEST(VideoCanvas, ShrinkingAveragesThePixelsASampleCovers) {
    // 640x400 at aspect 1.2 halves both ways: each sample averages a 2x2 block.
    platform::ScanFrame frame = uniformFrame(640, 400, 1.2, 1, {63, 0, 0});
    for (size_t y = 0; y < 400; ++y) {
        for (size_t x = 0; x < 640; ++x) frame.pixels[y * 640 + x] = (x + y) % 2 ? 1 : 0;
    }
    std::vector<uint8_t> rgb;
    frontend::composeCanvas(frame, rgb);
    // Two of the four pixels are 255 and two are 0: 510 / 4 = 127.5, rounded up to 128. Picking a
    // single pixel instead of averaging would give 0 or 255.
    EXPECT_EQ(sample(rgb, 0, 0)[0], 128);
    EXPECT_EQ(sample(rgb, 319, 199)[0], 128);
    EXPECT_EQ(sample(rgb, 160, 100)[1], 0);
}

TEST(RecordFormat, ComesFromTheFileName) {
    using F = frontend::RecordFormat;
    const std::pair<const char*, F> cases[] = {
        {"out/run.y4m", F::Y4m},
        {"-", F::Y4m},
        {"run.MP4", F::Mp4},
        {"run.mkv", F::Mkv},
        {"run.gif", F::Gif},
        {"run.wav", F::Wav},
        {"run.FLAC", F::Flac},
        {"frames/", F::PngFrames},
        {"f/%05d.png", F::PngFrames},
        {"f/take-%d.PNG", F::PngFrames},
        {"f/100%%-%03d.png", F::PngFrames},
        {"run.avi", F::Unknown},
        {"run", F::Unknown},
        {"f/%5d.png", F::Unknown},  // padded with spaces: not a file name one sorts
        {"f/%d-%d.png", F::Unknown},
        {"f/%s.png", F::Unknown},
        {"f/%d.jpg", F::Unknown},
        {"f/%.png", F::Unknown},
    };
    for (const auto& [name, format] : cases) {
        EXPECT_EQ(frontend::recordFormatOf(name), format) << name;
    }
}

// The pattern is read by us, never given to printf.
TEST(RecordFormat, FramePatternsNumberTheFiles) {
    // The width is a minimum: 1234567 keeps its seven digits under the six of a bare directory, so
    // high frame numbers are not cut short and do not overwrite earlier files.
    const std::tuple<const char*, uint64_t, const char*> cases[] = {
        {"frames/", 12, "frames/000012.png"},      {"frames/", 1234567, "frames/1234567.png"},
        {"f/%05d.png", 7, "f/00007.png"},          {"f/x%d.png", 1234567, "f/x1234567.png"},
        {"f/100%%-%03d.png", 5, "f/100%-005.png"}, {"%d.png", 3, "3.png"},
    };
    for (const auto& [pattern, number, file] : cases) {
        EXPECT_EQ(frontend::framePatternFile(pattern, number), fs::path(file)) << pattern;
    }
    EXPECT_EQ(frontend::frameDirectory("f/%05d.png"), fs::path("f"));
    // A pattern without a directory gives "." and a name that is no frame pattern gives an empty
    // path, so the two cases can be told apart.
    EXPECT_EQ(frontend::frameDirectory("%05d.png"), fs::path("."));
    EXPECT_EQ(frontend::frameDirectory("run.mp4"), fs::path());
}

// Refreshes at the finale's 57.32 Hz, each a new grey: the video still has exactly one frame
// per 1/70.086 s, each showing the picture of the last refresh before the frame's moment.
TEST(VideoRecorder, Y4mHoldsEachPictureUntilTheNextWithoutDropsOrRepeatsByAccident) {
    const fs::path file = scratchFile("recorder.y4m");
    std::string error;
    auto recorder = frontend::Recorder::open(file, nullptr, error);
    ASSERT_TRUE(recorder) << error;
    const double refreshNs = 1e9 / 57.32;
    std::vector<uint64_t> refreshTimes;
    for (int i = 0; i < 30; ++i) {
        const uint64_t t = static_cast<uint64_t>(3e6 + i * refreshNs);
        refreshTimes.push_back(t);
        // The grey equals the refresh's number counted from 1, so a luma byte in the file tells
        // which picture was shown. The values 1 to 30 stay within the DAC's 6 bits.
        const uint8_t grey = static_cast<uint8_t>(i + 1);
        platform::ScanFrame frame = uniformFrame(320, 200, 1.2, 1, {grey, grey, grey});
        recorder->show(t, frame);
    }
    // Frames 36 to 38 have their moments after the last refresh, so endPictures has to go on
    // repeating the last picture up to this time. The file gets 39 frames from 30 pictures.
    const uint64_t end = SECOND / 2 + 52'345'678;  // past the last refresh at 0.509 s
    EXPECT_FALSE(fs::exists(file)) << "the file appears only when complete";
    recorder->endPictures(end);
    ASSERT_TRUE(recorder->finish(error)) << error;
    const uint64_t frames = frontend::videoFramesBefore(end);
    EXPECT_EQ(recorder->framesWritten(), frames);

    std::vector<uint8_t> bytes(fs::file_size(file));
    std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    const std::string header = "YUV4MPEG2 W320 H200 F125875:1796 Ip A5:6 C444\n";
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + header.size()), header);
    const size_t frameBytes = 6 + CANVAS_BYTES;
    ASSERT_EQ(bytes.size(), header.size() + frames * frameBytes);
    for (uint64_t k = 0; k < frames; ++k) {
        const size_t at = header.size() + k * frameBytes;
        ASSERT_EQ(std::string(bytes.begin() + at, bytes.begin() + at + 6), "FRAME\n");
        // Which refresh was last before the frame's moment (black before the first).
        const double moment = (k + 0.5) * 1e9 / RATE;
        int shown = 0;
        for (size_t i = 0; i < refreshTimes.size(); ++i) {
            if (refreshTimes[i] < moment) shown = static_cast<int>(i + 1);
        }
        const int grey8 = frontend::dacTo8Bit(static_cast<uint8_t>(shown));
        // The BT.601 weights for red, green and blue add up to 220 because the three are equal.
        // DAC value 1 becomes 4, and (220 * 4 + 128) / 256 + 16 = 19.
        const int luma = ((66 + 129 + 25) * grey8 + 128) / 256 + 16;
        EXPECT_EQ(bytes[at + 6], shown ? luma : 16) << "frame " << k;
        EXPECT_EQ(bytes[at + 6 + 64000], 128) << "frame " << k;  // grey: no colour difference
    }
    fs::remove(file);
}

// The planes come from the DAC through BT.601 at the studio range; a fitted picture through the
// averaged canvas.
TEST(VideoCanvas, PlanesAreTheColoursInBt601) {
    struct Case {
        platform::ScanFrame frame;
        int x, y;
        uint8_t luma, blue, red;
    };
    // Full green traced: luma is (129 * 255 + 128) / 256 + 16 = 144. The colour differences round
    // downwards before 128 is added: blue is -73.2, so -74 and 54; red is -93.1, so -94 and 34.
    const Case cases[] = {
        // (63, 32, 1) is (255, 130, 4): Y 148, Cb 54, Cr 192.
        {uniformFrame(320, 200, 1.2, 7, {63, 32, 1}), 17, 100, 148, 54, 192},
        {uniformFrame(320, 200, 1.2, 7, {63, 63, 63}), 0, 0, 235, 128, 128},
        {uniformFrame(256, 256, 1.0, 3, {0, 63, 0}), 160, 100, 144, 54, 34},
        {uniformFrame(256, 256, 1.0, 3, {0, 63, 0}), 10, 100, 16, 128, 128},  // beside: black
    };
    std::vector<uint8_t> planes(3 * 64000);
    for (const Case& c : cases) {
        frontend::composePlanes(c.frame, planes.data(), planes.data() + 64000,
                                planes.data() + 128000);
        const size_t at = size_t(c.y) * 320 + c.x;
        EXPECT_EQ(planes[at], c.luma) << c.frame.width;
        EXPECT_EQ(planes[64000 + at], c.blue) << c.frame.width;
        EXPECT_EQ(planes[128000 + at], c.red) << c.frame.width;
    }
}

TEST(VideoRecorder, RefusesANameItCannotWrite) {
    std::string error;
    EXPECT_FALSE(frontend::Recorder::open("run.avi", nullptr, error));
    EXPECT_NE(error.find(".y4m"), std::string::npos);
    for (const char* name : {"no/such/dir/a.y4m", "no/such/dir/a.gif"}) {
        const fs::path file = fs::path(testing::TempDir()) / name;
        EXPECT_FALSE(frontend::Recorder::open(file, nullptr, error)) << name;
        // Comparing the whole string also shows that open replaces the text left in error by the
        // previous failure instead of adding to it.
        EXPECT_EQ(error, "cannot write " + file.string() + ": No such file or directory");
    }
    // The second argument is the sound, and null means there is none: pictures alone are fine for
    // a video, but a sound file would have nothing to hold.
    EXPECT_FALSE(frontend::Recorder::open("run.wav", nullptr, error));
    EXPECT_EQ(error, "cannot write run.wav: the run has no sound");
}

// 20 refreshes' worth of pictures through ffmpeg: H.264 keeps the refresh rate and the aspect,
// and the count reported is the count in the file.
TEST(VideoRecorder, EncodesThroughFfmpegWithTheRateAndAspect) {
    if (!frontend::ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    for (const char* name : {"recorder.mp4", "recorder.mkv"}) {
        const fs::path file = scratchFile(name);
        std::string error;
        auto recorder = frontend::Recorder::open(file, nullptr, error);
        ASSERT_TRUE(recorder) << error;
        for (int i = 0; i < 20; ++i) {
            platform::ScanFrame frame = uniformFrame(320, 200, 1.2, 1, {uint8_t(i * 3), 10, 20});
            // Each picture arrives 1 ms into its slot, before the slot's middle at about 7.13 ms,
            // so picture i becomes frame i. Ending at 20 slots then gives exactly 20 frames.
            recorder->show(static_cast<uint64_t>(i * 1e9 / RATE + 1e6), frame);
        }
        recorder->endPictures(static_cast<uint64_t>(20 * 1e9 / RATE));
        ASSERT_TRUE(recorder->finish(error)) << error;
        EXPECT_EQ(recorder->framesWritten(), 20u) << name;
        // With -count_frames ffprobe decodes the stream and counts what it reads, so the number
        // does not rest on what the container claims. The file is twice the canvas both ways,
        // which leaves the sample aspect at 5:6.
        const std::string probe =
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=width,height,sample_aspect_ratio,r_frame_rate,nb_read_frames "
            "-of default=noprint_wrappers=1 '" +
            file.string() + "'";
        FILE* pipe = popen(probe.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
        // Matroska counts time in milliseconds: its rate is the refresh's to within them.
        const std::string rate = std::string(name).ends_with(".mkv") ? "23549/336" : "125875/1796";
        EXPECT_EQ(out, "width=640\nheight=400\nsample_aspect_ratio=5:6\nr_frame_rate=" + rate +
                           "\nnb_read_frames=20\n")
            << name;
        fs::remove(file);
    }
}

TEST(FrameHashes, LineHasNumberPositionPictureAndPaletteHashes) {
    platform::ScanFrame empty;
    empty.width = 0;
    empty.height = 0;
    EXPECT_EQ(frontend::pictureHash(empty), 0x2d06800538d394c2ull);  // XXH3-64 of nothing
    platform::ScanFrame frame = uniformFrame(320, 200, 1.2, 5, {1, 2, 3});
    const std::string line = frontend::frameHashLine(1234, {22, 7}, frame);
    // The 33 characters are two hashes of 16 hex digits with a space between them. The picture
    // hash thus starts at column 11 and the palette hash at 28, which the lambdas below cut out.
    ASSERT_EQ(line.size(), std::string("1234 22:07 ").size() + 33);
    EXPECT_EQ(line.substr(0, 11), "1234 22:07 ");

    // A pixel changes the picture hash only; a DAC entry the palette hash only; so does size.
    platform::ScanFrame pixel = frame;
    pixel.pixels[64000 - 1] = 6;
    platform::ScanFrame colour = frame;
    // Entry 255 is used by no pixel, so the palette hash has to cover the whole DAC and not just
    // the colours on screen.
    colour.dac[767] = 1;
    platform::ScanFrame shape = frame;
    // 200x320 holds the same 64000 bytes as 320x200, so only the size can make this picture's hash
    // differ.
    shape.width = 200;
    shape.height = 320;
    const auto picture = [](const std::string& l) { return l.substr(11, 16); };
    const auto palette = [](const std::string& l) { return l.substr(28, 16); };
    const std::string pixelLine = frontend::frameHashLine(1234, {22, 7}, pixel);
    const std::string colourLine = frontend::frameHashLine(1234, {22, 7}, colour);
    const std::string shapeLine = frontend::frameHashLine(1234, {22, 7}, shape);
    EXPECT_NE(picture(pixelLine), picture(line));
    EXPECT_EQ(palette(pixelLine), palette(line));
    EXPECT_EQ(picture(colourLine), picture(line));
    EXPECT_NE(palette(colourLine), palette(line));
    EXPECT_NE(picture(shapeLine), picture(line));
}

TEST(ProgressLine, ShowsPositionShareFramesAndSpeed) {
    const frontend::ProgressLine progress(stderr, {22, 0}, {31, 63});
    EXPECT_EQ(progress.percentOf({22, 0}), 0);
    // An order has 64 rows and the range starts at 22:0, so 26:48 is 4 * 64 + 48 = 304 and the end
    // is 9 * 64 + 63 = 639. The share of 47.6 is cut to 47, not rounded; positions outside the
    // range are held at 0 or 100.
    EXPECT_EQ(progress.percentOf({26, 48}), 47);  // 304 of 639 rows
    EXPECT_EQ(progress.percentOf({31, 63}), 100);
    EXPECT_EQ(progress.percentOf({40, 0}), 100);
    EXPECT_EQ(progress.percentOf({3, 0}), 0);
    EXPECT_EQ(frontend::ProgressLine::text({26, 5}, 42, 3012, 127.4),
              "26:5    42%  3012 frames  127x real time");
}

}  // namespace
