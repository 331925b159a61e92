#include "frontend/cache_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include "shell/sync.h"

namespace frontend {

namespace {

// Below the machine's and the window's threads: the cache only ever uses what they leave.
constexpr int CACHE_NICENESS = 10;

void lowerThisThreadsPriority() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), CACHE_NICENESS);
}

}  // namespace

CacheThread::CacheThread(const player::PlayerConfig& shown, size_t budgetBytes)
    : shown_(shown), cache_(budgetBytes) {}

CacheThread::~CacheThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void CacheThread::start(uint32_t seed, bool fill) {
    std::lock_guard lock(mutex_);
    if (seed_) return;
    seed_ = seed;
    fill_ = fill;
    started_ = Clock::now();
    thread_ = std::thread([this] { run(); });
}

void CacheThread::keysChanged(const std::vector<player::KeyPress>& keys) {
    {
        std::lock_guard lock(mutex_);
        if (const auto from = player::firstDifference(keys_, keys)) {
            validUpTo_ = validUpTo_ ? std::min(*validUpTo_, *from) : *from;
        }
        keys_ = keys;
        keysNew_ = true;
    }
    changed_.notify_all();
}

bool CacheThread::valid(uint64_t frame) const {
    return cache_.has(frame) && (!validUpTo_ || frame <= *validUpTo_);
}

CacheThread::Read CacheThread::frame(uint64_t frame, platform::ScanFrame& out,
                                     player::FrameInfo& info) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return Read::Busy;
    if (!valid(frame) || !cache_.decode(frame, out)) return Read::Missing;
    info = cache_.info(frame);
    return Read::Found;
}

std::optional<uint64_t> CacheThread::frameAtTime(uint64_t ns) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return std::nullopt;
    const std::optional<uint64_t> frame = cache_.frameAtTime(ns);
    if (!frame) return std::nullopt;
    if (validUpTo_ && *frame > *validUpTo_) return valid(*validUpTo_) ? validUpTo_ : std::nullopt;
    return frame;
}

player::Timeline CacheThread::timeline() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return lastTimeline_;
    // What is cached beyond validUpTo_ is another run's.
    lastTimeline_ = validUpTo_ ? estimate_ : player::extended(cache_.timeline(), estimate_);
    return lastTimeline_;
}

std::optional<uint64_t> CacheThread::reachNs() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return std::nullopt;
    if (cache_.empty()) return std::nullopt;
    uint64_t last = cache_.lastFrame();
    if (validUpTo_) last = std::min(last, *validUpTo_);
    if (!cache_.has(last)) return std::nullopt;
    return cache_.info(last).emulatedNs;
}

std::optional<player::FrameInfo> CacheThread::infoAtTime(uint64_t ns) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return std::nullopt;
    const std::optional<uint64_t> frame = cache_.frameAtTime(ns);
    if (!frame || !valid(*frame)) return std::nullopt;
    return cache_.info(*frame);
}

std::optional<uint64_t> CacheThread::lastFrame() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return std::nullopt;
    if (!cache_.complete() || validUpTo_ || keysNew_) return std::nullopt;
    return cache_.lastFrame();
}

CacheThread::Figures CacheThread::figures() {
    std::lock_guard lock(mutex_);
    return {cache_.frames(), cache_.bytes(), cache_.complete(), buildSeconds_};
}

void CacheThread::run() {
    lowerThisThreadsPriority();
    // Where the orders fall, from the music, until the run has been followed.
    const player::Timeline estimate = player::estimatedTimeline(*shown_.music, shell::END_ORDER);
    std::unique_lock lock(mutex_);
    estimate_ = estimate;
    if (!fill_) return;
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || keysNew_ || !cache_.complete(); });
        if (stopping_) return;
        if (validUpTo_) cache_.keepUpTo(*validUpTo_);
        validUpTo_.reset();
        keysNew_ = false;
        const player::PlayerConfig config = player::cacheRunConfig(shown_, *seed_, keys_);
        // Each frame goes in under the lock; a change of the presses or the end stops the run.
        // Each frame is coded outside the lock and kept under it, so that the window's thread never
        // waits for more than a copy (nor for this thread, at its lower priority, to run again).
        struct Sink : player::FrameSink {
            CacheThread& owner;
            platform::ScanFrame scan;
            uint64_t skipUpTo = 0;  // frames already held
            bool full = false;
            explicit Sink(CacheThread& o) : owner(o), skipUpTo(o.cache_.lastFrame()) {}
            bool frame(const platform::Machine& machine, const player::FrameInfo& info) override {
                if (info.frame > skipUpTo) {
                    machine.scanOut(scan);
                    full = !owner.cache_.encode(scan, info);
                }
                std::lock_guard guard(owner.mutex_);
                if (owner.stopping_ || owner.keysNew_) return false;
                if (info.frame > skipUpTo && !full) full = !owner.cache_.commit();
                return !full;
            }
        } sink(*this);
        lock.unlock();
        const player::CacheRunEnd end = player::runForCache(config, sink);
        lock.lock();
        if (end == player::CacheRunEnd::PartEnded) {
            cache_.finish();
            buildSeconds_ = std::chrono::duration<double>(Clock::now() - started_).count();
        } else if (sink.full) {
            // Over its budget: what it holds stays, and it runs no more for these presses.
            changed_.wait(lock, [this] { return stopping_ || keysNew_; });
        }
    }
}

}  // namespace frontend
