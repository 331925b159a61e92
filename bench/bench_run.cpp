// SPDX-License-Identifier: MIT
// The whole part, headless on the virtual clock with a fixed seed, as `mazepart --headless
// --clock virtual --seed 1` runs it: emulated seconds rendered per wall second. BM_WholeRun is the
// command from start to end as a process of its own makes it, with the built-in soundtrack's
// music (its module and its timeline from the build); BM_WholeRunEmulation is the machine and the
// part alone, under the same music built once. Both run on the default machine;
// BM_WholeRun/<machine> is the command on each other period machine (`--machine <machine>`). Each
// sets as its label the README's name for the figure, which the summary prints as the README's
// rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "app/app.h"
#include "host/host.h"
#include "host/soundtrack.h"

namespace {

constexpr uint32_t RUN_SEED = 1;
constexpr double NS_PER_SECOND = 1e9;

app::Options runOptions() {
    app::Options options;
    options.headless = true;
    options.clock = platform::ClockMode::Virtual;
    options.seed = RUN_SEED;
    return options;
}

// Times `run` once per iteration; it returns the part's exit code and adds the emulated
// nanoseconds it ran to its argument.
template <class Run>
void measureRuns(benchmark::State& state, Run run) {
    uint64_t emulatedNs = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int exitCode = run(emulatedNs);
        wallSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (exitCode != 0) {
            state.SkipWithError(("the part ended with " + std::to_string(exitCode)).c_str());
            return;
        }
    }
    const double emulatedSeconds = static_cast<double>(emulatedNs) / NS_PER_SECOND;
    state.counters["emulated_s"] = emulatedSeconds / static_cast<double>(state.iterations());
    state.counters["emulated_s_per_wall_s"] = emulatedSeconds / wallSeconds;
}

std::string wholeRunLabel(const platform::MachinePreset& machine) {
    return "whole headless run on the virtual clock, seed 1, on the " +
           std::string(machine.displayName);
}

void wholeRunOn(benchmark::State& state, const platform::MachinePreset& machine) {
    app::Options options = runOptions();
    options.machine = machine;
    measureRuns(state, [&](uint64_t& emulatedNs) {
        host::forgetMeasuredTimelines();  // as in a process of its own
        std::ostringstream err;
        return app::runWithOptions(
            options, err, [&](platform::Machine& machine) { emulatedNs += machine.now(); });
    });
    state.SetLabel(wholeRunLabel(machine));
}

void BM_WholeRun(benchmark::State& state) {
    wholeRunOn(state, platform::defaultMachinePreset());
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_WholeRunEmulation(benchmark::State& state) {
    const app::Options options = runOptions();
    // Only positions are asked of it (nothing renders the sound), so one serves every run.
    const std::unique_ptr<host::Music> music = host::soundtrackMusic(options.startOrder);
    measureRuns(state, [&](uint64_t& emulatedNs) {
        host::hostResetState();
        platform::MachineConfig config = app::machineConfig(options);
        config.echoStdout = false;
        platform::Machine machine(config);
        const int exitCode = host::runPart(machine, *music, options.partArgs);
        emulatedNs += machine.now();
        return exitCode;
    });
    state.SetLabel("the same, emulation alone, soundtrack already built");
}
BENCHMARK(BM_WholeRunEmulation)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Registered after the two above, so that they run and are listed after them.
[[maybe_unused]] const bool wholeRunsOnEveryMachine = [] {
    for (const platform::MachinePreset& machine : platform::machinePresets()) {
        if (machine.name == platform::defaultMachinePreset().name) continue;
        benchmark::RegisterBenchmark(("BM_WholeRun/" + std::string(machine.name)).c_str(),
                                     wholeRunOn, machine)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
    }
    return true;
}();

}  // namespace
