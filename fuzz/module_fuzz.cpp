// SPDX-License-Identifier: MIT
// The host's module loading from bytes in memory, used as a run uses it: the tick rate, positions
// and some sound. The first input byte is the start order, the rest the module. A module that
// cannot be played must say so with a ModuleError and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/host.h"
#include "host/module_music.h"

namespace {

constexpr uint64_t MS = 1'000'000;
// Positions asked for: the start, within the first rows, later on, and past the end of a short
// module (the seeds end after about 7 s), where the position counts on in silence.
constexpr uint64_t POSITION_TIMES_NS[] = {0, 50 * MS, 200 * MS, 1000 * MS, 20000 * MS};
constexpr size_t RENDER_FRAMES = 2048;
constexpr uint32_t MAX_PERIOD = 65536;  // a 16-bit PIT divisor, 0 written for 65536

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    host::ModuleSettings settings;
    settings.startOrder = data[0];
    const std::vector<uint8_t> bytes(data + 1, data + size);
    std::unique_ptr<host::ModuleMusic> music;
    try {
        music = std::make_unique<host::ModuleMusic>(bytes, settings);
    } catch (const host::ModuleError&) {
        return 0;
    }
    const uint32_t period = host::timerPeriodFor(music->tickHz());
    if (period < 1 || period > MAX_PERIOD) std::abort();
    for (const uint64_t ns : POSITION_TIMES_NS) music->positionAt(ns);
    std::vector<int16_t> sound(2 * RENDER_FRAMES);
    music->render(sound.data(), RENDER_FRAMES);
    return 0;
}
