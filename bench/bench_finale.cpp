// SPDX-License-Identifier: MIT
// One frame of the finale on the emulated machine: palette, decay, 640 blocks, the screen copy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "bench_support.h"
#include "finale/finale.h"
#include "gfx/video.h"
#include "platform/machine.h"
#include "shell/sync.h"
#include "windows/middle.h"

namespace {

void setSyncRow(uint16_t row) {
    uint8_t* window = pc::videoWindow();
    window[shell::SYNC_ROW_OFFSET] = static_cast<uint8_t>(row);
    window[shell::SYNC_ROW_OFFSET + 1] = static_cast<uint8_t>(row >> 8);
}

void BM_FinaleFrame(benchmark::State& state) {
    platform::Machine machine(bench_support::benchConfig(0));
    windows::middleResetState();
    finale::resetModuleState();
    for (int i = 0; i < 512; ++i) {
        windows::sineTable[i] =
            static_cast<uint8_t>(127.5 + 127.5 * std::sin(i * std::numbers::pi / 256.0));
    }
    gfx::setMode13h();
    setSyncRow(shell::FINALE_END_ROW);
    finale::runFinale();  // mode, frequencies and buffer, no frame
    setSyncRow(0);

    const uint64_t emulatedStart = machine.now();
    for (auto _ : state) {
        finale::finaleFrame();
        benchmark::DoNotOptimize(finale::finaleBuffer[0]);
    }
    state.SetItemsProcessed(state.iterations());
    // Emulated time one frame takes on the period machine the costs stand for.
    state.counters["emulated_us"] =
        static_cast<double>(machine.now() - emulatedStart) / 1000.0 / state.iterations();
}
BENCHMARK(BM_FinaleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
