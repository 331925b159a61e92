// SPDX-License-Identifier: MIT
// GIF through giflib: 320x240 square pixels at 50 frames a second, each frame with its own
// palette (the DAC), so that every pixel is exactly the colour shown. The run's thread composes
// each frame and keeps only the rectangle that changed since the frame before (all of it when the
// palette changed); a frame like the one before lengthens that one's delay. Workers compress the
// frames side by side, each into a GIF of its own in memory whose frame is taken out of it, and
// the writer puts them in order into the file.
#include <gif_lib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "frontend/headless_output.h"
#include "frontend/headless_pipeline.h"
#include "frontend/headless_recorders.h"

namespace frontend {

namespace {

constexpr unsigned COMPRESSORS = 8;
constexpr int COLOUR_RESOLUTION = 8;       // bits per primary
constexpr int CENTISECONDS_PER_FRAME = 2;  // 100 / GIF_RATE
constexpr int MAX_DELAY = 65535;           // centiseconds, 16 bits
constexpr uint64_t MAX_FRAMES_IN_ONE = MAX_DELAY / CENTISECONDS_PER_FRAME;
constexpr size_t GIF_HEADER_BYTES = 6 + 7;  // "GIF89a" and the screen descriptor
constexpr GifByteType GIF_TRAILER = ';';
constexpr GifByteType LOOP_FOREVER[] = {1, 0, 0};  // NETSCAPE2.0: sub-block 1, no end
constexpr char LOOP_APPLICATION[] = "NETSCAPE2.0";

// giflib writes through a function: into a byte vector.
int appendBytes(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// A GIF in memory with the screen's descriptor; nullptr when giflib fails.
GifFileType* openInMemory(std::vector<uint8_t>& out) {
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendBytes, &error);
    if (gif == nullptr) return nullptr;
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, GIF_WIDTH, GIF_HEIGHT, COLOUR_RESOLUTION, 0, nullptr) != GIF_OK) {
        EGifCloseFile(gif, &error);
        return nullptr;
    }
    return gif;
}

// The file's start: the header, the screen and the loop.
bool fileHeader(std::vector<uint8_t>& out) {
    GifFileType* gif = openInMemory(out);
    if (gif == nullptr) return false;
    const bool ok =
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
        EGifPutExtensionBlock(gif, sizeof LOOP_APPLICATION - 1, LOOP_APPLICATION) == GIF_OK &&
        EGifPutExtensionBlock(gif, sizeof LOOP_FOREVER, LOOP_FOREVER) == GIF_OK &&
        EGifPutExtensionTrailer(gif) == GIF_OK;
    int error = 0;
    EGifCloseFile(gif, &error);
    if (!ok || out.empty() || out.back() != GIF_TRAILER) return false;
    out.pop_back();
    return true;
}

// One frame as it goes into the file: its delay, then the image with its own palette.
void compressFrame(FrameJob& job) {
    job.bytes.clear();
    GifFileType* gif = openInMemory(job.bytes);
    if (gif == nullptr) return;
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = static_cast<int>(job.count) * CENTISECONDS_PER_FRAME;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t extensionBytes = EGifGCBToExtension(&control, extension);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = {job.palette[i * 3], job.palette[i * 3 + 1], job.palette[i * 3 + 2]};
    }
    ColorMapObject* map = GifMakeMapObject(256, colours);
    bool ok = map != nullptr &&
              EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionBytes),
                               extension) == GIF_OK &&
              EGifPutImageDesc(gif, job.left, job.top, job.width, job.height, false, map) == GIF_OK;
    for (int y = 0; ok && y < job.height; ++y) {
        ok = EGifPutLine(gif, &job.indices[size_t(y) * job.width], job.width) == GIF_OK;
    }
    GifFreeMapObject(map);
    int error = 0;
    EGifCloseFile(gif, &error);
    if (!ok || job.bytes.size() < GIF_HEADER_BYTES + 1 || job.bytes.back() != GIF_TRAILER) {
        job.bytes.clear();  // said as a failed write
        return;
    }
    job.bytes.pop_back();
    job.bytes.erase(job.bytes.begin(), job.bytes.begin() + GIF_HEADER_BYTES);
}

struct GifFrame {
    std::vector<uint8_t> indices;  // GIF_WIDTH x GIF_HEIGHT
    std::array<uint8_t, 768> palette{};
    uint64_t frames = 0;  // at GIF_RATE
    bool operator==(const GifFrame& other) const {
        return palette == other.palette && indices == other.indices;
    }
};

class GifRecorder : public Recorder {
  public:
    explicit GifRecorder(const std::filesystem::path& file) : file_(file) {}

    bool open(std::string& error) {
        std::vector<uint8_t> header;
        if (!out_.open(file_)) {
            error = out_.error();
            return false;
        }
        if (!fileHeader(header) || !out_.write(header.data(), header.size())) {
            out_.fail("giflib could not start the file");
            error = out_.error();
            out_.abandon();
            return false;
        }
        pipeline_ =
            std::make_unique<FramePipeline>(FramePipeline::workersUpTo(COMPRESSORS), compressFrame,
                                            [this](FrameJob& job) { return writeJob(job); });
        return true;
    }

    void show(uint64_t ns, platform::ScanFrame& frame) override { held_.show(ns, frame); }

    void endPictures(uint64_t ns) override {
        held_.end(ns);
        if (pending_.frames > 0) handOver();
        pipeline_->drain();
        pipeline_->stop();
    }

    bool finish(std::string& error) override {
        if (!failed_) out_.write(&GIF_TRAILER, 1);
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
    std::string summary() const override {
        return file_.string() + " (" + std::to_string(framesWritten()) + " frames at " +
               std::to_string(GIF_RATE) + " a second)";
    }

  private:
    void emit(const platform::ScanFrame& picture, uint64_t count) {
        composeGifFrame(picture, next_.indices, next_.palette);
        if (pending_.frames > 0 && next_ == pending_) {
            pending_.frames += count;
        } else {
            if (pending_.frames > 0) handOver();
            std::swap(pending_, next_);
            pending_.frames = count;
        }
        // A delay has 16 bits: a picture held longer goes on in a frame of its own.
        while (pending_.frames > MAX_FRAMES_IN_ONE) {
            const uint64_t rest = pending_.frames - MAX_FRAMES_IN_ONE;
            pending_.frames = MAX_FRAMES_IN_ONE;
            handOver();
            pending_.frames = rest;
        }
    }

    // The pending frame to the workers: only what differs from the frame shown before it.
    void handOver() {
        FrameJob* next = pipeline_->next();
        if (next == nullptr) return;  // a stop signal: the run ends at this refresh
        FrameJob& job = *next;
        job.count = pending_.frames;
        job.palette = pending_.palette;
        int top = 0, bottom = GIF_HEIGHT, left = 0, right = GIF_WIDTH;
        if (!shown_.indices.empty() && shown_.palette == pending_.palette) {
            const auto row = [](const GifFrame& f, int y) {
                return &f.indices[size_t(y) * GIF_WIDTH];
            };
            const auto same = [&](int y) {
                return std::memcmp(row(shown_, y), row(pending_, y), GIF_WIDTH) == 0;
            };
            while (top < bottom && same(top)) ++top;
            while (bottom > top && same(bottom - 1)) --bottom;
            if (top == bottom) {
                bottom = top + 1;  // nothing changed: one pixel, the same, carries the delay
                right = 1;
            } else {
                left = GIF_WIDTH;
                right = 0;
                for (int y = top; y < bottom; ++y) {
                    const uint8_t* a = row(shown_, y);
                    const uint8_t* b = row(pending_, y);
                    int l = 0, r = GIF_WIDTH;
                    while (l < r && a[l] == b[l]) ++l;
                    while (r > l && a[r - 1] == b[r - 1]) --r;
                    if (l < r) {
                        left = std::min(left, l);
                        right = std::max(right, r);
                    }
                }
            }
        }
        job.left = left;
        job.top = top;
        job.width = right - left;
        job.height = bottom - top;
        job.indices.resize(size_t(job.width) * job.height);
        for (int y = 0; y < job.height; ++y) {
            std::memcpy(&job.indices[size_t(y) * job.width],
                        &pending_.indices[size_t(top + y) * GIF_WIDTH + left], job.width);
        }
        pipeline_->submit();
        shown_.indices = pending_.indices;
        shown_.palette = pending_.palette;
    }

    bool writeJob(FrameJob& job) {
        if (job.bytes.empty()) out_.fail("giflib could not compress a frame");
        if (!out_.write(job.bytes.data(), job.bytes.size())) {
            failed_ = true;
            return false;
        }
        return true;
    }

    std::filesystem::path file_;
    OutputFile out_;    // the writer's, once open
    GifFrame shown_;    // the last frame handed over
    GifFrame pending_;  // the frame being held, not handed over yet
    GifFrame next_;     // the frame just composed
    std::atomic<bool> failed_{false};
    HeldPicture held_{GIF_RATE, 1,
                      [this](platform::ScanFrame& p, uint64_t, uint64_t count) { emit(p, count); }};
    std::unique_ptr<FramePipeline> pipeline_;
};

}  // namespace

std::unique_ptr<Recorder> openGif(const std::filesystem::path& file, std::string& error) {
    auto recorder = std::make_unique<GifRecorder>(file);
    if (!recorder->open(error)) return nullptr;
    return recorder;
}

}  // namespace frontend
