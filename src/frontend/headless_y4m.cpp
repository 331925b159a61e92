// YUV4MPEG2, written here: 4:4:4 planes at the refresh rate, each picture converted once by
// workers and written as often as it is shown, in order, by the pipeline's writer.
#include <atomic>
#include <cstdio>

#include "frontend/headless_output.h"
#include "frontend/headless_pipeline.h"
#include "frontend/headless_recorders.h"

namespace frontend {

namespace {

constexpr size_t PLANE_BYTES = size_t{CANVAS_WIDTH} * CANVAS_HEIGHT;
constexpr std::string_view FRAME_MARK = "FRAME\n";
constexpr unsigned CONVERTERS = 4;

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
    static void convert(FrameJob& job) {
        job.bytes.resize(FRAME_MARK.size() + 3 * PLANE_BYTES);
        std::copy(FRAME_MARK.begin(), FRAME_MARK.end(), job.bytes.begin());
        uint8_t* planes = job.bytes.data() + FRAME_MARK.size();
        composePlanes(job.picture, planes, planes + PLANE_BYTES, planes + 2 * PLANE_BYTES);
    }

    bool writeJob(FrameJob& job) {
        for (uint64_t i = 0; i < job.count; ++i) {
            if (!out_.write(job.bytes.data(), job.bytes.size())) {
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
        job.first = first;
        job.count = count;
        pipeline_->submit();
    }

    std::filesystem::path file_;
    OutputFile out_;  // the writer's, once open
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
