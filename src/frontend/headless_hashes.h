// SPDX-License-Identifier: MIT
// Frame hashes for golden runs: one line per displayed frame, like a timedemo's log.
#pragma once

#include <cstdint>
#include <string>

#include "host/music.h"
#include "platform/machine.h"

namespace frontend {

// XXH3-64 of the picture's indices, seeded with its size (width + 65536 x height), so that the
// same bytes in another shape hash apart.
// `pixels`, when given, are the picture's in place of frame.pixels (Machine::scanOutInPlace).
uint64_t pictureHash(const platform::ScanFrame& frame, const uint8_t* pixels = nullptr);
// XXH3-64 of the 768 DAC bytes (6-bit, red, green, blue per entry), seed 0.
uint64_t paletteHash(const platform::ScanFrame& frame);

// "FRAME ORDER:ROW PICTURE PALETTE": the frame number, the music position (row in two digits),
// the picture's hash and the palette's, each 16 hex digits.
std::string frameHashLine(uint64_t frameNumber, const host::MusicPosition& position,
                          const platform::ScanFrame& frame, const uint8_t* pixels = nullptr);

}  // namespace frontend
