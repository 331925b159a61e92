// SPDX-License-Identifier: MIT
// The timeline: the frame cache (its build on a thread of its own as the window starts it, and
// its memory), a cached frame to a picture (what a scrub or a step back shows at a display
// refresh), and play at a rate on the real clock: emulated time against the wall clock, and the
// sound a device would play, at the rate's tempo, against the timeline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "bench_sound.h"
#include "frontend/audio_stream.h"
#include "frontend/cache_thread.h"
#include "frontend/sdl_picture.h"
#include "frontend/wav_writer.h"
#include "host/host.h"
#include "host/soundtrack.h"
#include "player/player.h"

namespace {

using bench_support::DeviceAtSampleRate;
using bench_support::LEAD_SECONDS;
using Clock = std::chrono::steady_clock;

constexpr uint32_t SEED = 1;
constexpr uint16_t START_ORDER = 22;

host::Music& soundtrack() {
    static const std::unique_ptr<host::ModuleMusic> music = host::soundtrackMusic(START_ORDER);
    return *music;
}

player::PlayerConfig shownConfig() {
    player::PlayerConfig config;
    config.machine.clock = platform::ClockMode::Real;
    config.machine.timeOfDay = SEED;
    config.machine.echoStdout = false;
    config.music = &soundtrack();
    return config;
}

// The cache of the whole run as the window builds it: from start() to the run's end.
void BM_FrameCacheBuild(benchmark::State& state) {
    soundtrack();
    for (auto _ : state) {
        frontend::CacheThread cache(shownConfig());
        cache.start(SEED);
        frontend::CacheThread::Figures figures;
        while (!(figures = cache.figures()).complete) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.SetIterationTime(figures.buildSeconds);
        state.counters["frames"] = static_cast<double>(figures.frames);
        state.counters["cache_MB"] = static_cast<double>(figures.bytes) / (1 << 20);
    }
}
BENCHMARK(BM_FrameCacheBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One cache filled once, for the pictures below.
player::FrameCache& wholeRunCache() {
    static player::FrameCache cache = [] {
        player::FrameCache filled;
        player::CacheFiller filler(filled);
        player::runForCache(player::cacheRunConfig(shownConfig(), SEED, {}), filler);
        filled.finish();
        return filled;
    }();
    return cache;
}

// A frame's picture from the cache: decoded, then through its DAC into the window's texture.
void showCached(player::FrameCache& cache, uint64_t frame, platform::ScanFrame& scan,
                std::vector<uint32_t>& argb) {
    cache.decode(frame, scan);
    argb.resize(scan.pixels.size());
    frontend::convertFrame(scan, argb.data(), scan.width);
}

// A scrub: the pointer anywhere on the bar, each time far from the last.
void BM_ScrubCachedFrame(benchmark::State& state) {
    player::FrameCache& cache = wholeRunCache();
    std::mt19937 random(SEED);
    std::uniform_int_distribution<uint64_t> anywhere(cache.firstFrame(), cache.lastFrame());
    platform::ScanFrame scan;
    std::vector<uint32_t> argb;
    double worst = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        showCached(cache, anywhere(random), scan, argb);
        worst = std::max(worst,
                         std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_ScrubCachedFrame)->Unit(benchmark::kMicrosecond);

// Steps back, held: every frame of the run from its end to its start, one before another.
void BM_StepBackCachedFrame(benchmark::State& state) {
    player::FrameCache& cache = wholeRunCache();
    platform::ScanFrame scan;
    std::vector<uint32_t> argb;
    uint64_t frame = cache.lastFrame();
    double worst = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        showCached(cache, frame, scan, argb);
        worst = std::max(worst,
                         std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        frame = frame > cache.firstFrame() ? frame - 1 : cache.lastFrame();
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_StepBackCachedFrame)->Unit(benchmark::kMicrosecond);

// Twenty seconds of play at a rate on the real clock, as the window plays it: emulated time
// against the wall clock, and the sound a device at exactly the sample rate plays (the music at
// the rate's tempo, its frames counted from where play began) against the frames due.
constexpr auto WARM_UP = std::chrono::seconds(1);
constexpr auto MEASURED = std::chrono::seconds(20);

void BM_RateOfPlay(benchmark::State& state) {
    struct Enough {};
    const double rate = static_cast<double>(state.range(0)) / 100;
    host::Music& music = soundtrack();
    const uint32_t sampleRate = music.sampleRate();
    for (auto _ : state) {
        DeviceAtSampleRate device(music);
        frontend::AudioStream& stream = device.stream;
        host::hostResetState();
        platform::Machine machine(shownConfig().machine);
        machine.setRate(rate);
        const Clock::time_point start = Clock::now();
        bool restarted = false;
        uint64_t restartFrame = 0;
        std::optional<std::pair<Clock::time_point, uint64_t>> first;
        std::pair<Clock::time_point, uint64_t> last;
        machine.setRefreshListener([&](platform::Machine& m, uint64_t) {
            const uint64_t frame =
                frontend::framesForDuration(m.now() - host::hostStartNs(), sampleRate);
            if (!restarted) {  // as the window's device restarts when play begins
                restartFrame = frame;
                stream.restartAt(frame);
                music.setTempo(rate);
                restarted = true;
            }
            const uint64_t played =
                restartFrame + static_cast<uint64_t>(std::llround((frame - restartFrame) / rate));
            stream.produceUntil(played + device.frames(LEAD_SECONDS));
            device.clock.anchor(played, m.wallTimeOf(m.now()));
            const Clock::time_point now = Clock::now();
            if (now - start < WARM_UP) return;
            if (!first) first = {now, m.now()};
            last = {now, m.now()};
            if (now - first->first >= MEASURED) throw Enough{};
        });
        try {
            host::runPart(machine, music, {});
        } catch (const Enough&) {
        }
        device.stop();
        music.setTempo(1);
        const double wall = std::chrono::duration<double>(last.first - first->first).count();
        const double emulated = static_cast<double>(last.second - first->second) / 1e9;
        const frontend::AudioStreamStats sound = stream.stats();
        const double frameMs = 1000.0 / sampleRate;
        state.counters["rate_error_pct"] = (emulated / wall / rate - 1) * 100;
        state.counters["sound_offset_max_ms"] = static_cast<double>(sound.maxOffset) * frameMs;
        state.counters["sound_jitter_max_ms"] = static_cast<double>(sound.maxJitter) * frameMs;
        state.counters["sound_resyncs"] = static_cast<double>(sound.resyncs);
    }
}
BENCHMARK(BM_RateOfPlay)->Arg(50)->Arg(200)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
