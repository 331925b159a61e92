#include "frontend/headless_hashes.h"

// The native build takes Debian's libxxhash, which hashes with AVX2 where the processor has it;
// the web page's build the header alone. xxHash gives the same hash either way.
#ifdef MAZEPART_XXHASH_DISPATCH
#include <xxh_x86dispatch.h>
#else
#define XXH_INLINE_ALL
#include <xxhash.h>
#endif

#include <cstdio>

namespace frontend {

namespace {

constexpr uint64_t HEIGHT_WEIGHT = 65536;  // the seed is width + 65536 x height

}  // namespace

uint64_t pictureHash(const platform::ScanFrame& frame, const uint8_t* pixels) {
    const uint64_t seed = frame.width + HEIGHT_WEIGHT * frame.height;
    if (pixels != nullptr) {
        return XXH3_64bits_withSeed(pixels, size_t{frame.width} * frame.height, seed);
    }
    return XXH3_64bits_withSeed(frame.pixels.data(), frame.pixels.size(), seed);
}

uint64_t paletteHash(const platform::ScanFrame& frame) {
    return XXH3_64bits(frame.dac.data(), frame.dac.size());
}

std::string frameHashLine(uint64_t frameNumber, const host::MusicPosition& position,
                          const platform::ScanFrame& frame, const uint8_t* pixels) {
    char line[96];
    std::snprintf(line, sizeof line, "%llu %u:%02u %016llx %016llx",
                  static_cast<unsigned long long>(frameNumber), unsigned{position.order},
                  unsigned{position.row},
                  static_cast<unsigned long long>(pictureHash(frame, pixels)),
                  static_cast<unsigned long long>(paletteHash(frame)));
    return line;
}

}  // namespace frontend
