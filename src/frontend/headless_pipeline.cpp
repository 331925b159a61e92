/*
 * Moves jobs round a fixed ring of slots: the run's thread fills one between next() and submit(),
 * a worker converts it, and the writer puts it out and frees it. Three counters (submitted_,
 * started_, written_) only grow, and each taken modulo the ring size gives the slot for its stage.
 * The mutex guards counters and slot states but is released during the callbacks, when the slot's
 * state keeps the other threads off that job.
 */
#include "frontend/headless_pipeline.h"

#include <algorithm>
#include <chrono>

#include "frontend/headless_signals.h"

namespace frontend {

namespace {

constexpr unsigned THREADS_BESIDE_WORKERS = 2;  // the run's thread and the writer
constexpr unsigned SLOTS_BESIDE_WORKERS = 3;    // one filling, one being written, one waiting
constexpr auto STOP_POLL = std::chrono::milliseconds(20);  // how soon a wait sees a stop signal

}  // namespace

unsigned FramePipeline::workersUpTo(unsigned wanted) {
    // hardware_concurrency() may return 0 when it can't tell, hence the floor. With 8 cores, 10
    // wanted workers become 6; with 2 cores the answer is 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned spare = cores > THREADS_BESIDE_WORKERS ? cores - THREADS_BESIDE_WORKERS : 1;
    return std::clamp(wanted, 1u, spare);
}

FramePipeline::FramePipeline(unsigned workers, Work work, Write write, size_t slots)
    : work_(std::move(work)),
      write_(std::move(write)),
      jobs_(std::max<size_t>(slots, std::max(1u, workers) + SLOTS_BESIDE_WORKERS)),
      state_(jobs_.size(), Slot::Free) {
    for (unsigned i = 0; i < std::max(1u, workers); ++i)
        threads_.emplace_back([this] { workLoop(); });
    threads_.emplace_back([this] { writeLoop(); });
}

FramePipeline::~FramePipeline() {
    stop();
}

// Each next() needs its submit() before another next(): the slot stays Filling until then, so a
// second call would wait for it in vain.
FrameJob* FramePipeline::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t slot = submitted_ % jobs_.size();
    // A wait on a slow reader ends for a stop signal too.
    while (!slotFree_.wait_for(lock, STOP_POLL, [&] { return state_[slot] == Slot::Free; })) {
        if (stopRequested() || stopping_) return nullptr;
    }
    state_[slot] = Slot::Filling;
    return &jobs_[slot];
}

void FramePipeline::submit() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        state_[submitted_ % jobs_.size()] = Slot::Ready;
        ++submitted_;
    }
    workWaiting_.notify_one();
}

bool FramePipeline::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (
        !slotFree_.wait_for(lock, STOP_POLL, [&] { return written_ == submitted_ || stopping_; })) {
        if (stopRequested()) return false;
    }
    return !failed_;
}

void FramePipeline::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so that no thread can check its condition, miss the change and then
        // sleep through the notification.
        stopping_ = true;
    }
    workWaiting_.notify_all();
    jobDone_.notify_all();
    slotFree_.notify_all();
    // The constructor starts the writer last, so it is at the back. It is joined here, and the
    // loop below then skips it as no longer joinable.
    if (!threads_.empty() && threads_.back().joinable()) {
        interruptUntilDone(threads_.back(), writerDone_);
    }
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

bool FramePipeline::failed() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

void FramePipeline::workLoop() {
    blockStopSignalsHere();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        workWaiting_.wait(lock, [&] { return started_ < submitted_ || stopping_; });
        if (stopping_) return;
        // Claimed under the lock, so each job goes to one worker, in the order submitted, though
        // workers may finish out of order.
        const size_t slot = started_++ % jobs_.size();
        state_[slot] = Slot::Working;
        const bool skip = failed_;  // nothing more is written: no need to convert
        lock.unlock();
        if (!skip) work_(jobs_[slot]);
        lock.lock();
        state_[slot] = Slot::Done;
        jobDone_.notify_one();
    }
}

// The writer takes stop signals: one sent to it ends a write blocked on a reader that has stalled.
void FramePipeline::writeLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const size_t slot = written_ % jobs_.size();
        // Waits for the next job in order, not just any finished one: if job 5 is done before job
        // 4, the writer sleeps on, then finds 5 ready without another notification.
        jobDone_.wait(lock, [&] {
            return (written_ < submitted_ && state_[slot] == Slot::Done) || stopping_;
        });
        if (stopping_) {
            writerDone_ = true;
            return;
        }
        const bool write = !failed_;
        lock.unlock();
        const bool written = !write || write_(jobs_[slot]);
        lock.lock();
        if (!written) failed_ = true;
        state_[slot] = Slot::Free;
        // Dropped jobs are counted and freed too, otherwise next() and drain() would wait forever
        // after a failed write.
        ++written_;
        slotFree_.notify_one();
    }
}

}  // namespace frontend
