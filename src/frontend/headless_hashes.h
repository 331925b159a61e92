// Frame hashes for golden runs: one line per displayed frame, like a timedemo's log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/music.h"
#include "platform/machine.h"

namespace frontend {

constexpr uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001b3ull;

// 64-bit FNV-1a, continuing from `hash`.
uint64_t fnv1a(const uint8_t* data, size_t size, uint64_t hash = FNV_OFFSET_BASIS);

// "FRAME ORDER:ROW PICTURE PALETTE": the frame number, the music position (row in two digits),
// the hash of the picture's size and indices and the hash of the 768 DAC bytes, in hex.
std::string frameHashLine(uint64_t frameNumber, const host::MusicPosition& position,
                          const platform::ScanFrame& frame);

}  // namespace frontend
