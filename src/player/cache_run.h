// SPDX-License-Identifier: MIT
// The run a frame cache holds: the part played from power-on on the virtual clock by a player of
// its own, with the seed and the key presses of the player shown, every displayed frame handed
// on. It runs as fast as the computer allows (a whole run in well under a second natively) and
// starts no thread: a window runs it on a thread of its own, a web page in a second worker.
#pragma once

#include <functional>
#include <vector>

#include "player/frame_cache.h"
#include "player/player.h"

namespace player {

// Where the run's frames go, on the run's thread.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // Every displayed frame in order, from the first; false ends the run at once.
    virtual bool frame(const platform::Machine& machine, const FrameInfo& info) = 0;
};

enum class CacheRunEnd {
    PartEnded,  // the sink saw the run's last frame
    Stopped,    // the sink ended it
};

// The config of the player shown, as a cache run plays it: from power-on with `keys`, on the
// virtual clock, quiet, without the opening moment, the pause or the rate. Its seed must be set
// (Status::seed of the player shown), or the run would be another.
PlayerConfig cacheRunConfig(const PlayerConfig& shown, uint32_t seed,
                            const std::vector<KeyPress>& keys);

CacheRunEnd runForCache(const PlayerConfig& config, FrameSink& sink);

// The frame after which two key logs' runs may differ: the earliest press one has and the other
// has not. None when they are the same.
std::optional<uint64_t> firstDifference(const std::vector<KeyPress>& a,
                                        const std::vector<KeyPress>& b);

// A sink that fills a cache, skipping the frames it holds already (a run again from power-on
// after the keys changed).
class CacheFiller : public FrameSink {
  public:
    explicit CacheFiller(FrameCache& cache) : cache_(cache) {}
    bool frame(const platform::Machine& machine, const FrameInfo& info) override;

  private:
    FrameCache& cache_;
    platform::ScanFrame scan_;
};

}  // namespace player
