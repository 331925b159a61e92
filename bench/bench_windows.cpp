// SPDX-License-Identifier: MIT
// One frame of each of the bottom window's frame stages, its bounce, and one middle trail frame,
// on a virtual-clock machine (the copies to the screen pay the machine's bus cost in emulated
// time, not in host time).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "gfx/video.h"
#include "platform/machine.h"
#include "shell/random.h"
#include "shell/sync.h"
#include "windows/bottom.h"
#include "windows/middle.h"

namespace {

using bench_support::benchConfig;
using bench_support::setSyncOrder;

// A bottom window with its tables built and `layerStage` run, the position unchanged.
void prepareBottom(windows::StageProc layerStage) {
    gfx::resetModuleState();
    gfx::initRowTables();
    shell::resetRandomState();
    windows::bottomResetState();
    windows::bottomInit();
    windows::bottomSineStage();
    layerStage();
}

void benchBottomFrame(benchmark::State& state, windows::StageProc layerStage,
                      windows::StageProc frameStage) {
    platform::Machine machine(benchConfig());
    setSyncOrder(machine, shell::BOTTOM_START_ORDER);
    prepareBottom(layerStage);
    for (auto _ : state) {
        frameStage();
        benchmark::ClobberMemory();
    }
}

void BM_BottomAndFrame(benchmark::State& state) {
    benchBottomFrame(state, windows::bottomRingStage, windows::bottomAndStage);
}
BENCHMARK(BM_BottomAndFrame);

void BM_BottomAverageFrame(benchmark::State& state) {
    benchBottomFrame(state, windows::bottomPlasmaStage, windows::bottomAverageStage);
}
BENCHMARK(BM_BottomAverageFrame);

void BM_BottomBlurFrame(benchmark::State& state) {
    benchBottomFrame(state, windows::bottomClearStage, windows::bottomBlurStage);
}
BENCHMARK(BM_BottomBlurFrame);

void BM_BottomBounceFrame(benchmark::State& state) {
    benchBottomFrame(state, windows::bottomBlobStage, windows::bottomBounceStage);
}
BENCHMARK(BM_BottomBounceFrame);

void BM_MiddleTrailFrame(benchmark::State& state) {
    platform::Machine machine(benchConfig());
    setSyncOrder(machine, shell::MIDDLE_START_ORDER);
    gfx::resetModuleState();
    gfx::initRowTables();
    shell::resetRandomState();
    windows::middleResetState();
    windows::middleInit();
    windows::middleSineStage();
    windows::middlePaletteStage();
    windows::middleTrailStage();  // draws the frequencies
    for (auto _ : state) {
        windows::middleTrailStage();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MiddleTrailFrame);

}  // namespace
