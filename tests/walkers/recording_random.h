// SPDX-License-Identifier: MIT
// A random source for tests: answers from a script (0 once it runs out, or a rule) and records
// the range of every draw, so a test can check the order of the draws.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "shell/random.h"

namespace testing_support {

class RecordingRandom final : public shell::RandomSource {
  public:
    std::deque<uint32_t> script;               // answers, first to last
    std::function<uint32_t(uint32_t n)> rule;  // used when the script is empty, if set
    std::vector<uint32_t> ranges;              // n of every draw so far

    uint32_t next(uint32_t n) override {
        ranges.push_back(n);
        if (!script.empty()) {
            const uint32_t value = script.front();
            script.pop_front();
            return value;
        }
        return rule ? rule(n) : 0;
    }
};

// Installs a source for the length of a scope.
class ScopedRandomSource {
  public:
    explicit ScopedRandomSource(shell::RandomSource* source) { shell::setRandomSource(source); }
    ~ScopedRandomSource() { shell::setRandomSource(nullptr); }
    ScopedRandomSource(const ScopedRandomSource&) = delete;
    ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;
};

}  // namespace testing_support
