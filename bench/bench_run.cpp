// The whole part, headless on the virtual clock with a fixed seed, as `mazepart --headless
// --clock virtual --seed 1` runs it: emulated seconds rendered per wall second. BM_WholeRun is the
// command from start to end, the built-in soundtrack's composition and timeline included;
// BM_WholeRunEmulation is the machine and the part alone, under the same music built once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <sstream>

#include "app/app.h"
#include "host/host.h"
#include "host/soundtrack.h"

namespace {

constexpr uint32_t RUN_SEED = 1;
constexpr double NS_PER_SECOND = 1e9;

void BM_WholeRun(benchmark::State& state) {
    app::Options options;
    options.headless = true;
    options.clock = platform::ClockMode::Virtual;
    options.seed = RUN_SEED;
    double emulatedSeconds = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        std::ostringstream err;
        const auto start = std::chrono::steady_clock::now();
        const int exitCode = app::runWithOptions(options, err, [&](platform::Machine& machine) {
            emulatedSeconds += static_cast<double>(machine.now()) / NS_PER_SECOND;
        });
        wallSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (exitCode != 0) {
            state.SkipWithError(("the part ended with " + std::to_string(exitCode)).c_str());
            return;
        }
    }
    state.counters["emulated_s"] = emulatedSeconds / static_cast<double>(state.iterations());
    state.counters["emulated_s_per_wall_s"] = emulatedSeconds / wallSeconds;
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_WholeRunEmulation(benchmark::State& state) {
    const app::Options options = [] {
        app::Options o;
        o.headless = true;
        o.clock = platform::ClockMode::Virtual;
        o.seed = RUN_SEED;
        return o;
    }();
    // Only positions are asked of it (nothing renders the sound), so one serves every run.
    const std::unique_ptr<host::Music> music = host::soundtrackMusic(options.startOrder);
    double emulatedSeconds = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        host::hostResetState();
        platform::MachineConfig config = app::machineConfig(options);
        config.echoStdout = false;
        platform::Machine machine(config);
        const int exitCode = host::runPart(machine, *music, options.partArgs);
        emulatedSeconds += static_cast<double>(machine.now()) / NS_PER_SECOND;
        wallSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (exitCode != 0) {
            state.SkipWithError(("the part ended with " + std::to_string(exitCode)).c_str());
            return;
        }
    }
    state.counters["emulated_s"] = emulatedSeconds / static_cast<double>(state.iterations());
    state.counters["emulated_s_per_wall_s"] = emulatedSeconds / wallSeconds;
}
BENCHMARK(BM_WholeRunEmulation)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
