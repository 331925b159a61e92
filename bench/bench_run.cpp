// The whole part, headless on the virtual clock with a fixed seed, as `mazepart --headless
// --clock virtual --seed 1` runs it: emulated seconds rendered per wall second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>

#include "app/app.h"
#include "host/host.h"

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

}  // namespace
