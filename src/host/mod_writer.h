// SPDX-License-Identifier: MIT
// A ProTracker "M.K." module written in memory: 31 samples, 4 channels, 64-row patterns. The
// built-in soundtrack is assembled with it, and tests build small modules with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

constexpr int MOD_CHANNELS = 4;
constexpr int MOD_ROWS = 64;
constexpr int MOD_SAMPLES = 31;
constexpr int MOD_MAX_ORDERS = 128;
constexpr uint8_t MOD_MAX_VOLUME = 64;

// ProTracker effect numbers used here.
constexpr uint8_t EFFECT_ARPEGGIO = 0x0;
constexpr uint8_t EFFECT_VIBRATO = 0x4;
constexpr uint8_t EFFECT_VOLUME_SLIDE = 0xA;
constexpr uint8_t EFFECT_SET_VOLUME = 0xC;
constexpr uint8_t EFFECT_PATTERN_BREAK = 0xD;
constexpr uint8_t EFFECT_SET_SPEED = 0xF;  // below 32: ticks a row; from 32: tempo (BPM)

struct ModSample {
    std::string name;
    std::vector<int8_t> data;  // even length, at most 131,070 bytes
    uint8_t volume = MOD_MAX_VOLUME;
    uint32_t loopStart = 0;   // bytes, even
    uint32_t loopLength = 0;  // bytes, even; 0 for a sample that plays once
};

// One cell: a note as a semitone index from C-1 (0..35, or NO_NOTE), a sample number 1..31 (0 for
// none), an effect and its parameter.
constexpr int NO_NOTE = -1;
constexpr int MOD_NOTES = 36;  // C-1 .. B-3
struct ModCell {
    int note = NO_NOTE;
    uint8_t sample = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

using ModPattern = std::array<std::array<ModCell, MOD_CHANNELS>, MOD_ROWS>;

struct ModSong {
    std::string title;
    std::vector<ModSample> samples;  // up to 31, numbered from 1
    std::vector<ModPattern> patterns;
    std::vector<uint8_t> orders;  // pattern numbers, 1..128 of them
};

// Semitone index of a note written "C-1", "C#2" .. "B-3"; NO_NOTE for anything else.
int modNote(const std::string& name);

// The file's bytes. Throws std::invalid_argument for a song the format cannot hold.
std::vector<uint8_t> writeMod(const ModSong& song);

}  // namespace host
