// The recorder's sound: the music of a run as a 16-bit stereo PCM WAV file, exactly as long as
// the emulated time that passed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "host/music.h"

namespace frontend {

constexpr const char* RUN_WAV_NAME = "run.wav";

// Frames of sound in `ns` nanoseconds at `rate` Hz: round(ns * rate / 1e9).
uint64_t framesForDuration(uint64_t ns, uint32_t rate);

// Writes the next `frames` frames of `music` (at its sample rate) to `file`. On failure returns
// false with a one-line reason in `error` and leaves no partial file behind.
bool writeMusicWav(host::Music& music, uint64_t frames, const std::filesystem::path& file,
                   std::string& error);

}  // namespace frontend
