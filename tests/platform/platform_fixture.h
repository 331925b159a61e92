// SPDX-License-Identifier: MIT
// Helpers shared by the machine's tests: time passing through catch-up points, the PIT, and a
// fresh machine per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "support/test_machine.h"

namespace platform_test {

constexpr uint64_t MS = 1'000'000;
constexpr uint64_t SECOND = 1'000'000'000;

// Catch-up points until `ns` of emulated time have passed.
inline void runFor(uint64_t ns) {
    uint64_t end = platform::currentMachine().now() + ns;
    while (platform::currentMachine().now() < end) pc::catchUp();
}

// Channel 0, low then high byte, mode 2, as the part and the host program it.
inline void programTimer(uint16_t divisor) {
    pc::outb(0x43, 0x34);
    pc::outb(0x40, divisor & 0xFF);
    pc::outb(0x40, divisor >> 8);
}

inline void writeCrtc(uint8_t index, uint8_t value) {
    pc::outb(0x3D4, index);
    pc::outb(0x3D5, value);
}

inline uint8_t readCrtc(uint8_t index) {
    pc::outb(0x3D4, index);
    return pc::inb(0x3D5);
}

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        machine = std::make_unique<platform::Machine>(testing_support::testConfig());
    }
    std::unique_ptr<platform::Machine> machine;
};

}  // namespace platform_test
