// SPDX-License-Identifier: MIT
// Writes the module fuzzer's seeds into a folder: each a start-order byte, then a module. A small
// two-pattern song with the effects that move the position (speed, tempo, pattern break) and a
// few that only shape the sound, as a ProTracker MOD from the host's own writer (from order 0 and
// 1) and as S3M, XM and IT; and a larger MOD of many patterns and longer samples, for the fuzzer
// to grow from. Usage: fuzz_module_seed DIR (run by hand when a writer changes).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "host/mod_writer.h"
#include "module_formats.h"

namespace {

constexpr int SAMPLE_BYTES = 32;
constexpr int8_t SAMPLE_LEVEL = 60;
constexpr uint8_t FAST_SPEED = 3;  // ticks a row
constexpr uint8_t TEMPO = 150;     // BPM
constexpr int BREAK_ROW = 8;       // the second pattern ends early, into row 4 of the next
constexpr int LARGE_PATTERNS = 12;
constexpr int LARGE_SAMPLES = 6;
constexpr int LARGE_SAMPLE_BYTES = 16384;

host::ModSample square(const char* name, int bytes) {
    host::ModSample sample;
    sample.name = name;
    for (int i = 0; i < bytes; ++i) {
        sample.data.push_back(i % SAMPLE_BYTES < SAMPLE_BYTES / 2 ? SAMPLE_LEVEL : -SAMPLE_LEVEL);
    }
    sample.loopLength = static_cast<uint32_t>(bytes);
    return sample;
}

host::ModSong seedSong() {
    host::ModSong song;
    song.title = "fuzz seed";
    song.samples.push_back(square("square", SAMPLE_BYTES));
    host::ModPattern first{};
    first[0][0] = {host::modNote("C-2"), 1, host::EFFECT_SET_SPEED, FAST_SPEED};
    first[0][1] = {host::modNote("E-2"), 1, host::EFFECT_SET_SPEED, TEMPO};
    first[16][0] = {host::modNote("G-2"), 1, host::EFFECT_VIBRATO, 0x44};
    first[32][2] = {host::modNote("C-3"), 1, host::EFFECT_ARPEGGIO, 0x37};
    first[48][3] = {host::NO_NOTE, 0, host::EFFECT_VOLUME_SLIDE, 0x0F};
    host::ModPattern second{};
    second[0][0] = {host::modNote("A-1"), 1, host::EFFECT_SET_VOLUME, 32};
    second[BREAK_ROW][1] = {host::NO_NOTE, 0, host::EFFECT_PATTERN_BREAK, 0x04};
    song.patterns = {first, second};
    song.orders = {0, 1, 0};
    return song;
}

// Many patterns full of notes and samples of some length: a module of about 50 KB.
host::ModSong largeSong() {
    host::ModSong song;
    song.title = "fuzz seed, large";
    for (int s = 0; s < LARGE_SAMPLES; ++s) {
        song.samples.push_back(square("square", LARGE_SAMPLE_BYTES / (s + 1) & ~1));
    }
    for (int p = 0; p < LARGE_PATTERNS; ++p) {
        host::ModPattern pattern{};
        for (int row = 0; row < host::MOD_ROWS; ++row) {
            for (int channel = 0; channel < host::MOD_CHANNELS; ++channel) {
                const int n = (p * 7 + row * 3 + channel * 5) % host::MOD_NOTES;
                pattern[row][channel] = {n, static_cast<uint8_t>(1 + (row + channel) % LARGE_SAMPLES),
                                         host::EFFECT_VOLUME_SLIDE, static_cast<uint8_t>(row % 16)};
            }
        }
        pattern[0][0] = {host::modNote("C-2"), 1, host::EFFECT_SET_SPEED,
                         static_cast<uint8_t>(2 + p % 4)};
        song.patterns.push_back(pattern);
        song.orders.push_back(static_cast<uint8_t>(p));
        song.orders.push_back(static_cast<uint8_t>((p * 5) % LARGE_PATTERNS));
    }
    return song;
}

bool writeSeed(const std::filesystem::path& file, uint8_t startOrder,
               std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), startOrder);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_module_seed DIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const host::ModSong small = seedSong();
    const bool written =
        writeSeed(dir / "mod_from_order_0", 0, host::writeMod(small)) &&
        writeSeed(dir / "mod_from_order_1", 1, host::writeMod(small)) &&
        writeSeed(dir / "mod_large", 0, host::writeMod(largeSong())) &&
        writeSeed(dir / "s3m_from_order_0", 0, fuzz_seeds::writeS3m(small)) &&
        writeSeed(dir / "xm_from_order_0", 0, fuzz_seeds::writeXm(small)) &&
        writeSeed(dir / "it_from_order_0", 0, fuzz_seeds::writeIt(small));
    if (!written) {
        std::cerr << "fuzz_module_seed: cannot write into " << dir << "\n";
        return 1;
    }
    return 0;
}
