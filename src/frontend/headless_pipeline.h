// SPDX-License-Identifier: MIT
// The recorder's frames on several threads: the run's thread only hands each picture over, workers
// turn pictures into bytes side by side, and one writer puts them out in order, so that neither
// the conversion nor the writing holds the emulation up.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/machine.h"

namespace frontend {

struct FrameJob {
    platform::ScanFrame picture;  // what the frames show
    uint64_t first = 0;           // the number of the first frame it stands for
    uint64_t count = 0;           // how many frames in a row show it
    std::vector<uint8_t> bytes;   // the work's result, for the writer
    // The picture handed over before this one, for a recorder that sends only what changed.
    platform::ScanFrame previous;
    // A GIF frame instead of a picture: the changed rectangle of indices, its place and the
    // palette in 8 bits.
    std::vector<uint8_t> indices;
    int left = 0, top = 0, width = 0, height = 0;
    std::array<uint8_t, 768> palette{};
};

class FramePipeline {
  public:
    // On a worker: fills job.bytes from the rest. Any number at once, each with its own job.
    using Work = std::function<void(FrameJob& job)>;
    // On the writer, one job after the other in the order handed over; false stops the pipeline
    // (a failed write): later jobs are dropped.
    using Write = std::function<bool(FrameJob& job)>;

    // `slots`: jobs in flight at most (handed over, not written yet); 0 for a few more than the
    // workers.
    FramePipeline(unsigned workers, Work work, Write write, size_t slots = 0);
    ~FramePipeline();  // drops what is not written yet
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // The run's thread: a job to fill (waits while every one is in use), then handed over;
    // nullptr when a stop signal came while it waited.
    FrameJob* next();
    void submit();
    // Waits until every job handed over is written; false when a write failed or a stop signal
    // came.
    bool drain();
    // Drops what is not written yet and ends the threads.
    void stop();
    bool failed() const;

    // `wanted` workers where the computer has the cores for them: at least one, and no more
    // than the cores beside the run's thread and the writer.
    static unsigned workersUpTo(unsigned wanted);

  private:
    enum class Slot { Free, Filling, Ready, Working, Done };
    void workLoop();
    void writeLoop();

    Work work_;
    Write write_;
    std::vector<FrameJob> jobs_;
    std::vector<Slot> state_;
    mutable std::mutex mutex_;             // guards everything below and state_
    std::condition_variable workWaiting_;  // a job handed over, for a worker
    std::condition_variable jobDone_;      // a job worked on, for the writer
    std::condition_variable slotFree_;     // a job written, for the run's thread
    uint64_t submitted_ = 0;               // jobs handed over
    uint64_t started_ = 0;                 // jobs a worker has taken
    uint64_t written_ = 0;                 // jobs the writer is done with
    bool stopping_ = false;
    bool failed_ = false;
    std::atomic<bool> writerDone_{false};  // the writer's loop has returned
    std::vector<std::thread> threads_;     // last: they start once everything above exists
};

}  // namespace frontend
