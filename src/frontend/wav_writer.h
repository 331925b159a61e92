// SPDX-License-Identifier: MIT
// The recorder's sound in WAV files: 16-bit stereo PCM, exactly as long as the emulated time that
// passed (headless_sound writes them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace frontend {

constexpr const char* RUN_WAV_NAME = "run.wav";

// Frames of sound in `ns` nanoseconds at `rate` Hz: round(ns * rate / 1e9).
uint64_t framesForDuration(uint64_t ns, uint32_t rate);

// The 44-byte header of a 16-bit stereo PCM WAV file with `dataBytes` of samples.
std::vector<uint8_t> wavHeader(uint32_t rate, uint32_t dataBytes);
constexpr uint32_t WAV_HEADER_BYTES = 44;
constexpr uint32_t WAV_BYTES_PER_FRAME = 4;
// The most sample bytes a WAV file holds (its sizes are 32-bit).
constexpr uint64_t WAV_MAX_DATA_BYTES = 0xFFFFFFFFull - WAV_HEADER_BYTES;
// A stereo frame of 16-bit samples as the file stores them (little-endian on any host).
void appendLittleEndian(const int16_t* interleavedStereo, size_t frames, std::vector<uint8_t>& out);

}  // namespace frontend
