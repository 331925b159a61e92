#include "frontend/headless_sound.h"

#include <FLAC/stream_encoder.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frontend/headless_output.h"
#include "frontend/headless_recorders.h"
#include "frontend/headless_signals.h"
#include "frontend/wav_writer.h"

namespace frontend {

namespace {

constexpr uint64_t SECOND_FRAMES = 48000;  // the music is read a second (at 48 kHz) at a time,
constexpr size_t PIECE_FRAMES = 4096;      // each in pieces of this many frames
constexpr int CHANNELS = 2;
constexpr unsigned FLAC_BITS = 16;
constexpr unsigned FLAC_COMPRESSION = 5;  // libFLAC's default level
// A WAV file that cannot seek back (a FIFO) says "as long as it goes", as streams do.
constexpr uint32_t UNKNOWN_WAV_SIZE = 0xFFFFFFFFu - WAV_HEADER_BYTES;

}  // namespace

// One file or pipe that takes the run's sound.
class SoundSink {
  public:
    virtual ~SoundSink() = default;
    virtual void write(const int16_t* interleavedStereo, size_t frames) = 0;
    // The sound is complete, `frames` long: puts the file in place. False when it cannot be.
    virtual bool finish(uint64_t frames) = 0;
    virtual void abandon() = 0;
    virtual std::string error() const = 0;
    virtual std::filesystem::path file() const { return {}; }  // empty for a pipe
    virtual bool wantsLead() const { return false; }  // starts with the silence before the music
};

namespace {

class WavSink : public SoundSink {
  public:
    WavSink(std::filesystem::path file, uint32_t rate) : file_(std::move(file)), rate_(rate) {}
    bool open(std::string& error) {
        if (!out_.open(file_)) {
            error = out_.error();
            return false;
        }
        const std::vector<uint8_t> header = wavHeader(rate_, out_.canSeek() ? 0 : UNKNOWN_WAV_SIZE);
        out_.write(header.data(), header.size());
        return true;
    }
    void write(const int16_t* samples, size_t frames) override {
        if (out_.failed()) return;
        dataBytes_ += uint64_t{frames} * WAV_BYTES_PER_FRAME;
        if (dataBytes_ > WAV_MAX_DATA_BYTES) {
            out_.fail("the run is too long for a WAV file");
            return;
        }
        bytes_.clear();
        appendLittleEndian(samples, frames, bytes_);
        out_.write(bytes_.data(), bytes_.size());
    }
    bool finish(uint64_t) override {
        if (!out_.failed() && out_.canSeek()) {
            const std::vector<uint8_t> header = wavHeader(rate_, static_cast<uint32_t>(dataBytes_));
            out_.writeAt(0, header.data(), header.size());
        }
        return out_.finish();
    }
    void abandon() override { out_.abandon(); }
    std::string error() const override { return out_.error(); }
    std::filesystem::path file() const override { return file_; }

  private:
    std::filesystem::path file_;
    uint32_t rate_;
    OutputFile out_;
    uint64_t dataBytes_ = 0;
    std::vector<uint8_t> bytes_;
};

// libFLAC writes through callbacks: appended as it goes, STREAMINFO rewritten at the end where
// the file can seek.
class FlacSink : public SoundSink {
  public:
    FlacSink(std::filesystem::path file, uint32_t rate) : file_(std::move(file)), rate_(rate) {}
    ~FlacSink() override {
        if (encoder_ != nullptr) FLAC__stream_encoder_delete(encoder_);
    }
    bool open(std::string& error) {
        if (!out_.open(file_)) {
            error = out_.error();
            return false;
        }
        encoder_ = FLAC__stream_encoder_new();
        const bool set = encoder_ != nullptr &&
                         FLAC__stream_encoder_set_channels(encoder_, CHANNELS) &&
                         FLAC__stream_encoder_set_bits_per_sample(encoder_, FLAC_BITS) &&
                         FLAC__stream_encoder_set_sample_rate(encoder_, rate_) &&
                         FLAC__stream_encoder_set_compression_level(encoder_, FLAC_COMPRESSION);
        if (!set ||
            FLAC__stream_encoder_init_stream(encoder_, writeBytes, seekTo, tellWhere, nullptr,
                                             this) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
            out_.abandon();
            error = "cannot write " + file_.string() + ": the FLAC encoder did not start";
            return false;
        }
        return true;
    }
    void write(const int16_t* samples, size_t frames) override {
        if (out_.failed()) return;
        wide_.resize(frames * CHANNELS);
        std::copy(samples, samples + frames * CHANNELS, wide_.begin());
        if (!FLAC__stream_encoder_process_interleaved(encoder_, wide_.data(),
                                                      static_cast<uint32_t>(frames))) {
            out_.fail("the FLAC encoder failed");
        }
    }
    bool finish(uint64_t) override {
        if (!FLAC__stream_encoder_finish(encoder_)) out_.fail("the FLAC encoder failed");
        return out_.finish();
    }
    void abandon() override { out_.abandon(); }
    std::string error() const override { return out_.error(); }
    std::filesystem::path file() const override { return file_; }

  private:
    static FLAC__StreamEncoderWriteStatus writeBytes(const FLAC__StreamEncoder*,
                                                     const FLAC__byte buffer[], size_t bytes,
                                                     uint32_t, uint32_t, void* self) {
        auto& sink = *static_cast<FlacSink*>(self);
        const bool ok = sink.offset_ == sink.end_ ? sink.out_.write(buffer, bytes)
                                                  : sink.out_.writeAt(sink.offset_, buffer, bytes);
        sink.offset_ += bytes;
        sink.end_ = std::max(sink.end_, sink.offset_);
        return ok ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                  : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    static FLAC__StreamEncoderSeekStatus seekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                void* self) {
        auto& sink = *static_cast<FlacSink*>(self);
        if (!sink.out_.canSeek()) return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
        sink.offset_ = offset;
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamEncoderTellStatus tellWhere(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                   void* self) {
        auto& sink = *static_cast<FlacSink*>(self);
        if (!sink.out_.canSeek()) return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
        *offset = sink.offset_;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    std::filesystem::path file_;
    uint32_t rate_;
    OutputFile out_;
    FLAC__StreamEncoder* encoder_ = nullptr;
    std::vector<FLAC__int32> wide_;  // libFLAC takes 32-bit samples
    uint64_t offset_ = 0;            // where libFLAC writes next
    uint64_t end_ = 0;               // bytes in the file
};

class PipeSink : public SoundSink {
  public:
    PipeSink(int fd, std::string name) { out_.adopt(fd, std::move(name)); }
    void write(const int16_t* samples, size_t frames) override {
        bytes_.clear();
        appendLittleEndian(samples, frames, bytes_);
        out_.write(bytes_.data(), bytes_.size()) && out_.flush();
    }
    bool finish(uint64_t) override { return out_.finish(); }
    void abandon() override { out_.abandon(); }
    std::string error() const override { return out_.error(); }
    bool wantsLead() const override { return true; }

  private:
    OutputFile out_;
    std::vector<uint8_t> bytes_;
};

}  // namespace

RunSound::RunSound(host::Music& music) : music_(music) {}

RunSound::~RunSound() {
    abandon();
}

bool RunSound::addWav(const std::filesystem::path& file, std::string& error) {
    auto sink = std::make_unique<WavSink>(file, music_.sampleRate());
    if (!sink->open(error)) return false;
    sinks_.push_back(std::move(sink));
    return true;
}

bool RunSound::addFlac(const std::filesystem::path& file, std::string& error) {
    auto sink = std::make_unique<FlacSink>(file, music_.sampleRate());
    if (!sink->open(error)) return false;
    sinks_.push_back(std::move(sink));
    return true;
}

void RunSound::addPipe(int fd, std::string name) {
    sinks_.push_back(std::make_unique<PipeSink>(fd, std::move(name)));
}

void RunSound::advance(uint64_t ns, uint64_t musicNs) {
    if (sinks_.empty()) return;
    const uint64_t target = framesForDuration(musicNs, music_.sampleRate());
    if (!thread_.joinable()) {
        leadFrames_ = framesForDuration(ns - std::min(ns, musicNs), music_.sampleRate());
        threadDone_ = false;
        thread_ = std::thread([this] { renderLoop(); });
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (target < targetFrames_ + PIECE_FRAMES) return;  // about a piece at a time
        targetFrames_ = target;
    }
    changed_.notify_one();
}

void RunSound::end(uint64_t ns, uint64_t musicNs) {
    if (sinks_.empty()) return;
    advance(ns, musicNs);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        targetFrames_ = std::max(targetFrames_, framesForDuration(musicNs, music_.sampleRate()));
        ended_ = true;
    }
    changed_.notify_one();
}

void RunSound::join() {
    if (thread_.joinable()) interruptUntilDone(thread_, threadDone_);
}

void RunSound::abandon() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    // An encoder is ended before this (its recorder's abandon): a write waiting on its pipe
    // returns, and the thread stops.
    join();
    for (auto& sink : sinks_) sink->abandon();
    sinks_.clear();
}

// The music is read in fixed pieces from its start, whatever the run's pace: the sound is the
// same bit for bit from run to run (libopenmpt's output depends a little on how it is read), and
// the same as a whole-file render that asks for a second at a time, which the player reads 4096
// frames at a time.
static size_t pieceAt(uint64_t rendered) {
    const uint64_t inSecond = rendered % SECOND_FRAMES;
    return static_cast<size_t>(std::min<uint64_t>(PIECE_FRAMES, SECOND_FRAMES - inSecond));
}

void RunSound::renderLoop() {
    std::vector<int16_t> chunk(PIECE_FRAMES * CHANNELS);
    // The lead: silence before the music started, for the pipes only.
    std::fill(chunk.begin(), chunk.end(), int16_t{0});
    for (uint64_t left = leadFrames_; left > 0;) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(left, PIECE_FRAMES));
        for (auto& sink : sinks_) {
            if (sink->wantsLead()) sink->write(chunk.data(), count);
        }
        left -= count;
    }
    uint64_t rendered = 0;
    bool complete = false;
    for (;;) {
        uint64_t target = 0;
        bool ended = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] {
                return targetFrames_ >= rendered + pieceAt(rendered) || ended_ || stopping_;
            });
            if (stopping_ || stopRequested()) break;
            target = targetFrames_;
            ended = ended_;
            if (ended && rendered >= target) {
                complete = true;
                break;
            }
        }
        for (;;) {
            size_t count = pieceAt(rendered);
            if (rendered + count > target) {
                if (!ended) break;  // a whole piece at a time until the end
                count = static_cast<size_t>(target - rendered);
            }
            music_.render(chunk.data(), count);
            for (auto& sink : sinks_) sink->write(chunk.data(), count);
            rendered += count;
            if (rendered >= target || stopRequested()) break;
        }
    }
    if (complete) {
        for (auto& sink : sinks_) {
            if (sink->finish(rendered)) {
                if (!sink->file().empty()) written_.push_back(sink->file());
            } else if (!sink->file().empty()) {
                problems_.push_back(sink->error());  // a pipe's encoder says its own
            }
        }
        sinks_.clear();
    }
    threadDone_ = true;
}

}  // namespace frontend

namespace frontend {

namespace {

// --record run.wav or run.flac: the run's sound and no picture; the sound writes the file.
class SoundAloneRecorder : public Recorder {
  public:
    void show(uint64_t, platform::ScanFrame&) override {}
    void endPictures(uint64_t) override {}
    bool finish(std::string&) override { return true; }
    void abandon() override {}
    uint64_t framesWritten() const override { return 0; }
    bool takesPictures() const override { return false; }
    std::string summary() const override { return {}; }  // the sound's file is said as written
};

}  // namespace

std::unique_ptr<Recorder> openSoundAlone(const std::filesystem::path& file, RecordFormat format,
                                         RunSound* sound, std::string& error) {
    if (sound == nullptr) {
        error = "cannot write " + file.string() + ": the run has no sound";
        return nullptr;
    }
    const bool opened =
        format == RecordFormat::Flac ? sound->addFlac(file, error) : sound->addWav(file, error);
    if (!opened) return nullptr;
    return std::make_unique<SoundAloneRecorder>();
}

}  // namespace frontend
