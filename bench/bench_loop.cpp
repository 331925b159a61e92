// SPDX-License-Identifier: MIT
// The generation loop's own work: one pass (fade test, the walkers' turns, the four flag tests)
// over the maze picture with no window due, one walker move, the scoreboard, one breeding.
// Each reports the emulated time it stands for on the period machine.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "gfx/font.h"
#include "gfx/video.h"
#include "platform/machine.h"
#include "shell/generation.h"
#include "shell/main.h"
#include "shell/random.h"
#include "shell/scene.h"
#include "shell/scoreboard.h"
#include "shell/timer.h"
#include "walkers/breed.h"
#include "walkers/walkers.h"

namespace {

using bench_support::benchConfig;
using bench_support::setSyncOrder;

constexpr uint32_t BENCH_SEED = 1;  // time of day at power-on, hundredths

// The screen and the walkers as the generation loop finds them at its start.
void prepareMaze() {
    gfx::resetModuleState();
    shell::resetModuleState();
    shell::resetRandomState();
    walkers::resetModuleState();
    gfx::initRowTables();
    gfx::initFont();
    for (uint8_t i = 1; i <= walkers::WALKER_COUNT; ++i) walkers::initWalker(walkers::walkers[i]);
    walkers::initWalker(walkers::bestWalker);
    shell::randomize();
    gfx::setMode13h();
    shell::setScenePalette(shell::MAX_BRIGHTNESS);
    shell::drawMazePicture();
}

void startGeneration() {
    for (uint8_t i = 1; i <= walkers::WALKER_COUNT; ++i) walkers::stepCount[i] = 0;
    shell::clearFloor();
    shell::placeWalkers();
    walkers::generationBest = 0;
}

// One pass as the loop makes it; false once every walker is boxed in.
bool generationPass() {
    shell::fadeTest();
    bool anyMoved = false;
    for (uint8_t i = 1; i <= walkers::WALKER_COUNT; ++i) {
        if (walkers::walkers[i].alive) {
            walkers::moveWalker(i, i);
            anyMoved = true;
        }
    }
    benchmark::DoNotOptimize(shell::flagRaised(shell::voxelDue));
    benchmark::DoNotOptimize(shell::flagRaised(shell::middleDue));
    benchmark::DoNotOptimize(shell::flagRaised(shell::bottomDue));
    benchmark::DoNotOptimize(shell::flagRaised(shell::scoreDue));
    return anyMoved;
}

void reportEmulated(benchmark::State& state, const platform::Machine& machine, uint64_t start) {
    state.counters["emulated_us"] = static_cast<double>(machine.now() - start) / 1000.0 /
                                    static_cast<double>(state.iterations());
}

void BM_GenerationPass(benchmark::State& state) {
    platform::Machine machine(benchConfig(BENCH_SEED));
    prepareMaze();
    startGeneration();
    const uint64_t start = machine.now();
    for (auto _ : state) {
        if (!generationPass()) {
            // Generations end now and then; breeding and the new floor belong to the loop too.
            walkers::breed();
            startGeneration();
        }
    }
    reportEmulated(state, machine, start);
}
BENCHMARK(BM_GenerationPass);

void BM_WalkerMove(benchmark::State& state) {
    platform::Machine machine(benchConfig(BENCH_SEED));
    prepareMaze();
    startGeneration();
    for (auto _ : state) {
        if (!walkers::walkers[1].alive) {
            walkers::breed();
            startGeneration();
        }
        walkers::moveWalker(1, 1);
    }
}
BENCHMARK(BM_WalkerMove);

void BM_Breed(benchmark::State& state) {
    platform::Machine machine(benchConfig(BENCH_SEED));
    prepareMaze();
    startGeneration();
    walkers::generationBest = 200;
    walkers::generationLeader = 2;
    walkers::stepCount[1] = 50;
    walkers::stepCount[2] = 200;
    walkers::stepCount[3] = 120;
    walkers::stepCount[4] = 10;
    for (auto _ : state) {
        walkers::breed();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Breed);

void BM_ClearFloor(benchmark::State& state) {
    platform::Machine machine(benchConfig(BENCH_SEED));
    prepareMaze();
    const uint64_t start = machine.now();
    for (auto _ : state) {
        shell::clearFloor();
        benchmark::ClobberMemory();
    }
    reportEmulated(state, machine, start);
}
BENCHMARK(BM_ClearFloor);

void BM_Scoreboard(benchmark::State& state) {
    platform::Machine machine(benchConfig(BENCH_SEED));
    prepareMaze();
    walkers::generationBest = 1234;
    walkers::bestEver = 56789;
    for (auto _ : state) {
        shell::drawScoreboard();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Scoreboard);

}  // namespace
