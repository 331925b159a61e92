/*
 * Builds WAV bytes in memory and turns a duration into a frame count; header fields and samples
 * both go through putLe, so the host's byte order never matters.
 */
#include "frontend/wav_writer.h"

#include <vector>

namespace frontend {

namespace {

constexpr uint64_t NS_PER_SECOND = 1'000'000'000;
constexpr uint16_t CHANNELS = 2;
constexpr uint16_t BITS_PER_SAMPLE = 16;
constexpr uint32_t BYTES_PER_FRAME = CHANNELS * BITS_PER_SAMPLE / 8;
static_assert(BYTES_PER_FRAME == WAV_BYTES_PER_FRAME);
constexpr uint32_t FMT_CHUNK_BYTES = 16;
constexpr uint16_t PCM_FORMAT = 1;

// Lowest byte first; `bytes` must not exceed 4, since shifting a 32-bit value by 32 is undefined.
void putLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putTag(std::vector<uint8_t>& out, const char* tag) {
    // Copies four characters without the terminator, hence the space that pads "fmt ".
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::vector<uint8_t> wavHeader(uint32_t rate, uint32_t dataBytes) {
    std::vector<uint8_t> header;
    header.reserve(WAV_HEADER_BYTES);
    putTag(header, "RIFF");
    // The size leaves out the tag and itself, 8 bytes: 400 bytes of samples give 436.
    putLe(header, WAV_HEADER_BYTES - 8 + dataBytes, 4);
    putTag(header, "WAVE");
    putTag(header, "fmt ");
    putLe(header, FMT_CHUNK_BYTES, 4);
    putLe(header, PCM_FORMAT, 2);
    putLe(header, CHANNELS, 2);
    putLe(header, rate, 4);
    putLe(header, rate * BYTES_PER_FRAME, 4);
    putLe(header, BYTES_PER_FRAME, 2);
    putLe(header, BITS_PER_SAMPLE, 2);
    putTag(header, "data");
    putLe(header, dataBytes, 4);
    return header;
}

void appendLittleEndian(const int16_t* interleavedStereo, size_t frames,
                        std::vector<uint8_t>& out) {
    for (size_t i = 0; i < CHANNELS * frames; ++i) {
        // The cast keeps the bit pattern: -2 becomes 0xFFFE, stored as FE FF.
        putLe(out, static_cast<uint16_t>(interleavedStereo[i]), 2);
    }
}

uint64_t framesForDuration(uint64_t ns, uint32_t rate) {
    // Split so that hours of nanoseconds times the rate stay inside 64 bits.
    const uint64_t whole = ns / NS_PER_SECOND * rate;
    const uint64_t part = ns % NS_PER_SECOND * rate;
    // Adding half a second's worth rounds to nearest: 20,000 ns at 44,100 Hz is 0.882, so 1 frame.
    return whole + (part + NS_PER_SECOND / 2) / NS_PER_SECOND;
}

}  // namespace frontend
