// SPDX-License-Identifier: MIT
// The run's sound: the music rendered once, on a thread of its own while the run goes on, and
// given to every file that wants it: WAV files (the run's run.wav, the one beside a .y4m, a
// --record of the sound alone), a FLAC file and an encoder's pipe. Each file is as long as the
// emulated time the music played; a pipe's sound starts with the silence before the music did,
// so that it lines up with the picture beside it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/music.h"

namespace frontend {

class SoundSink;

class RunSound {
  public:
    explicit RunSound(host::Music& music);
    ~RunSound();  // an unfinished sound is abandoned
    RunSound(const RunSound&) = delete;
    RunSound& operator=(const RunSound&) = delete;

    // Files and pipes, before the first advance(). A file is opened (created) now: false with
    // the reason in `error` when it cannot be.
    bool addWav(const std::filesystem::path& file, std::string& error);
    bool addFlac(const std::filesystem::path& file, std::string& error);
    // The sound of a picture beside it (an encoder's input): raw 16-bit stereo, closed at the end.
    void addPipe(int fd, std::string name);
    bool empty() const { return sinks_.empty(); }

    // The run's thread: at emulated time `ns` the music has played `musicNs`. The first call
    // starts the rendering thread.
    void advance(uint64_t ns, uint64_t musicNs);
    // The run has ended there: the rest is rendered and every file finished, on the thread;
    // join() waits for it.
    void end(uint64_t ns, uint64_t musicNs);
    void join();
    // Stops at once: nothing of the files is left, the pipes are closed.
    void abandon();

    // After join(): the files written, and one line for each that could not be.
    const std::vector<std::filesystem::path>& written() const { return written_; }
    const std::vector<std::string>& problems() const { return problems_; }

  private:
    void renderLoop();

    host::Music& music_;
    std::vector<std::unique_ptr<SoundSink>> sinks_;
    std::vector<std::filesystem::path> written_;
    std::vector<std::string> problems_;
    std::mutex mutex_;                 // guards the four below
    std::condition_variable changed_;  // more to render, the end, or a stop
    uint64_t targetFrames_ = 0;        // music frames due so far
    bool ended_ = false;
    bool stopping_ = false;
    uint64_t leadFrames_ = 0;              // silence before the music, for the pipes
    std::atomic<bool> threadDone_{false};  // the rendering loop has returned
    std::thread thread_;
};

}  // namespace frontend
