// SPDX-License-Identifier: MIT
// The part's program entry: start-up, the generation loop, shutdown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

constexpr uint8_t NO_COPROCESSOR_EXIT_CODE = 255;

// The entry the host runs on the machine: every module back to its program-start state, then
// the main procedure. Returns the exit code.
int programMain(const std::vector<std::string>& args);

// The run time's signed 32-bit integer parser: an optional sign, then decimal digits or "$"
// and hexadecimal digits of either case. Anything else, trailing text or overflow: no value.
std::optional<int32_t> parseLongInt(std::string_view text);

// Sets timerPeriod from the first argument, warning on standard output when it is invalid.
void readCommandLine(const std::vector<std::string>& args);

void resetModuleState();  // program-start (zero) state of the whole shell

}  // namespace shell
