#include "frontend/headless_hashes.h"

#include <cstdio>

namespace frontend {

uint64_t fnv1a(const uint8_t* data, size_t size, uint64_t hash) {
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= FNV_PRIME;
    }
    return hash;
}

std::string frameHashLine(uint64_t frameNumber, const host::MusicPosition& position,
                          const platform::ScanFrame& frame) {
    const uint8_t size[4] = {
        static_cast<uint8_t>(frame.width & 0xFF), static_cast<uint8_t>(frame.width >> 8),
        static_cast<uint8_t>(frame.height & 0xFF), static_cast<uint8_t>(frame.height >> 8)};
    const uint64_t picture = fnv1a(frame.pixels.data(), frame.pixels.size(), fnv1a(size, 4));
    const uint64_t palette = fnv1a(frame.dac.data(), frame.dac.size());
    char line[96];
    std::snprintf(line, sizeof line, "%llu %u:%02u %016llx %016llx",
                  static_cast<unsigned long long>(frameNumber), unsigned{position.order},
                  unsigned{position.row}, static_cast<unsigned long long>(picture),
                  static_cast<unsigned long long>(palette));
    return line;
}

}  // namespace frontend
