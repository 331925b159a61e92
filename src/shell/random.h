// SPDX-License-Identifier: MIT
// The part's one pseudo-random source, seeded once from the time of day.
#pragma once

#include <cstdint>

namespace shell {

// Where the draws come from; tests put a recording or scripted source in its place.
class RandomSource {
  public:
    virtual ~RandomSource() = default;
    virtual uint32_t next(uint32_t n) = 0;  // uniform in [0, n); 0 for n == 0
};

uint32_t randomInt(uint32_t n);  // uniform in [0, n); 0 for n == 0
void randomize();                // seeds the built-in generator from the DOS time of day
void setRandomSource(RandomSource* source);  // nullptr restores the built-in generator

void resetRandomState();  // program-start state: built-in generator, seed 0

}  // namespace shell
