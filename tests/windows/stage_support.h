// SPDX-License-Identifier: MIT
// Helpers for the window tests: the host's order word, a scripted random source, screen reads.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "gfx/video.h"
#include "platform/machine.h"
#include "shell/random.h"
#include "shell/sync.h"

namespace windows_test {

// Writes syncOrder the way the host does: the word at A000:FF00.
inline void setSyncOrder(platform::Machine& machine, uint16_t order) {
    machine.videoWindow()[shell::SYNC_ORDER_OFFSET] = static_cast<uint8_t>(order);
    machine.videoWindow()[shell::SYNC_ORDER_OFFSET + 1] = static_cast<uint8_t>(order >> 8);
}

inline uint8_t screenPixel(platform::Machine& machine, uint16_t x, uint16_t y) {
    return machine.videoWindow()[y * gfx::SCREEN_WIDTH + x];
}

// Hands out queued answers (0 once the queue is empty) and records every range asked for.
class ScriptedRandom final : public shell::RandomSource {
  public:
    std::deque<uint32_t> answers;
    std::vector<uint32_t> ranges;

    uint32_t next(uint32_t n) override {
        ranges.push_back(n);
        if (answers.empty()) return 0;
        const uint32_t answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace windows_test
