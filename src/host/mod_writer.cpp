/*
 * Turns a song in memory into the bytes of a four-channel module and translates written note names
 * into the semitone indexes its cells use. writeMod checks the song as a whole, then appends each
 * section to one growing buffer through the put helpers. The format stores no offsets, so the
 * order and exact size of these appends are what make the result readable.
 */
#include "host/mod_writer.h"

#include <algorithm>
#include <stdexcept>

namespace host {

namespace {

constexpr size_t TITLE_BYTES = 20;
constexpr size_t SAMPLE_NAME_BYTES = 22;
constexpr uint32_t MAX_SAMPLE_BYTES = 2 * 65535;  // lengths are stored in words
constexpr uint8_t RESTART_BYTE = 127;             // what ProTracker writes after the order count
constexpr const char* SIGNATURE = "M.K.";
constexpr const char* NOTE_NAMES[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                      "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr int NOTES_PER_OCTAVE = 12;

// Amiga periods of finetune 0, C-1 to B-3.
constexpr uint16_t PERIODS[MOD_NOTES] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // octave 3
};

// Fills exactly `bytes` bytes: shorter text is padded with zeros, longer text is cut and then has
// no terminating zero.
void putText(std::vector<uint8_t>& out, const std::string& text, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : uint8_t{0});
    }
}

void putWord(std::vector<uint8_t>& out, uint32_t value) {  // big-endian, as the Amiga stores it
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

void putSampleHeader(std::vector<uint8_t>& out, const ModSample& sample) {
    // Odd values are refused because halving them into words would lose a byte. The largest
    // length, 131070, becomes 65535, the most putWord can store.
    if (sample.data.size() > MAX_SAMPLE_BYTES || sample.data.size() % 2 != 0 ||
        sample.loopStart % 2 != 0 || sample.loopLength % 2 != 0 ||
        sample.loopStart + sample.loopLength > sample.data.size() ||
        sample.volume > MOD_MAX_VOLUME) {
        throw std::invalid_argument("sample " + sample.name + " does not fit a module");
    }
    putText(out, sample.name, SAMPLE_NAME_BYTES);
    putWord(out, static_cast<uint32_t>(sample.data.size() / 2));
    out.push_back(0);  // finetune
    out.push_back(sample.volume);
    // A sample that plays once is stored with a one-word loop at its start.
    putWord(out, sample.loopLength == 0 ? 0 : sample.loopStart / 2);
    putWord(out, sample.loopLength == 0 ? 1 : sample.loopLength / 2);
}

// The sample number is split around the 12-bit period: sample 17 (0x11) playing C-2 (period 428,
// 0x1AC) with effect 0xC and parameter 0x20 gives 11 AC 1C 20.
void putCell(std::vector<uint8_t>& out, const ModCell& cell) {
    const uint16_t period = cell.note == NO_NOTE ? 0 : PERIODS[cell.note];
    out.push_back(static_cast<uint8_t>((cell.sample & 0xF0) | (period >> 8)));
    out.push_back(static_cast<uint8_t>(period & 0xFF));
    out.push_back(static_cast<uint8_t>(((cell.sample & 0x0F) << 4) | (cell.effect & 0x0F)));
    out.push_back(cell.param);
}

}  // namespace

// The result indexes PERIODS: "C#2" gives 1 * 12 + 1 = 13, period 404. Matching is case-sensitive
// and knows sharps only, so "Db2" gives NO_NOTE.
int modNote(const std::string& name) {
    if (name.size() != 3 || name[2] < '1' || name[2] > '3') return NO_NOTE;
    for (int semitone = 0; semitone < NOTES_PER_OCTAVE; ++semitone) {
        if (name.compare(0, 2, NOTE_NAMES[semitone]) == 0) {
            return (name[2] - '1') * NOTES_PER_OCTAVE + semitone;
        }
    }
    return NO_NOTE;
}

std::vector<uint8_t> writeMod(const ModSong& song) {
    if (song.samples.size() > MOD_SAMPLES || song.orders.empty() ||
        song.orders.size() > MOD_MAX_ORDERS || song.patterns.empty()) {
        throw std::invalid_argument("song does not fit a module");
    }
    for (const uint8_t order : song.orders) {
        if (order >= song.patterns.size()) throw std::invalid_argument("order without pattern");
    }
    std::vector<uint8_t> out;
    putText(out, song.title, TITLE_BYTES);
    for (int i = 0; i < MOD_SAMPLES; ++i) {
        // All 31 headers must be present, so unused slots get an empty sample's header. A sample
        // that does not fit throws here, and the partial buffer is dropped.
        putSampleHeader(out,
                        i < static_cast<int>(song.samples.size()) ? song.samples[i] : ModSample{});
    }
    out.push_back(static_cast<uint8_t>(song.orders.size()));
    out.push_back(RESTART_BYTE);
    for (int i = 0; i < MOD_MAX_ORDERS; ++i) {
        out.push_back(i < static_cast<int>(song.orders.size()) ? song.orders[i] : uint8_t{0});
    }
    putText(out, SIGNATURE, 4);
    for (const ModPattern& pattern : song.patterns) {
        for (const auto& row : pattern) {
            for (const ModCell& cell : row) putCell(out, cell);
        }
    }
    // Sample data follows in header order without separators; a reader finds each start by adding
    // up the header lengths. The filler slots have length 0 and so need no data.
    for (const ModSample& sample : song.samples) {
        for (const int8_t value : sample.data) out.push_back(static_cast<uint8_t>(value));
    }
    return out;
}

}  // namespace host
