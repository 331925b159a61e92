// The recorder's sound: the music of a run as a 16-bit stereo PCM WAV file, exactly as long as
// the emulated time that passed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/music.h"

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

// Writes the next `frames` frames of `music` (at its sample rate) to `file`. On failure returns
// false with a one-line reason in `error` and leaves no partial file behind.
bool writeMusicWav(host::Music& music, uint64_t frames, const std::filesystem::path& file,
                   std::string& error);

}  // namespace frontend
