// SPDX-License-Identifier: MIT
// The part's timer-period argument: parseLongInt against the standard library's own integer
// reading, and readCommandLine's period or warning. The input, split at NUL bytes, is the part's
// argument list.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/machine.h"
#include "shell/main.h"
#include "shell/sync.h"
#include "shell/timer.h"

namespace {

constexpr size_t MAX_STDOUT_KEPT = size_t{1} << 20;  // a fresh machine once this much is written

// The same grammar read with std::from_chars: sign, "$" for hexadecimal, digits, nothing more.
std::optional<int32_t> referenceLongInt(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text[0] == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    // from_chars takes a sign of its own; the grammar has one only, before the "$".
    if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (magnitude > limit) return std::nullopt;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                         : static_cast<int64_t>(magnitude));
}

platform::MachineConfig quietMachine() {
    platform::MachineConfig config;
    config.echoStdout = false;
    return config;
}

// Never destroyed: the platform's own statics may be gone by the time the fuzzer exits.
platform::Machine* machine = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> args = fuzz_support::argumentsOf(data, size);
    // No argument: the default period, without a warning.
    std::optional<int32_t> value = shell::DEFAULT_TIMER_PERIOD;
    if (!args.empty()) {
        value = shell::parseLongInt(args[0]);
        if (value != referenceLongInt(args[0])) std::abort();
    }

    if (!machine || machine->stdoutText().size() > MAX_STDOUT_KEPT) {
        delete machine;  // one machine at a time: the new one becomes the current one
        machine = new platform::Machine(quietMachine());
    }
    const size_t before = machine->stdoutText().size();
    shell::readCommandLine(args);
    const std::string_view warning = std::string_view(machine->stdoutText()).substr(before);
    if (value) {
        if (shell::timerPeriod != *value || !warning.empty()) std::abort();
    } else {
        // The warning names the argument as given.
        if (shell::timerPeriod != shell::DEFAULT_TIMER_PERIOD ||
            warning.find(args[0]) == std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
