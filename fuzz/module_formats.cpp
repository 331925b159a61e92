/*
 * Turns one ProTracker-style song in memory into the bytes of a ScreamTracker 3, FastTracker 2 or
 * Impulse Tracker module. Each writer takes its header speed and tempo from the song's first row,
 * then appends little-endian fields to one growing vector, whose size is therefore the current
 * file offset. S3M and IT point at parts written later, so their writers leave zeros and overwrite
 * them once the offset is known; XM parts just follow one another with their sizes. Effects become
 * command letters for S3M and IT, while XM keeps the ProTracker numbers.
 */
#include "module_formats.h"

#include <algorithm>
#include <string>

namespace fuzz_seeds {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t S3M_NO_NOTE = 255;
constexpr uint8_t S3M_END_OF_ORDERS = 255;
constexpr uint8_t TRACKER_NO_NOTE = 0;  // XM and IT: no note in the cell (IT writes no field)
constexpr uint32_t BASE_RATE = 8363;    // Hz of a sample at its middle note
// The split falls between 31, the highest speed, and 32, the lowest tempo.
constexpr uint8_t SPEED_TEMPO_SPLIT = 32;  // ProTracker's Fxx: below, ticks a row; from it, BPM
// With the tempo below, the values a song starts with when its first row sets none.
constexpr uint8_t DEFAULT_SPEED = 6;
constexpr uint8_t DEFAULT_TEMPO = 125;
constexpr uint8_t FULL_VOLUME = 64;

// The command letters of ScreamTracker and Impulse Tracker, A = 1.
constexpr uint8_t COMMAND_SPEED = 'A' - '@';
// '@' is one below 'A' in ASCII, so 'C' - '@' is 3.
constexpr uint8_t COMMAND_BREAK = 'C' - '@';
constexpr uint8_t COMMAND_VOLUME_SLIDE = 'D' - '@';
constexpr uint8_t COMMAND_VIBRATO = 'H' - '@';
constexpr uint8_t COMMAND_ARPEGGIO = 'J' - '@';
constexpr uint8_t COMMAND_TEMPO = 'T' - '@';

// Keeps only the low byte, which lets the wider helpers pass a shifted value without masking it.
void put8(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
}
// Low byte first: 0x1234 goes out as 0x34, 0x12.
void put16(Bytes& out, uint32_t value) {
    put8(out, value);
    put8(out, value >> 8);
}
void put32(Bytes& out, uint32_t value) {
    put16(out, value);
    put16(out, value >> 16);
}
// Writes exactly the given number of bytes, so the fields after it keep their offsets: a shorter
// text is filled up with zeros, a longer one is cut and then has no terminator.
void putText(Bytes& out, const std::string& text, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) put8(out, i < text.size() ? uint8_t(text[i]) : 0);
}
// Overwrites two bytes that must already be in the vector; it does not grow it.
void set16(Bytes& out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}
void set32(Bytes& out, size_t at, uint32_t value) {
    set16(out, at, value);
    set16(out, at + 2, value >> 16);
}
// S3M pointers count units of 16 bytes, so whatever they point at has to start on such a boundary.
// A size of 100 gets 12 zeros and becomes 112; a multiple of 16 stays as it is.
void padTo16(Bytes& out) {
    while (out.size() % 16 != 0) put8(out, 0);
}

using Command = std::pair<uint8_t, uint8_t>;
// Real letters start at 1, so callers test for letter 0 to find a cell without a command.
constexpr Command NO_COMMAND{0, 0};

// A ProTracker effect as a command letter and its parameter; NO_COMMAND for none.
Command command(const host::ModCell& cell) {
    // The parameter byte is passed on unchanged. Set volume ends in the default case because the
    // pattern writers put it in the volume field instead.
    switch (cell.effect) {
        case host::EFFECT_ARPEGGIO:
            // Effect 0 with parameter 0 is how a ProTracker cell says it has no effect.
            return cell.param != 0 ? Command{COMMAND_ARPEGGIO, cell.param} : NO_COMMAND;
        case host::EFFECT_VIBRATO:
            return {COMMAND_VIBRATO, cell.param};
        case host::EFFECT_VOLUME_SLIDE:
            return {COMMAND_VOLUME_SLIDE, cell.param};
        case host::EFFECT_PATTERN_BREAK:
            return {COMMAND_BREAK, cell.param};
        case host::EFFECT_SET_SPEED:
            // One ProTracker effect splits into two commands: parameter 3 gives letter A (speed),
            // 150 gives letter T (tempo).
            return {cell.param < SPEED_TEMPO_SPLIT ? COMMAND_SPEED : COMMAND_TEMPO, cell.param};
        default:
            return NO_COMMAND;
    }
}

// All three formats have a volume field in the cell, so this effect is written there and not as a
// command.
bool setsVolume(const host::ModCell& cell) {
    return cell.effect == host::EFFECT_SET_VOLUME;
}

// ---- ScreamTracker 3 ----

constexpr size_t S3M_HEADER_BYTES = 96;
// Settings 0 to 7 are left channels and 8 to 15 right ones, which gives the Amiga's panning.
constexpr uint8_t S3M_CHANNEL_SETTINGS[host::MOD_CHANNELS] = {0, 8, 9, 1};  // left, right, right, left
constexpr int S3M_CHANNEL_SLOTS = 32;
constexpr uint8_t S3M_UNUSED_CHANNEL = 255;
constexpr int S3M_OCTAVE_OF_MOD_C1 = 3;

// Packs a pattern cell by cell: a byte with the channel in its low five bits and flags above them,
// then only the fields the flags announce. Channels without anything in a row are left out.
Bytes s3mPattern(const host::ModPattern& pattern) {
    Bytes out(2, 0);  // the packed length, set below
    for (const auto& row : pattern) {
        for (int channel = 0; channel < host::MOD_CHANNELS; ++channel) {
            const host::ModCell& cell = row[channel];
            const auto [letter, info] = command(cell);
            uint8_t what = static_cast<uint8_t>(channel);
            // Note and sample share one flag, so a cell with just one of them still writes both
            // bytes, with S3M_NO_NOTE or sample 0 for the other.
            if (cell.note != host::NO_NOTE || cell.sample != 0) what |= 0x20;
            if (setsVolume(cell)) what |= 0x40;
            if (letter != 0) what |= 0x80;
            // No flag was set, so the cell is empty. It must be skipped: for channel 0 the byte
            // would be 0, which ends the row.
            if (what == channel) continue;
            put8(out, what);
            if (what & 0x20) {
                // Octave in the high four bits, semitone in the low four: note 16 gives octave 1 +
                // 3 = 4 and semitone 4, so 0x44.
                put8(out, cell.note == host::NO_NOTE
                              ? S3M_NO_NOTE
                              : (cell.note / 12 + S3M_OCTAVE_OF_MOD_C1) << 4 | cell.note % 12);
                put8(out, cell.sample);
            }
            if (what & 0x40) put8(out, std::min<uint8_t>(cell.param, FULL_VOLUME));
            if (what & 0x80) {
                put8(out, letter);
                put8(out, info);
            }
        }
        // Written for empty rows too, since a reader counts rows by these zeros.
        put8(out, 0);  // end of row
    }
    // The length includes its own two bytes.
    set16(out, 0, static_cast<uint32_t>(out.size()));
    return out;
}

// ---- FastTracker 2 ----

constexpr uint32_t XM_HEADER_SIZE = 276;       // from the size field on
constexpr uint32_t XM_INSTRUMENT_SIZE = 263;   // with one sample
// Three 4-byte fields, six single bytes and a 22-byte name: 12 + 6 + 22 = 40.
constexpr uint32_t XM_SAMPLE_HEADER_SIZE = 40;
constexpr int XM_NOTE_OF_MOD_C1 = 25;          // C-2 in FastTracker's numbering from 1
constexpr uint8_t XM_SET_VOLUME = 0x10;        // volume column: 0x10 + 0..64
constexpr uint8_t XM_FORWARD_LOOP = 1;
constexpr uint16_t XM_LINEAR_FREQUENCIES = 1;
constexpr size_t XM_ORDER_SLOTS = 256;

// ---- Impulse Tracker ----

constexpr size_t IT_SAMPLE_BYTES = 80;
constexpr int IT_NOTE_OF_MOD_C1 = 36;     // C-3; C-5 (60) plays at the base rate
constexpr uint8_t IT_END_OF_ORDERS = 255;
constexpr int IT_CHANNELS = 64;
constexpr uint8_t IT_CENTRE_PAN = 32;
// Adding 128 to a pan value switches the channel off.
constexpr uint8_t IT_DISABLED_CHANNEL = 128 + IT_CENTRE_PAN;
constexpr uint8_t IT_PANS[host::MOD_CHANNELS] = {0, 64, 64, 0};  // left, right, right, left

// Packs a pattern like the S3M one, but with a separate mask byte in which note and sample have a
// bit each. The length and row count are not part of the result; writeIt puts them in front.
Bytes itPattern(const host::ModPattern& pattern) {
    Bytes out;
    for (const auto& row : pattern) {
        for (int channel = 0; channel < host::MOD_CHANNELS; ++channel) {
            const host::ModCell& cell = row[channel];
            const auto [letter, info] = command(cell);
            uint8_t mask = 0;
            if (cell.note != host::NO_NOTE) mask |= 1;
            if (cell.sample != 0) mask |= 2;
            if (setsVolume(cell)) mask |= 4;
            if (letter != 0) mask |= 8;
            if (mask == 0) continue;
            // Channels count from 1 here, so channel 0 gives 0x81 and a plain 0 is left to end the
            // row. The high bit is set for every cell, so none relies on the mask its channel used
            // last.
            put8(out, (channel + 1) | 0x80);  // a mask follows
            put8(out, mask);
            if (mask & 1) put8(out, cell.note + IT_NOTE_OF_MOD_C1);
            if (mask & 2) put8(out, cell.sample);
            if (mask & 4) put8(out, std::min<uint8_t>(cell.param, FULL_VOLUME));
            if (mask & 8) {
                put8(out, letter);
                put8(out, info);
            }
        }
        put8(out, 0);  // end of row
    }
    return out;
}

// The song's first tempo and speed, as the trackers' headers want them.
std::pair<uint8_t, uint8_t> startSpeedAndTempo(const host::ModSong& song) {
    // Looks only at the first row of the pattern played first. Cells with 3 and 150 there give {3,
    // 150}; of two cells setting the same value, the later channel wins. With no orders, or a
    // first order beyond the patterns, the defaults stand.
    uint8_t speed = DEFAULT_SPEED, tempo = DEFAULT_TEMPO;
    if (!song.orders.empty() && song.orders[0] < song.patterns.size()) {
        for (const host::ModCell& cell : song.patterns[song.orders[0]][0]) {
            // Parameter 0 is passed over, so it never reaches a header as a speed of zero.
            if (cell.effect != host::EFFECT_SET_SPEED || cell.param == 0) continue;
            (cell.param < SPEED_TEMPO_SPLIT ? speed : tempo) = cell.param;
        }
    }
    return {speed, tempo};
}

}  // namespace

// Lays the file out as header, orders, pointer table, instrument headers, sample data, patterns.
// Counts and sizes are cut to their field widths without a check, so the song has to fit the
// format.
std::vector<uint8_t> writeS3m(const host::ModSong& song) {
    const auto [speed, tempo] = startSpeedAndTempo(song);
    Bytes out;
    putText(out, song.title, 28);
    put8(out, 0x1A);
    put8(out, 16);  // a ScreamTracker 3 module
    put16(out, 0);
    const size_t orders = song.orders.size() + 1 + song.orders.size() % 2;  // even, with an end
    put16(out, static_cast<uint32_t>(orders));
    put16(out, static_cast<uint32_t>(song.samples.size()));
    put16(out, static_cast<uint32_t>(song.patterns.size()));
    put16(out, 0);       // flags
    put16(out, 0x1320);  // made with 3.20
    put16(out, 2);       // unsigned samples
    putText(out, "SCRM", 4);
    put8(out, FULL_VOLUME);  // global volume
    put8(out, speed);
    put8(out, tempo);
    put8(out, 0x80 | 48);  // stereo, master volume 48
    put8(out, 0);
    put8(out, 0);  // no pan table
    putText(out, "", 10);
    // These 32 slots end the fixed header: 64 bytes before them make 96, where the orders begin.
    for (int i = 0; i < S3M_CHANNEL_SLOTS; ++i) {
        put8(out, i < host::MOD_CHANNELS ? S3M_CHANNEL_SETTINGS[i] : S3M_UNUSED_CHANNEL);
    }
    for (const uint8_t order : song.orders) put8(out, order);
    while (out.size() < S3M_HEADER_BYTES + orders) put8(out, S3M_END_OF_ORDERS);
    const size_t pointers = out.size();
    // Two bytes for each instrument, then two for each pattern, zero until the loops below fill
    // them in.
    out.resize(out.size() + 2 * (song.samples.size() + song.patterns.size()), 0);
    padTo16(out);
    // The instruments, then their samples, then the patterns; each found by a pointer in
    // paragraphs of 16 bytes.
    std::vector<size_t> instruments;
    for (const host::ModSample& sample : song.samples) {
        // An instrument header is 80 bytes, five paragraphs, so after the padding above each one
        // starts on a boundary by itself.
        instruments.push_back(out.size());
        put8(out, 1);  // a sample
        putText(out, "", 12);
        putText(out, "", 3);  // where its data is, set below
        put32(out, static_cast<uint32_t>(sample.data.size()));
        put32(out, sample.loopStart);
        // S3M stores where the loop ends, not how long it is.
        put32(out, sample.loopStart + sample.loopLength);
        put8(out, sample.volume);
        put8(out, 0);
        put8(out, 0);                            // not packed
        put8(out, sample.loopLength > 0 ? 1 : 0);  // loops
        put32(out, BASE_RATE);
        putText(out, "", 12);
        putText(out, sample.name, 28);
        putText(out, "SCRS", 4);
    }
    for (size_t i = 0; i < song.samples.size(); ++i) {
        set16(out, pointers + 2 * i, static_cast<uint32_t>(instruments[i] / 16));
        padTo16(out);
        const uint32_t paragraph = static_cast<uint32_t>(out.size() / 16);
        // The data pointer is 24 bits with its high byte first and the low word after it,
        // little-endian: paragraph 0x012345 is stored as 0x01, 0x45, 0x23. It has to be taken
        // after the padding, or it would round down to before the data.
        out[instruments[i] + 13] = static_cast<uint8_t>(paragraph >> 16);
        set16(out, instruments[i] + 14, paragraph);
        // Flipping the top bit turns signed samples into the unsigned ones the header promises: 60
        // becomes 188 and -60 becomes 68.
        for (const int8_t value : song.samples[i].data) put8(out, uint8_t(value) ^ 0x80);
    }
    for (size_t i = 0; i < song.patterns.size(); ++i) {
        padTo16(out);
        // Pattern pointers come after all the instrument pointers in the table.
        set16(out, pointers + 2 * (song.samples.size() + i), static_cast<uint32_t>(out.size() / 16));
        const Bytes pattern = s3mPattern(song.patterns[i]);
        out.insert(out.end(), pattern.begin(), pattern.end());
    }
    return out;
}

// Writes header, patterns, then each instrument followed directly by its sample header and data. A
// reader finds its way by the sizes alone, so each stated size must match what is written.
std::vector<uint8_t> writeXm(const host::ModSong& song) {
    const auto [speed, tempo] = startSpeedAndTempo(song);
    Bytes out;
    putText(out, "Extended Module: ", 17);
    putText(out, song.title, 20);
    put8(out, 0x1A);
    putText(out, "mazepart seeds", 20);
    put16(out, 0x0104);
    // Counted from this field: its own 4 bytes, eight 16-bit fields and 256 order slots make 276.
    // The order table is therefore written in full however short the song is.
    put32(out, XM_HEADER_SIZE);
    put16(out, static_cast<uint32_t>(song.orders.size()));
    put16(out, 0);  // restart
    put16(out, host::MOD_CHANNELS);
    put16(out, static_cast<uint32_t>(song.patterns.size()));
    put16(out, static_cast<uint32_t>(song.samples.size()));
    put16(out, XM_LINEAR_FREQUENCIES);
    put16(out, speed);
    put16(out, tempo);
    for (size_t i = 0; i < XM_ORDER_SLOTS; ++i) {
        put8(out, i < song.orders.size() ? song.orders[i] : 0);
    }
    for (const host::ModPattern& pattern : song.patterns) {
        // Four bytes for this size, one for packing, two for the rows and two for the data size
        // make 9.
        put32(out, 9);  // the pattern header's size
        put8(out, 0);   // packing
        put16(out, host::MOD_ROWS);
        // Collected apart because the size of the cells is written before them.
        Bytes cells;
        for (const auto& row : pattern) {
            for (const host::ModCell& cell : row) {
                const bool volume = setsVolume(cell);
                // Cells are stored unpacked, always five bytes. A first byte with its high bit set
                // would announce a packed cell, so the note has to stay below 128.
                put8(cells, cell.note == host::NO_NOTE ? TRACKER_NO_NOTE
                                                        : cell.note + XM_NOTE_OF_MOD_C1);
                put8(cells, cell.sample);
                // Volume 32 becomes 0x30. The effect and parameter are then zeroed, so the volume
                // is set in one place only.
                put8(cells, volume ? XM_SET_VOLUME + std::min<uint8_t>(cell.param, FULL_VOLUME)
                                   : 0);
                // FastTracker 2 took over ProTracker's effect numbers, so no translation to
                // letters is needed.
                put8(cells, volume ? 0 : cell.effect);
                put8(cells, volume ? 0 : cell.param);
            }
        }
        put16(out, static_cast<uint32_t>(cells.size()));
        out.insert(out.end(), cells.begin(), cells.end());
    }
    for (const host::ModSample& sample : song.samples) {
        const size_t start = out.size();
        put32(out, XM_INSTRUMENT_SIZE);
        putText(out, sample.name, 22);
        put8(out, 0);
        put16(out, 1);  // one sample
        put32(out, XM_SAMPLE_HEADER_SIZE);
        // 33 bytes of the instrument are written so far; this adds 230 zeros to reach 263, where
        // the sample header has to start.
        out.resize(start + XM_INSTRUMENT_SIZE, 0);  // every note to that sample, no envelopes
        put32(out, static_cast<uint32_t>(sample.data.size()));
        put32(out, sample.loopStart);
        // Here the loop is stored as a length, unlike the end position in S3M and IT.
        put32(out, sample.loopLength);
        put8(out, sample.volume);
        put8(out, 0);  // finetune
        put8(out, sample.loopLength > 0 ? XM_FORWARD_LOOP : 0);
        put8(out, 128);  // centre pan
        put8(out, 0);    // relative note
        put8(out, 0);
        putText(out, sample.name, 22);
        int8_t previous = 0;  // the samples as differences
        for (const int8_t value : sample.data) {
            // The difference wraps in eight bits and a reader's running sum wraps back: 60, 60,
            // -60 is stored as 60, 0, 136, and 60 + 136 = 196 is -60 again as a signed byte.
            put8(out, static_cast<uint8_t>(value - previous));
            previous = value;
        }
    }
    return out;
}

// Lays the file out as header, orders, offset table, sample headers, patterns, sample data. As in
// writeS3m, values are cut to their fields unchecked.
std::vector<uint8_t> writeIt(const host::ModSong& song) {
    const auto [speed, tempo] = startSpeedAndTempo(song);
    Bytes out;
    putText(out, "IMPM", 4);
    putText(out, song.title, 26);
    put16(out, 0x1004);  // pattern highlight
    // One more than the song has, for the end marker written after them.
    const size_t orders = song.orders.size() + 1;
    put16(out, static_cast<uint32_t>(orders));
    put16(out, 0);  // no instruments: samples only
    put16(out, static_cast<uint32_t>(song.samples.size()));
    put16(out, static_cast<uint32_t>(song.patterns.size()));
    put16(out, 0x0214);  // made with 2.14
    put16(out, 0x0200);  // for 2.00 and on
    put16(out, 0x09);    // stereo, linear slides
    put16(out, 0);
    put8(out, 128);  // global volume
    put8(out, 48);   // mixing volume
    put8(out, speed);
    put8(out, tempo);
    put8(out, 128);  // separation
    put8(out, 0);
    put16(out, 0);  // no message
    put32(out, 0);
    put32(out, 0);
    for (int i = 0; i < IT_CHANNELS; ++i) {
        put8(out, i < host::MOD_CHANNELS ? IT_PANS[i] : IT_DISABLED_CHANNEL);
    }
    for (int i = 0; i < IT_CHANNELS; ++i) put8(out, FULL_VOLUME);
    for (const uint8_t order : song.orders) put8(out, order);
    put8(out, IT_END_OF_ORDERS);
    const size_t pointers = out.size();
    // Four bytes for each sample header, then four for each pattern. With no instruments declared,
    // the table has no entries for them.
    out.resize(out.size() + 4 * (song.samples.size() + song.patterns.size()), 0);
    std::vector<size_t> headers;
    for (size_t i = 0; i < song.samples.size(); ++i) {
        const host::ModSample& sample = song.samples[i];
        // IT offsets are plain byte positions from the start of the file, so nothing here needs
        // padding.
        set32(out, pointers + 4 * i, static_cast<uint32_t>(out.size()));
        // Remembered because the sample data comes after the patterns, and its position has to be
        // put into this header later.
        headers.push_back(out.size());
        putText(out, "IMPS", 4);
        putText(out, "", 13);
        put8(out, FULL_VOLUME);  // global volume
        put8(out, 0x01 | (sample.loopLength > 0 ? 0x10 : 0));  // has data; loops
        put8(out, sample.volume);
        putText(out, sample.name, 26);
        // This flag lets the sample bytes go out unchanged below, without the bit flip S3M needs.
        put8(out, 0x01);  // signed samples
        put8(out, 0);
        put32(out, static_cast<uint32_t>(sample.data.size()));
        put32(out, sample.loopStart);
        put32(out, sample.loopStart + sample.loopLength);
        put32(out, BASE_RATE);
        put32(out, 0);
        put32(out, 0);
        put32(out, 0);  // where its data is, set below
        put32(out, 0);  // no vibrato
    }
    for (size_t i = 0; i < song.patterns.size(); ++i) {
        set32(out, pointers + 4 * (song.samples.size() + i), static_cast<uint32_t>(out.size()));
        const Bytes packed = itPattern(song.patterns[i]);
        // Counts only the packed rows, not this 8-byte pattern header, whereas the S3M length
        // includes itself.
        put16(out, static_cast<uint32_t>(packed.size()));
        put16(out, host::MOD_ROWS);
        put32(out, 0);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    for (size_t i = 0; i < song.samples.size(); ++i) {
        // The data offset is the second to last 4-byte field of the 80-byte header, at byte 72,
        // with the vibrato bytes after it.
        set32(out, headers[i] + IT_SAMPLE_BYTES - 8, static_cast<uint32_t>(out.size()));
        for (const int8_t value : song.samples[i].data) put8(out, static_cast<uint8_t>(value));
    }
    return out;
}

}  // namespace fuzz_seeds
