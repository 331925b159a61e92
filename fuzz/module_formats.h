// SPDX-License-Identifier: MIT
// A song written as each of the other formats the host loads, for the module fuzzer's seeds: so
// that it starts from every loader of libopenmpt the host reaches, not only the MOD one. Each
// keeps the song's orders, rows, notes, samples and the effects that move the position (speed,
// tempo, pattern break) and a few that only shape the sound.
#pragma once

#include <cstdint>
#include <vector>

#include "host/mod_writer.h"

namespace fuzz_seeds {

std::vector<uint8_t> writeS3m(const host::ModSong& song);  // ScreamTracker 3
std::vector<uint8_t> writeXm(const host::ModSong& song);   // FastTracker 2
std::vector<uint8_t> writeIt(const host::ModSong& song);   // Impulse Tracker

}  // namespace fuzz_seeds
