// SPDX-License-Identifier: MIT
// The voxel window's heavy work: one flight frame, one smoothing pass, the shadow pass.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "gfx/font.h"
#include "gfx/video.h"
#include "platform/machine.h"
#include "shell/random.h"
#include "windows/voxel.h"
#include "windows/voxel_internal.h"

namespace {

using bench_support::benchConfig;
using bench_support::setSyncOrder;

namespace vx = windows::voxel;

// The window's own tables and a finished landscape, as the flight finds them.
void buildLandscape() {
    // These resets clear module-level state that the benchmarks share, so each one builds its
    // landscape from the same start whichever ran before it.
    gfx::resetModuleState();
    shell::resetRandomState();
    windows::voxelResetState();
    gfx::initRowTables();
    gfx::initFont();
    windows::voxelInit();
    while (vx::currentStage != vx::voxelFlightStage) windows::voxelStep();
}

void BM_VoxelRenderView(benchmark::State& state) {
    platform::Machine machine(benchConfig(0));
    buildLandscape();
    uint16_t frame = 0;
    for (auto _ : state) {
        // Both coordinates wrap at 1024: frame 400 gives 400 and 1200 % 1024 = 176. The counter
        // itself wraps at 65536, a multiple of 1024, so the path runs on without a jump there.
        vx::renderView(static_cast<uint16_t>(frame % 1024), static_cast<uint16_t>(3 * frame % 1024),
                       128, static_cast<uint16_t>(frame / 4));
        benchmark::DoNotOptimize(vx::viewBuffer[0]);
        ++frame;
    }
}
BENCHMARK(BM_VoxelRenderView);

void BM_VoxelSmoothingPass(benchmark::State& state) {
    platform::Machine machine(benchConfig(0));
    buildLandscape();
    // A copy, so the loop leaves the finished landscape's own array as it was. It is not refilled
    // between iterations: each pass smooths the result of the one before.
    std::vector<uint8_t> map(vx::heightMap, vx::heightMap + vx::MAP_BYTES);
    for (auto _ : state) {
        vx::smoothMap(map.data());
        benchmark::DoNotOptimize(map[0]);
    }
    // Counts the map once per pass, so the reported rate is map bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * vx::MAP_BYTES);
}
BENCHMARK(BM_VoxelSmoothingPass);

void BM_VoxelShadowPass(benchmark::State& state) {
    platform::Machine machine(benchConfig(0));
    buildLandscape();
    for (auto _ : state) {
        vx::castShadows();
        benchmark::DoNotOptimize(vx::shadeMap[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * vx::MAP_BYTES);
}
BENCHMARK(BM_VoxelShadowPass);

}  // namespace
