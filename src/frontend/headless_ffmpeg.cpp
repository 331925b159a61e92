// SPDX-License-Identifier: MIT
// H.264 in .mp4 or .mkv through ffmpeg, in one pass with the sound: the pictures go down one pipe
// as the encoder's own 4:2:0 planes at 640x400 (each screen pixel a 2x2 block, so that every
// pixel keeps a colour sample of its own), the run's sound down a second, and ffmpeg writes a
// temporary file of ours beside the one asked for, put in place once ffmpeg has finished well.
// ffmpeg's messages are kept apart and its last line is the reason given when it fails.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "frontend/headless_output.h"
#include "frontend/headless_pipeline.h"
#include "frontend/headless_recorders.h"
#include "frontend/headless_signals.h"
#include "frontend/headless_sound.h"

extern char** environ;

namespace frontend {

namespace {

constexpr int ENCODED_WIDTH = 2 * CANVAS_WIDTH;
constexpr int ENCODED_HEIGHT = 2 * CANVAS_HEIGHT;
constexpr size_t LUMA_BYTES = size_t{ENCODED_WIDTH} * ENCODED_HEIGHT;
constexpr size_t CHROMA_BYTES = size_t{CANVAS_WIDTH} * CANVAS_HEIGHT;
constexpr size_t SCREEN_SAMPLES = size_t{CANVAS_WIDTH} * CANVAS_HEIGHT;
constexpr int SOUND_FD_IN_FFMPEG = 3;  // "pipe:3"
constexpr int FIRST_SAFE_FD = 10;      // above any descriptor the child sets up
constexpr int PIPE_BYTES = 1 << 20;    // a few frames in flight
constexpr unsigned CONVERTERS = 2;
// ffmpeg opens its inputs one after the other and reads some of the sound (a quarter of a second,
// with the least probing) before it reads more pictures; the sound can only go as far as the run,
// so the run must be able to get that far ahead of the pictures ffmpeg has read: about half a
// second of them in flight.
constexpr size_t PICTURES_IN_FLIGHT = 40;
constexpr size_t MAX_MESSAGE_BYTES = 1 << 16;
constexpr int EXIT_UNKNOWN = -1;

// The encoder's settings. x264's fastest preset with CABAC and B-frames back: at CRF 22 it keeps
// the quality of the slower "veryfast" at CRF 18 (45 dB PSNR over the run, against 44.7) in a
// third of the time, for a quarter more bytes. AAC at 192 kb/s with ffmpeg's fast coder: half
// the time of its default one, which ffmpeg spends on its one main thread beside the pictures,
// and nearer the music by signal to noise (49 dB against 31).
const std::vector<std::string> X264_SETTINGS = {
    "-c:v", "libx264", "-preset", "ultrafast", "-x264-params", "cabac=1:bframes=3", "-crf", "22"};
const std::vector<std::string> AAC_SETTINGS = {"-c:a", "aac", "-aac_coder", "fast", "-b:a",
                                               "192k"};

std::string rateText() {
    return std::to_string(VIDEO_RATE_NUMERATOR) + "/" + std::to_string(VIDEO_RATE_DENOMINATOR);
}

std::vector<std::string> ffmpegArguments(RecordFormat format, const std::filesystem::path& file,
                                         bool withSound) {
    std::vector<std::string> args = {
        "ffmpeg",
        "-nostdin",
        "-hide_banner",
        "-loglevel",
        "error",
        "-y",
        "-thread_queue_size",
        "64",
        "-f",
        "rawvideo",
        "-pixel_format",
        "yuv420p",
        "-video_size",
        std::to_string(ENCODED_WIDTH) + "x" + std::to_string(ENCODED_HEIGHT),
        "-framerate",
        rateText(),
        "-i",
        "pipe:0"};
    if (withSound) {
        args.insert(args.end(), {"-thread_queue_size", "64", "-probesize", "32", "-analyzeduration",
                                 "0", "-f", "s16le", "-ar", "48000", "-ac", "2", "-i",
                                 "pipe:" + std::to_string(SOUND_FD_IN_FFMPEG)});
    }
    args.insert(args.end(), {"-map", "0:v"});
    if (withSound) args.insert(args.end(), {"-map", "1:a"});
    args.insert(args.end(), X264_SETTINGS.begin(), X264_SETTINGS.end());
    args.insert(args.end(), {"-vf",
                             "setsar=" + std::to_string(SAMPLE_ASPECT_WIDTH) + "/" +
                                 std::to_string(SAMPLE_ASPECT_HEIGHT),
                             "-colorspace", "smpte170m", "-color_range", "tv"});
    if (withSound) args.insert(args.end(), AAC_SETTINGS.begin(), AAC_SETTINGS.end());
    args.insert(args.end(), {"-max_muxing_queue_size", "4096"});
    if (format == RecordFormat::Mp4) {
        args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
    } else {
        args.insert(args.end(), {"-f", "matroska"});
    }
    // "file:" so that no part of the name is taken for one of ffmpeg's protocols.
    args.push_back("file:" + file.string());
    return args;
}

// A descriptor moved up out of the way of the child's 0 to 3, close-on-exec.
int movedUp(int fd) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, FIRST_SAFE_FD);
    ::close(fd);
    return moved;
}

struct Pipe {
    int read = -1;
    int write = -1;
    bool make() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read = movedUp(fds[0]);
        write = movedUp(fds[1]);
        fcntl(write, F_SETPIPE_SZ, PIPE_BYTES);  // fewer, larger writes; any size works
        return read >= 0 && write >= 0;
    }
    void closeBoth() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
        read = write = -1;
    }
};

// Starts `args` in a process group of its own (a Ctrl+C at the terminal is ours to pass on),
// with the signals at their defaults, `fds` as (descriptor, the child's number) and standard
// error into `messagesFd`. The process id, 0 with the reason in `error`.
pid_t spawnTool(const std::vector<std::string>& args, const std::vector<std::pair<int, int>>& fds,
                int messagesFd, std::string& error) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [fd, childFd] : fds) posix_spawn_file_actions_adddup2(&actions, fd, childFd);
    if (messagesFd >= 0) posix_spawn_file_actions_adddup2(&actions, messagesFd, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, args.front().c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        error = "cannot start " + args.front() + ": " + std::strerror(spawned);
        return 0;
    }
    return pid;
}

// The tool's exit code; EXIT_UNKNOWN when a signal ended it, or when a stop was asked for while
// waiting (the tool is then killed and waited for).
int waitForTool(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) != pid) {
        if (errno != EINTR) return EXIT_UNKNOWN;
        if (stopRequested()) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) != pid && errno == EINTR) {
            }
            return EXIT_UNKNOWN;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_UNKNOWN;
}

// The last line of what the tool said, without ffmpeg's "[mp4 @ 0x...] " prefix.
std::string lastLine(int messagesFd) {
    std::string text(MAX_MESSAGE_BYTES, '\0');
    const ssize_t size = pread(messagesFd, text.data(), text.size(), 0);
    text.resize(size > 0 ? static_cast<size_t>(size) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::string line = text.substr(text.find_last_of('\n') + 1);
    if (line.starts_with("[")) {
        const size_t close = line.find("] ");
        if (close != std::string::npos) line.erase(0, close + 2);
    }
    return line;
}

// The video packets ffprobe finds in `file`, 0 for a file it cannot read; nullopt when there is
// no ffprobe to ask. ffmpeg can end with success although the end of its file could not be
// written (a full disk): the file itself tells.
std::optional<uint64_t> framesInFile(const std::filesystem::path& file) {
    Pipe out;
    if (!out.make()) return std::nullopt;
    std::string error;
    const pid_t pid = spawnTool(
        {"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-count_packets", "-show_entries",
         "stream=nb_read_packets", "-of", "csv=p=0", "file:" + file.string()},
        {{out.write, STDOUT_FILENO}}, -1, error);
    ::close(out.write);
    out.write = -1;
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out.read, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR && !stopRequested()) continue;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    out.closeBoth();
    if (pid == 0) return std::nullopt;
    uint64_t frames = 0;
    if (waitForTool(pid) != 0 ||
        std::from_chars(text.data(), text.data() + text.size(), frames).ec != std::errc{}) {
        return 0;
    }
    return frames;
}

// The screen's samples as the encoder's planes: luma doubled both ways, the colour differences
// one per screen pixel.
void convertTo420(FrameJob& job) {
    thread_local std::vector<uint8_t> screen(3 * SCREEN_SAMPLES);
    composePlanes(job.picture, screen.data(), screen.data() + SCREEN_SAMPLES,
                  screen.data() + 2 * SCREEN_SAMPLES);
    job.bytes.resize(LUMA_BYTES + 2 * CHROMA_BYTES);
    uint8_t* luma = job.bytes.data();
    for (int y = 0; y < CANVAS_HEIGHT; ++y) {
        const uint8_t* source = &screen[size_t(y) * CANVAS_WIDTH];
        uint8_t* row = luma + size_t(2 * y) * ENCODED_WIDTH;
        for (int x = 0; x < CANVAS_WIDTH; ++x) row[2 * x] = row[2 * x + 1] = source[x];
        std::memcpy(row + ENCODED_WIDTH, row, ENCODED_WIDTH);
    }
    std::memcpy(job.bytes.data() + LUMA_BYTES, screen.data() + SCREEN_SAMPLES, 2 * CHROMA_BYTES);
}

class FfmpegRecorder : public Recorder {
  public:
    FfmpegRecorder(const std::filesystem::path& file, RecordFormat format)
        : file_(file), format_(format) {}
    ~FfmpegRecorder() override { abandon(); }

    bool open(RunSound* sound, std::string& error) {
        // Created here, exclusively: a name that cannot be written is known before the run, and
        // said as the name asked for.
        if (!output_.reserve(file_)) {
            error = output_.error();
            return false;
        }
        messagesFd_ = movedUp(memfd_create("ffmpeg messages", MFD_CLOEXEC));
        Pipe video;
        Pipe audio;
        const bool withSound = sound != nullptr;
        if (messagesFd_ < 0 || !video.make() || (withSound && !audio.make())) {
            error = "cannot start ffmpeg for " + file_.string() + ": " + std::strerror(errno);
            video.closeBoth();
            audio.closeBoth();
            output_.abandon();
            return false;
        }
        std::vector<std::pair<int, int>> fds = {{video.read, STDIN_FILENO}};
        if (withSound) fds.emplace_back(audio.read, SOUND_FD_IN_FFMPEG);
        encoder_ = spawnTool(ffmpegArguments(format_, output_.writingPath(), withSound), fds,
                             messagesFd_, error);
        ::close(video.read);
        if (withSound) ::close(audio.read);
        if (encoder_ == 0) {
            ::close(video.write);
            if (withSound) ::close(audio.write);
            output_.abandon();
            return false;
        }
        // A dying encoder must show as a failed write, not end the whole program.
        signal(SIGPIPE, SIG_IGN);
        pictures_.adopt(video.write, "the pipe into ffmpeg");
        if (withSound) sound->addPipe(audio.write, "the sound's pipe into ffmpeg");
        pipeline_ = std::make_unique<FramePipeline>(
            FramePipeline::workersUpTo(CONVERTERS), convertTo420,
            [this](FrameJob& job) { return writeJob(job); }, PICTURES_IN_FLIGHT);
        return true;
    }

    void show(uint64_t ns, platform::ScanFrame& frame) override { held_.show(ns, frame); }

    void endPictures(uint64_t ns) override {
        held_.end(ns);
        pipeline_->drain();
        pipeline_->stop();
        picturesWritten_ = !failed_ && pictures_.finish();  // ffmpeg sees the end
    }

    bool finish(std::string& error) override {
        const int exitCode = waitForTool(encoder_);
        encoder_ = 0;
        std::string reason;
        if (exitCode != 0) {
            reason = "ffmpeg failed";
        } else if (!picturesWritten_) {
            reason = "ffmpeg stopped reading the pictures";
        } else if (const uint64_t found =
                       framesInFile(output_.writingPath()).value_or(held_.frames());
                   found != held_.frames()) {
            reason = "ffmpeg wrote " + std::to_string(found) + " of " +
                     std::to_string(held_.frames()) + " frames";
        }
        if (!reason.empty()) {
            // What ffmpeg said last is the reason, when it said anything.
            std::string said = lastLine(messagesFd_);
            // ffmpeg names the file it writes; the user knows the one asked for.
            const std::string writing = "file:" + output_.writingPath().string();
            for (size_t at; (at = said.find(writing)) != std::string::npos;) {
                said.replace(at, writing.size(), file_.string());
            }
            output_.fail(said.empty() ? reason : reason + ": " + said);
        }
        if (!output_.finish()) {
            error = output_.error();
            return false;
        }
        return true;
    }

    void abandon() override {
        if (pipeline_) pipeline_->stop();
        pictures_.abandon();
        if (encoder_ > 0) {
            kill(encoder_, SIGKILL);
            int status = 0;
            while (waitpid(encoder_, &status, 0) < 0 && errno == EINTR) {
            }
            encoder_ = 0;
        }
        output_.abandon();
        if (messagesFd_ >= 0) ::close(messagesFd_);
        messagesFd_ = -1;
    }

    uint64_t framesWritten() const override { return held_.frames(); }
    std::string summary() const override {
        return file_.string() + " (" + std::to_string(framesWritten()) + " frames)";
    }

  private:
    bool writeJob(FrameJob& job) {
        for (uint64_t i = 0; i < job.count; ++i) {
            if (!pictures_.write(job.bytes.data(), job.bytes.size())) {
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
    RecordFormat format_;
    OutputFile output_;    // the file ffmpeg writes, reserved beside the one asked for
    OutputFile pictures_;  // the pipe into ffmpeg, the pipeline writer's
    int messagesFd_ = -1;  // ffmpeg's standard error
    pid_t encoder_ = 0;
    bool picturesWritten_ = false;
    std::atomic<bool> failed_{false};
    HeldPicture held_{
        VIDEO_RATE_NUMERATOR, VIDEO_RATE_DENOMINATOR,
        [this](platform::ScanFrame& p, uint64_t first, uint64_t count) { emit(p, first, count); }};
    std::unique_ptr<FramePipeline> pipeline_;
};

}  // namespace

std::unique_ptr<Recorder> openFfmpeg(const std::filesystem::path& file, RecordFormat format,
                                     RunSound* sound, std::string& error) {
    if (!ffmpegInstalled()) {
        error = "writing " + file.string() +
                " needs ffmpeg, which is not installed (apt-get install ffmpeg, or record .y4m)";
        return nullptr;
    }
    auto recorder = std::make_unique<FfmpegRecorder>(file, format);
    if (!recorder->open(sound, error)) return nullptr;
    return recorder;
}

}  // namespace frontend
