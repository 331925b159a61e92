// SPDX-License-Identifier: MIT
// YUV4MPEG2, written here: 4:4:4 planes at the refresh rate, each picture converted once by
// workers and written as often as it is shown, in order, by the pipeline's writer. A picture in
// the palette of the one before it is converted only where it changed (about a quarter of the
// screen a refresh): the worker sends the changed blocks, and the writer lays them over the
// planes it holds.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "frontend/headless_output.h"
#include "frontend/headless_pipeline.h"
#include "frontend/headless_recorders.h"

namespace frontend {

namespace {

constexpr size_t PLANE_BYTES = size_t{CANVAS_WIDTH} * CANVAS_HEIGHT;
constexpr std::string_view FRAME_MARK = "FRAME\n";
constexpr unsigned CONVERTERS = 4;
constexpr size_t BLOCK = 64;  // samples compared and sent as one
constexpr size_t BLOCKS = PLANE_BYTES / BLOCK;
static_assert(PLANE_BYTES % BLOCK == 0);
constexpr uint8_t WHOLE_PICTURE = 0;  // the job's first byte: planes follow
constexpr uint8_t CHANGES = 1;        // blocks follow: a 16-bit number, then its three planes

// The picture's planes, or only its blocks that differ from the picture before it.
void convert(FrameJob& job) {
    const platform::ScanFrame& now = job.picture;
    const platform::ScanFrame& before = job.previous;
    if (!mapsOneToOne(now) || !mapsOneToOne(before) || now.dac != before.dac) {
        job.bytes.resize(1 + 3 * PLANE_BYTES);
        job.bytes[0] = WHOLE_PICTURE;
        uint8_t* planes = job.bytes.data() + 1;
        composePlanes(now, planes, planes + PLANE_BYTES, planes + 2 * PLANE_BYTES);
        return;
    }
    const PlaneColours colours = planeColours(now);
    job.bytes.assign(1, CHANGES);
    for (size_t block = 0; block < BLOCKS; ++block) {
        const uint8_t* pixels = &now.pixels[block * BLOCK];
        if (std::memcmp(pixels, &before.pixels[block * BLOCK], BLOCK) == 0) continue;
        const size_t at = job.bytes.size();
        job.bytes.resize(at + 2 + 3 * BLOCK);
        uint8_t* out = &job.bytes[at];
        out[0] = static_cast<uint8_t>(block);
        out[1] = static_cast<uint8_t>(block >> 8);
        for (size_t i = 0; i < BLOCK; ++i) {
            out[2 + i] = colours.luma[pixels[i]];
            out[2 + BLOCK + i] = colours.blue[pixels[i]];
            out[2 + 2 * BLOCK + i] = colours.red[pixels[i]];
        }
    }
}

std::vector<uint8_t> frameWithMark() {
    std::vector<uint8_t> frame(FRAME_MARK.size() + 3 * PLANE_BYTES);
    std::copy(FRAME_MARK.begin(), FRAME_MARK.end(), frame.begin());
    return frame;
}

class Y4mRecorder : public Recorder {
  public:
    explicit Y4mRecorder(const std::filesystem::path& file) : file_(file) {}

    bool open(std::string& error) {
        char header[96];
        std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%llu:%llu Ip A%d:%d C444\n",
                      CANVAS_WIDTH, CANVAS_HEIGHT,
                      static_cast<unsigned long long>(VIDEO_RATE_NUMERATOR),
                      static_cast<unsigned long long>(VIDEO_RATE_DENOMINATOR), SAMPLE_ASPECT_WIDTH,
                      SAMPLE_ASPECT_HEIGHT);
        if (!out_.open(file_) || !out_.write(std::string_view(header))) {
            error = out_.error();
            out_.abandon();
            return false;
        }
        pipeline_ =
            std::make_unique<FramePipeline>(FramePipeline::workersUpTo(CONVERTERS), convert,
                                            [this](FrameJob& job) { return writeJob(job); });
        return true;
    }

    void show(uint64_t ns, platform::ScanFrame& frame) override { held_.show(ns, frame); }

    void endPictures(uint64_t ns) override {
        held_.end(ns);
        pipeline_->drain();
        pipeline_->stop();
    }

    bool finish(std::string& error) override {
        if (!out_.finish()) {
            error = out_.error();
            return false;
        }
        return true;
    }

    void abandon() override {
        if (pipeline_) pipeline_->stop();
        out_.abandon();
    }

    uint64_t framesWritten() const override { return held_.frames(); }
    bool readerGone() const override { return readerGone_; }
    std::string writeError() const override { return failed_ ? out_.error() : std::string(); }
    std::string summary() const override {
        return (isStandardOutput(file_) ? std::string("the video to standard output")
                                        : file_.string()) +
               " (" + std::to_string(framesWritten()) + " frames)";
    }

  private:
    // On the writer: the job laid over the frame it holds, then the frame written.
    bool writeJob(FrameJob& job) {
        uint8_t* planes = frame_.data() + FRAME_MARK.size();
        if (job.bytes[0] == WHOLE_PICTURE) {
            std::memcpy(planes, job.bytes.data() + 1, 3 * PLANE_BYTES);
        } else {
            for (size_t at = 1; at < job.bytes.size(); at += 2 + 3 * BLOCK) {
                const size_t block = job.bytes[at] | size_t{job.bytes[at + 1]} << 8;
                for (size_t plane = 0; plane < 3; ++plane) {
                    std::memcpy(planes + plane * PLANE_BYTES + block * BLOCK,
                                &job.bytes[at + 2 + plane * BLOCK], BLOCK);
                }
            }
        }
        for (uint64_t i = 0; i < job.count; ++i) {
            if (!out_.write(frame_.data(), frame_.size())) {
                readerGone_ = out_.readerGone();
                failed_ = true;
                return false;
            }
        }
        return true;
    }

    void emit(platform::ScanFrame& picture, uint64_t first, uint64_t count) {
        FrameJob* next = pipeline_->next();
        if (next == nullptr) return;  // a stop signal: the run ends at this refresh
        FrameJob& job = *next;
        std::swap(job.picture, picture);
        std::swap(job.previous, last_);
        last_ = job.picture;
        job.first = first;
        job.count = count;
        pipeline_->submit();
    }

    std::filesystem::path file_;
    OutputFile out_;                                // the writer's, once open
    std::vector<uint8_t> frame_ = frameWithMark();  // the writer's: "FRAME\n" and the planes
    platform::ScanFrame last_;                      // the picture handed over last (none at first)
    HeldPicture held_{
        VIDEO_RATE_NUMERATOR, VIDEO_RATE_DENOMINATOR,
        [this](platform::ScanFrame& p, uint64_t first, uint64_t count) { emit(p, first, count); }};
    std::unique_ptr<FramePipeline> pipeline_;
    std::atomic<bool> readerGone_{false};
    std::atomic<bool> failed_{false};
};

}  // namespace

std::unique_ptr<Recorder> openY4m(const std::filesystem::path& file, std::string& error) {
    auto recorder = std::make_unique<Y4mRecorder>(file);
    if (!recorder->open(error)) return nullptr;
    return recorder;
}

}  // namespace frontend
