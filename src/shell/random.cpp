#include "shell/random.h"

#include "platform/machine_local.h"
#include "platform/pc.h"

namespace shell {

namespace {

// A 32-bit linear congruential generator; a draw in [0, n) takes the high part of seed * n.
constexpr uint32_t LCG_MULTIPLIER = 134775813;
constexpr uint32_t LCG_INCREMENT = 1;

MACHINE_LOCAL constinit uint32_t seed = 0;  // the run's generator

class BuiltinRandom final : public RandomSource {
  public:
    uint32_t next(uint32_t n) override {
        seed = seed * LCG_MULTIPLIER + LCG_INCREMENT;
        return static_cast<uint32_t>((static_cast<uint64_t>(seed) * n) >> 32);
    }
};

BuiltinRandom builtin;  // draws from seed
// Where draws come from (a test may replace it).
MACHINE_LOCAL constinit RandomSource* source = &builtin;

}  // namespace

// A draw with n = 0 still steps the generator (and is seen by a replacement source), like any
// other draw; its result is 0.
uint32_t randomInt(uint32_t n) {
    return source->next(n);
}

void randomize() {
    const pc::DosTime t = pc::dosGetTime();
    seed = ((static_cast<uint32_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

void setRandomSource(RandomSource* replacement) {
    source = replacement != nullptr ? replacement : &builtin;
}

void resetRandomState() {
    seed = 0;
    source = &builtin;
}

}  // namespace shell
