// SPDX-License-Identifier: MIT
// A machine for unit tests: virtual clock, fixed time of day, stdout captured and not echoed.
#pragma once

#include "platform/machine.h"

namespace testing_support {

inline platform::MachineConfig testConfig() {
    platform::MachineConfig config;
    config.clock = platform::ClockMode::Virtual;
    config.timeOfDay = 12 * 360000;  // noon
    config.echoStdout = false;
    return config;
}

}  // namespace testing_support
