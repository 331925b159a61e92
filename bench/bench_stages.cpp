// SPDX-License-Identifier: MIT
// The effect windows' stages not covered by their frame benchmarks: the one-shot set-up stages
// of the bottom and middle windows, the voxel window's casting, terrain and flight stages, and a
// whole step of each window as the generation loop calls it.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "gfx/font.h"
#include "gfx/video.h"
#include "platform/machine.h"
#include "shell/random.h"
#include "shell/sync.h"
#include "windows/bottom.h"
#include "windows/middle.h"
#include "windows/voxel.h"
#include "windows/voxel_internal.h"

namespace {

using bench_support::benchConfig;
using bench_support::setSyncOrder;

namespace vx = windows::voxel;

constexpr uint16_t FLIGHT_ORDER = 24;  // past the voxel window's first position: the course runs
constexpr uint16_t CAST_SLICES = 3;    // ground, sky, interleave
constexpr uint16_t FILL_SLICE = 1;     // a terrain fill step that takes no heap block

void resetModules() {
    gfx::resetModuleState();
    shell::resetRandomState();
    windows::voxelResetState();
    windows::middleResetState();
    windows::bottomResetState();
    gfx::initRowTables();
    gfx::initFont();
    gfx::setMode13h();
}

// A stage run again and again from the same state.
void benchStage(benchmark::State& state, windows::StageProc stage) {
    for (auto _ : state) {
        stage();
        benchmark::ClobberMemory();
    }
}

// ---- bottom window ----

void prepareBottom(platform::Machine& machine) {
    setSyncOrder(machine, shell::BOTTOM_START_ORDER);
    resetModules();
    windows::bottomInit();
    windows::bottomSineStage();
}

void BM_BottomSineStage(benchmark::State& state) {
    platform::Machine machine(benchConfig());
    prepareBottom(machine);
    benchStage(state, windows::bottomSineStage);
}
BENCHMARK(BM_BottomSineStage);

void BM_BottomRingStage(benchmark::State& state) {
    platform::Machine machine(benchConfig());
    prepareBottom(machine);
    benchStage(state, windows::bottomRingStage);
}
BENCHMARK(BM_BottomRingStage);

void BM_BottomPlasmaStage(benchmark::State& state) {
    platform::Machine machine(benchConfig());
    prepareBottom(machine);
    benchStage(state, windows::bottomPlasmaStage);
}
BENCHMARK(BM_BottomPlasmaStage);

void BM_BottomClearStage(benchmark::State& state) {
    platform::Machine machine(benchConfig());
    prepareBottom(machine);
    benchStage(state, windows::bottomClearStage);
}
BENCHMARK(BM_BottomClearStage);

void BM_BottomBlobStage(benchmark::State& state) {
    platform::Machine machine(benchConfig());
    prepareBottom(machine);
    benchStage(state, windows::bottomBlobStage);
}
BENCHMARK(BM_BottomBlobStage);

// A step of the window's first frame stage, as the loop calls it.
void BM_BottomStep(benchmark::State& state) {
    platform::Machine machine(benchConfig());
    prepareBottom(machine);
    windows::bottomRingStage();
    for (auto _ : state) {
        windows::bottomStep();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BottomStep);

// ---- middle window ----

void prepareMiddle(platform::Machine& machine) {
    setSyncOrder(machine, shell::MIDDLE_START_ORDER);
    resetModules();
    windows::middleInit();
}

void BM_MiddlePictureStage(benchmark::State& state) {
    platform::Machine machine(benchConfig());
    prepareMiddle(machine);
    benchStage(state, windows::middlePictureStage);
}
BENCHMARK(BM_MiddlePictureStage);

void BM_MiddleSineStage(benchmark::State& state) {
    platform::Machine machine(benchConfig());
    prepareMiddle(machine);
    benchStage(state, windows::middleSineStage);
}
BENCHMARK(BM_MiddleSineStage);

void BM_MiddlePaletteStage(benchmark::State& state) {
    platform::Machine machine(benchConfig());
    prepareMiddle(machine);
    benchStage(state, windows::middlePaletteStage);
}
BENCHMARK(BM_MiddlePaletteStage);

void BM_MiddleStep(benchmark::State& state) {
    platform::Machine machine(benchConfig());
    prepareMiddle(machine);
    windows::middlePictureStage();
    windows::middleSineStage();
    windows::middlePaletteStage();
    windows::middleStep();  // draws the frequencies
    for (auto _ : state) {
        windows::middleStep();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MiddleStep);

// ---- voxel window ----

void BM_VoxelCastStage(benchmark::State& state) {
    platform::Machine machine(benchConfig());
    resetModules();
    windows::voxelInit();
    for (auto _ : state) {
        vx::voxelCounter = 0;
        for (uint16_t slice = 0; slice < CAST_SLICES; ++slice) vx::voxelCastStage();
        benchmark::ClobberMemory();
    }
    state.counters["slices"] = CAST_SLICES;
}
BENCHMARK(BM_VoxelCastStage);

// The window's landscape finished, ready for the flight.
void buildLandscape(platform::Machine& machine) {
    setSyncOrder(machine, FLIGHT_ORDER);
    resetModules();
    windows::voxelInit();
    while (vx::currentStage != vx::voxelFlightStage) windows::voxelStep();
}

void BM_VoxelFillSlice(benchmark::State& state) {
    platform::Machine machine(benchConfig());
    buildLandscape(machine);
    for (auto _ : state) {
        vx::voxelCounter = FILL_SLICE;
        vx::voxelTerrainStage();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VoxelFillSlice);

void BM_VoxelShadePass(benchmark::State& state) {
    platform::Machine machine(benchConfig());
    buildLandscape(machine);
    for (auto _ : state) {
        vx::makeShades();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * vx::MAP_BYTES);
}
BENCHMARK(BM_VoxelShadePass);

void BM_VoxelFlightStep(benchmark::State& state) {
    platform::Machine machine(benchConfig());
    buildLandscape(machine);
    for (auto _ : state) {
        windows::voxelStep();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VoxelFlightStep);

}  // namespace
