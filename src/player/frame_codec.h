// SPDX-License-Identifier: MIT
// A small lossless codec for displayed frames, made for a run's frames one after another: a key
// frame codes its bytes as they are, a delta frame the difference from the frame before, byte by
// byte modulo 256. Both are run-length coded: most of a frame is the same as before (the maze),
// and a fade changes every byte by the same step. No library: the web page builds the same cache
// from the same code.
//
// A coded plane is a series of tokens, each a control byte and what it says:
//   0x00..0x7F  a literal: the next (control + 1) bytes, one for each of as many bytes;
//   0x80..0xFE  a run: the next byte for (control - 0x80 + MIN_RUN) bytes;
//   0xFF        a skip (deltas only): a LEB128 count of bytes that are as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace player {

using Bytes = std::vector<uint8_t>;

constexpr size_t MIN_RUN = 3;  // shorter repeats go as literals

// Appends the coding of `size` bytes at `now`: against `before` (the same size) as a delta, or
// with `before` null as they are.
void encodePlane(const uint8_t* now, const uint8_t* before, size_t size, Bytes& out);

// Decodes a plane coded by encodePlane into `plane`, which holds the frame before for a delta;
// `in` advances past it. False when the coding does not fit `size` bytes (it never comes from
// encodePlane).
bool decodePlane(const uint8_t*& in, const uint8_t* end, uint8_t* plane, size_t size, bool delta);

// The most bytes that coding `size` bytes can take.
constexpr size_t maxCodedSize(size_t size) {
    return size + size / 128 + 16;
}

}  // namespace player
