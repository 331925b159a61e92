// SPDX-License-Identifier: MIT
// Every displayed frame as a numbered PNG at the picture's own pixels (their aspect in the PNG's
// pixel-size chunk, the DAC as its palette), numbered as --frame-hashes numbers the frames,
// encoded by workers side by side, each file whole or absent.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "frontend/headless_output.h"
#include "frontend/headless_pipeline.h"
#include "frontend/headless_recorders.h"
#include "frontend/png_writer.h"

namespace frontend {

namespace {

constexpr unsigned ENCODERS = 4;  // a frame's PNG takes a fraction of a millisecond

class PngFramesRecorder : public Recorder {
  public:
    explicit PngFramesRecorder(const std::filesystem::path& pattern) : pattern_(pattern) {}

    bool open(std::string& error) {
        const std::filesystem::path dir = frameDirectory(pattern_);
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        // A file of ours made and removed: a folder that cannot take the frames says so now.
        const std::filesystem::path first = *framePatternFile(pattern_, 0);
        const std::optional<TemporaryFile> probe = createBeside(first);
        if (!probe) {
            error = "cannot write " + first.string() + ": " +
                    (ec ? ec.message() : std::string(std::strerror(errno)));
            return false;
        }
        ::close(probe->fd);
        ::unlink(probe->path.c_str());
        pipeline_ = std::make_unique<FramePipeline>(
            FramePipeline::workersUpTo(ENCODERS), [this](FrameJob& job) { encode(job); },
            [this](FrameJob& job) { return record(job); });
        return true;
    }

    void show(uint64_t, platform::ScanFrame& frame) override {
        FrameJob* next = pipeline_->next();
        if (next == nullptr) return;  // a stop signal: the run ends at this refresh
        FrameJob& job = *next;
        std::swap(job.picture, frame);
        job.first = shown_++;
        job.count = 1;
        pipeline_->submit();
    }

    void endPictures(uint64_t) override {
        pipeline_->drain();
        pipeline_->stop();
    }

    bool finish(std::string& error) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        error = error_;
        return error_.empty();
    }

    void abandon() override {
        if (pipeline_) pipeline_->stop();
    }

    uint64_t framesWritten() const override { return written_; }
    std::string summary() const override {
        return pattern_.string() + " (" + std::to_string(framesWritten()) + " frames)";
    }

  private:
    // On a worker: the PNG, written whole under its number.
    void encode(FrameJob& job) {
        job.bytes.clear();
        std::string error;
        const std::filesystem::path file = *framePatternFile(pattern_, job.first);
        if (writeDisplayedPng(job.picture, file, error, PngShape::OwnPixels)) {
            job.bytes.push_back(1);
            return;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        if (error_.empty()) error_ = error;
    }

    bool record(FrameJob& job) {
        if (job.bytes.empty()) return false;
        ++written_;
        return true;
    }

    std::filesystem::path pattern_;
    uint64_t shown_ = 0;                // frames handed over
    std::atomic<uint64_t> written_{0};  // frames written, in order
    std::mutex mutex_;                  // guards error_
    std::string error_;                 // the first file that could not be written
    std::unique_ptr<FramePipeline> pipeline_;
};

}  // namespace

std::unique_ptr<Recorder> openPngFrames(const std::filesystem::path& pattern, std::string& error) {
    auto recorder = std::make_unique<PngFramesRecorder>(pattern);
    if (!recorder->open(error)) return nullptr;
    return recorder;
}

}  // namespace frontend
