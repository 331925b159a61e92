/*
 * Plays a part through a Player of its own and feeds each frame it shows to a FrameSink. The stop
 * signal travels back in steps: the sink returns false, CacheFrontend remembers it, and the next
 * poll stops the player. CacheFiller is the sink that scans a frame out of the machine and appends
 * it to a FrameCache.
 */
#include "player/cache_run.h"

#include <algorithm>

namespace player {

namespace {

// The player's frontend in a cache run: every frame to the sink; nothing to ask, never paused.
class CacheFrontend : public Frontend {
  public:
    explicit CacheFrontend(FrameSink& sink) : sink_(sink) {}
    void showFrame(const platform::Machine& machine, const Status& status) override {
        if (stopped_) return;
        // The player can't be stopped from here, so the refusal is kept until pollInput(); frames
        // shown in between no longer reach the sink.
        stopped_ =
            !sink_.frame(machine, {status.frame, status.emulatedNs, status.position, status.part});
    }
    void pollInput(Player& player) override {
        if (stopped_) player.stop();
    }
    // Nobody could end a pause in such a run, so a wait ends the run instead of hanging it.
    void waitWhilePaused(Player& player) override { player.stop(); }
    bool stopped() const { return stopped_; }

  private:
    FrameSink& sink_;
    bool stopped_ = false;
};

}  // namespace

PlayerConfig cacheRunConfig(const PlayerConfig& shown, uint32_t seed,
                            const std::vector<KeyPress>& keys) {
    PlayerConfig config = shown;
    config.machine.clock = platform::ClockMode::Virtual;
    config.machine.timeOfDay = seed;
    config.machine.echoStdout = false;
    config.machine.realClock.reset();
    config.startAt.reset();
    config.pauseAt.reset();
    config.rate = 1;
    config.keys = keys;
    return config;
}

CacheRunEnd runForCache(const PlayerConfig& config, FrameSink& sink) {
    CacheFrontend frontend(sink);
    Player player(config, frontend);
    const Outcome outcome = player.run();
    // Both conditions count: a sink that refuses the very last frame yields Stopped even though
    // the part ended.
    return outcome.ending == Ending::PartEnded && !frontend.stopped() ? CacheRunEnd::PartEnded
                                                                      : CacheRunEnd::Stopped;
}

// Both logs must be in order of refresh for the result to be the earliest difference. Presses at
// refreshes 10 and 50 against 10 and 30 give 30; 10 alone against 10 and 30 also gives 30.
std::optional<uint64_t> firstDifference(const std::vector<KeyPress>& a,
                                        const std::vector<KeyPress>& b) {
    const auto same = [](const KeyPress& x, const KeyPress& y) {
        return x.refresh == y.refresh && x.scancode == y.scancode;
    };
    const auto [inA, inB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end(), same);
    if (inA == a.end() && inB == b.end()) return std::nullopt;
    if (inA == a.end()) return inB->refresh;
    if (inB == b.end()) return inA->refresh;
    return std::min(inA->refresh, inB->refresh);
}

bool CacheFiller::frame(const platform::Machine& machine, const FrameInfo& info) {
    // Returning true without scanning out lets a repeated run pass quickly through the frames
    // held, up to the first new one.
    if (!cache_.empty() && info.frame <= cache_.lastFrame()) return true;
    machine.scanOut(scan_);
    return cache_.append(scan_, info);
}

}  // namespace player
