// SPDX-License-Identifier: MIT
// What the benchmarks share: a quiet virtual-clock machine and the host's sync words.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "shell/sync.h"

namespace bench_support {

constexpr uint32_t NOON = 12 * 360000;  // hundredths of a second since midnight

inline platform::MachineConfig benchConfig(uint32_t timeOfDay = NOON) {
    platform::MachineConfig config;
    config.clock = platform::ClockMode::Virtual;
    config.timeOfDay = timeOfDay;
    config.echoStdout = false;
    return config;
}

// Writes a sync word the way the host does, little-endian in the video window.
inline void setSyncWord(platform::Machine& machine, uint16_t offset, uint16_t value) {
    machine.videoWindow()[offset] = static_cast<uint8_t>(value);
    machine.videoWindow()[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void setSyncOrder(platform::Machine& machine, uint16_t order) {
    setSyncWord(machine, shell::SYNC_ORDER_OFFSET, order);
}

}  // namespace bench_support
