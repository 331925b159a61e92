// SPDX-License-Identifier: MIT
// The cache worker's entry points: a second instance of the page's WebAssembly (machines cannot
// share one) runs the part from power-on on the virtual clock with the seed and the key presses of
// the run shown, into a frame cache (player/frame_cache.h), and hands its frames out for the seek
// bar's scrubbing and the step back. Only the built-in soundtrack: a user's module stays in the
// worker that plays it.
#include <emscripten/emscripten.h>

#include <memory>
#include <vector>

#include "frontend/sdl_picture.h"
#include "frontend/web/web_bridge.h"
#include "frontend/web/web_frontend.h"
#include "frontend/web/web_timeline.h"
#include "host/counting_music.h"
#include "host/soundtrack.h"
#include "player/cache_run.h"
#include "player/frame_cache.h"
#include "shell/sync.h"

namespace {

constexpr double NS_PER_MS = 1e6;
constexpr uint8_t OPAQUE = 0xFF;
constexpr int KEY_FIELDS = 5;                    // a key press as the page passes it on
constexpr uint64_t PROGRESS_EVERY_FRAMES = 700;  // the timeline as far as it goes: 10 s a time

// The cache and the run it holds.
struct CacheState {
    std::unique_ptr<host::Music> music;
    std::unique_ptr<player::FrameCache> cache;
    uint32_t seed = 0;
    int startOrder = -1;
    std::vector<player::KeyPress> keys;
    double buildMs = 0;         // the last build, start to end
    platform::ScanFrame frame;  // the last frame handed out
    std::array<std::array<uint8_t, 4>, 256> palette{};
};
CacheState state;

std::unique_ptr<host::Music> soundtrackFrom(uint16_t startOrder) {
    if (startOrder >= host::SOUNDTRACK_ORDERS) {
        return std::make_unique<host::CountingMusic>(startOrder);
    }
    return host::soundtrackMusic(startOrder);
}

std::vector<player::KeyPress> keysFrom(const double* fields, int count) {
    std::vector<player::KeyPress> keys;
    for (int i = 0; i < count; ++i) {
        const double* key = fields + static_cast<ptrdiff_t>(i) * KEY_FIELDS;
        keys.push_back({static_cast<uint64_t>(key[0]),
                        static_cast<uint64_t>(key[1]),
                        {static_cast<uint16_t>(key[2]), static_cast<uint16_t>(key[3])},
                        static_cast<uint8_t>(key[4])});
    }
    return keys;
}

void postProgress(bool done) {
    const player::FrameCache& cache = *state.cache;
    const uint64_t reach = cache.empty() ? 0 : cache.info(cache.lastFrame()).emulatedNs;
    mazepart_post_cache_progress(
        frontend::timelineJson(cache.timeline(), false).c_str(),
        static_cast<double>(cache.frames()), static_cast<double>(cache.bytes()),
        static_cast<double>(reach) / NS_PER_MS, done ? 1 : 0, state.buildMs);
}

// Fills the cache, and tells the page how far it has come now and then.
class ProgressFiller : public player::CacheFiller {
  public:
    using CacheFiller::CacheFiller;
    bool frame(const platform::Machine& machine, const player::FrameInfo& info) override {
        if (!CacheFiller::frame(machine, info)) return false;
        if (info.frame % PROGRESS_EVERY_FRAMES == 0) postProgress(false);
        return true;
    }
};

}  // namespace

extern "C" {

// Builds (or brings up to date) the cache of the run with `seed` from music order `startOrder`
// and `keyCount` key presses (KEY_FIELDS numbers each: refresh, emulated ns, order, row, scan
// code), within `budgetBytes`. Frames before the first press that changed are kept. Posts its
// progress and its end; returns the frames held.
EMSCRIPTEN_KEEPALIVE double mazepart_web_cache_run(int seed, int startOrder, const double* keys,
                                                   int keyCount, double budgetBytes) {
    const double started = mazepart_wall_ms();
    std::vector<player::KeyPress> presses = keysFrom(keys, keyCount);
    const bool sameRun =
        state.cache && state.seed == static_cast<uint32_t>(seed) && state.startOrder == startOrder;
    if (!sameRun) {
        state.music = soundtrackFrom(static_cast<uint16_t>(startOrder));
        state.cache = std::make_unique<player::FrameCache>(static_cast<size_t>(budgetBytes));
    } else if (const auto differs = player::firstDifference(state.keys, presses)) {
        state.cache->keepUpTo(*differs);
    } else if (state.cache->complete()) {
        postProgress(true);
        return static_cast<double>(state.cache->frames());
    }
    state.seed = static_cast<uint32_t>(seed);
    state.startOrder = startOrder;
    state.keys = presses;

    player::PlayerConfig shown;
    shown.music = state.music.get();
    shown.machineName = std::string(shown.machine.machine.displayName);
    ProgressFiller filler(*state.cache);
    try {
        if (player::runForCache(player::cacheRunConfig(shown, state.seed, presses), filler) ==
            player::CacheRunEnd::PartEnded) {
            state.cache->finish();
        }
    } catch (const std::exception& error) {
        mazepart_post_error((std::string("the cache's run failed: ") + error.what()).c_str());
    }
    state.buildMs = mazepart_wall_ms() - started;
    postProgress(true);
    return static_cast<double>(state.cache->frames());
}

// Posts the cached frame `frame` (or, for a frame of 0, the first at or after `ms` of emulated
// time), as the player's worker posts a frame, answering request `request`; a frame not held is
// posted as missing.
EMSCRIPTEN_KEEPALIVE void mazepart_web_cache_frame(double frame, double ms, int request) {
    player::FrameCache* cache = state.cache.get();
    uint64_t wanted = static_cast<uint64_t>(frame);
    if (cache && wanted == 0) {
        wanted =
            cache->frameAtTime(static_cast<uint64_t>(std::max(ms, 0.0) * NS_PER_MS)).value_or(0);
    }
    platform::ScanFrame& out = state.frame;
    if (!cache || wanted == 0 || !cache->decode(wanted, out) || out.width == 0) {
        mazepart_post_cached_frame(request, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0);
        return;
    }
    for (size_t i = 0; i < state.palette.size(); ++i) {
        state.palette[i] = {frontend::dacComponentTo8(out.dac[i * 3]),
                            frontend::dacComponentTo8(out.dac[i * 3 + 1]),
                            frontend::dacComponentTo8(out.dac[i * 3 + 2]), OPAQUE};
    }
    const player::FrameInfo& info = cache->info(wanted);
    const frontend::PictureSize shape = frontend::displayShape(out);
    mazepart_post_cached_frame(request, static_cast<double>(wanted), out.pixels.data(),
                               state.palette.data()->data(), out.width, out.height, shape.width,
                               shape.height, info.position.order, info.position.row,
                               static_cast<double>(info.emulatedNs) / NS_PER_MS);
}
}
