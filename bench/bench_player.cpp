// SPDX-License-Identifier: MIT
// The player as a window uses it, without the window: seek latencies (from the command to the
// target's frame shown, each kind, the worst to the end of the run), and a minute of play on the
// real clock with the tick and refresh rates it keeps, the machine thread's CPU and how far the
// sound a device would play is from the timeline.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "bench_sound.h"
#include "frontend/audio_stream.h"
#include "frontend/wav_writer.h"
#include "host/host.h"
#include "host/soundtrack.h"
#include "player/player.h"

namespace {

using bench_support::DeviceAtSampleRate;
using bench_support::LEAD_SECONDS;
using Clock = std::chrono::steady_clock;
using player::MusicPosition;

constexpr uint32_t SEED = 1;
constexpr uint16_t START_ORDER = 22;

host::Music& soundtrack() {
    static const std::unique_ptr<host::ModuleMusic> music = host::soundtrackMusic(START_ORDER);
    return *music;
}

platform::MachineConfig playConfig() {
    platform::MachineConfig config;
    config.clock = platform::ClockMode::Real;
    config.timeOfDay = SEED;
    config.echoStdout = false;
    return config;
}

// Opens at `from`, gives `command` at the next refresh and times it until the first frame at or
// after `target` is shown; then quits.
class SeekTimer : public player::Frontend {
  public:
    SeekTimer(std::function<void(player::Player&)> command, MusicPosition target)
        : command_(std::move(command)), target_(target) {}
    void showFrame(const platform::Machine&, const player::Status& status) override {
        if (commandedAt_ && !latency_ && player::reached(status.position, target_)) {
            latency_ = Clock::now() - *commandedAt_;
        }
        shown_ = true;
    }
    void pollInput(player::Player& p) override {
        if (latency_) {
            p.quit();
        } else if (shown_ && !commandedAt_) {
            commandedAt_ = Clock::now();
            command_(p);
        }
    }
    void waitWhilePaused(player::Player& p) override { p.quit(); }
    std::optional<Clock::duration> latency() const { return latency_; }

  private:
    std::function<void(player::Player&)> command_;
    MusicPosition target_;
    bool shown_ = false;
    std::optional<Clock::time_point> commandedAt_;
    std::optional<Clock::duration> latency_;
};

void measureSeek(benchmark::State& state, MusicPosition from,
                 std::function<void(player::Player&)> command, MusicPosition target) {
    soundtrack();  // built once, as the program keeps it across runs
    for (auto _ : state) {
        SeekTimer timer(command, target);
        player::PlayerConfig config;
        config.machine = playConfig();
        config.music = &soundtrack();
        config.startAt = from;
        player::Player player(config, timer);
        player.run();
        if (!timer.latency()) {
            state.SkipWithError("the seek's target was never shown");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*timer.latency()).count());
    }
}

void seekTo(benchmark::State& state, MusicPosition from, MusicPosition target) {
    measureSeek(
        state, from, [target](player::Player& p) { p.seek(target); }, target);
}

#define SEEK_BENCHMARK(name, ...)        \
    BENCHMARK_CAPTURE(name, __VA_ARGS__) \
        ->UseManualTime()                \
        ->Unit(benchmark::kMillisecond)  \
        ->Iterations(5)

void BM_SeekNextOrder(benchmark::State& state) {
    measureSeek(state, {25, 10}, [](player::Player& p) { p.seekNextOrder(); }, {26, 0});
}
BENCHMARK(BM_SeekNextOrder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SeekThisOrdersStart(benchmark::State& state) {
    measureSeek(state, {27, 32}, [](player::Player& p) { p.seekPreviousOrder(); }, {27, 0});
}
BENCHMARK(BM_SeekThisOrdersStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SeekPreviousOrder(benchmark::State& state) {
    measureSeek(state, {27, 2}, [](player::Player& p) { p.seekPreviousOrder(); }, {26, 0});
}
BENCHMARK(BM_SeekPreviousOrder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SeekStart(benchmark::State& state) {
    measureSeek(state, {31, 40}, [](player::Player& p) { p.seekStart(); }, {START_ORDER, 0});
}
BENCHMARK(BM_SeekStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The worst cases: the whole run again, from power-on (back) or from the start (forward), to
// the finale's last rows.
SEEK_BENCHMARK(seekTo, BackToTheEndOfTheRun, MusicPosition{31, 62}, MusicPosition{31, 60});
SEEK_BENCHMARK(seekTo, ForwardToTheEndOfTheRun, MusicPosition{22, 0}, MusicPosition{31, 60});
SEEK_BENCHMARK(seekTo, BackToTheLoopsEnd, MusicPosition{31, 20}, MusicPosition{31, 0});

// A minute of play on the real clock, as the window plays it: tick and refresh rates against the
// wall clock, the machine thread's CPU, and the sound a device at exactly the sample rate would
// play against the timeline (the window's device does the same with its own clock).
constexpr auto WARM_UP = std::chrono::seconds(2);
constexpr auto MEASURED = std::chrono::seconds(60);
constexpr double TICK_HZ = 1193182.0 / 4261;             // the part's own timer
constexpr double REFRESH_HZ = 25175000.0 / (800 * 449);  // mode 13h

double threadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct RateSample {
    Clock::time_point wall;
    uint64_t refreshes = 0;
    uint64_t ticks = 0;
    double cpu = 0;
};

void BM_RealTimeMinute(benchmark::State& state) {
    struct Enough {};
    host::Music& music = soundtrack();
    const uint32_t rate = music.sampleRate();
    for (auto _ : state) {
        DeviceAtSampleRate device(music);
        frontend::AudioStream& stream = device.stream;
        host::hostResetState();
        platform::Machine machine(playConfig());
        const Clock::time_point start = Clock::now();
        std::optional<RateSample> first;
        RateSample last;
        machine.setRefreshListener([&](platform::Machine& m, uint64_t refresh) {
            const uint64_t frame = frontend::framesForDuration(m.now() - host::hostStartNs(), rate);
            stream.produceUntil(frame + device.frames(LEAD_SECONDS));
            device.clock.anchor(frame, m.wallTimeOf(m.now()));
            const Clock::time_point now = Clock::now();
            if (now - start < WARM_UP) return;
            const RateSample sample{now, refresh, m.timerInterrupts(), threadCpuSeconds()};
            if (!first) first = sample;
            last = sample;
            if (now - first->wall >= MEASURED) throw Enough{};
        });
        try {
            host::runPart(machine, music, {});
        } catch (const Enough&) {
        }
        device.stop();
        if (!first) {
            state.SkipWithError("the run ended before a minute had passed");
            return;
        }
        const double wall = std::chrono::duration<double>(last.wall - first->wall).count();
        const double ticks = static_cast<double>(last.ticks - first->ticks) / wall;
        const double refreshes = static_cast<double>(last.refreshes - first->refreshes) / wall;
        const frontend::AudioStreamStats sound = stream.stats();
        const double frameMs = 1000.0 / rate;
        state.counters["tick_hz"] = ticks;
        state.counters["tick_error_pct"] = (ticks / TICK_HZ - 1) * 100;
        state.counters["refresh_hz"] = refreshes;
        state.counters["refresh_error_pct"] = (refreshes / REFRESH_HZ - 1) * 100;
        state.counters["machine_cpu_pct"] = (last.cpu - first->cpu) / wall * 100;
        state.counters["sound_offset_max_ms"] = static_cast<double>(sound.maxOffset) * frameMs;
        state.counters["sound_jitter_max_ms"] = static_cast<double>(sound.maxJitter) * frameMs;
        state.counters["sound_resyncs"] = static_cast<double>(sound.resyncs);
    }
}
BENCHMARK(BM_RealTimeMinute)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
