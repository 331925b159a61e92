#include "frontend/wav_writer.h"

#include <algorithm>
#include <vector>

#include "frontend/headless_output.h"

namespace frontend {

namespace {

constexpr uint64_t NS_PER_SECOND = 1'000'000'000;
constexpr uint16_t CHANNELS = 2;
constexpr uint16_t BITS_PER_SAMPLE = 16;
constexpr uint32_t BYTES_PER_FRAME = CHANNELS * BITS_PER_SAMPLE / 8;
static_assert(BYTES_PER_FRAME == WAV_BYTES_PER_FRAME);
constexpr uint32_t FMT_CHUNK_BYTES = 16;
constexpr uint16_t PCM_FORMAT = 1;
constexpr size_t CHUNK_FRAMES = 48000;

void putLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::vector<uint8_t> wavHeader(uint32_t rate, uint32_t dataBytes) {
    std::vector<uint8_t> header;
    header.reserve(WAV_HEADER_BYTES);
    putTag(header, "RIFF");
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
        putLe(out, static_cast<uint16_t>(interleavedStereo[i]), 2);
    }
}

uint64_t framesForDuration(uint64_t ns, uint32_t rate) {
    // Split so that hours of nanoseconds times the rate stay inside 64 bits.
    const uint64_t whole = ns / NS_PER_SECOND * rate;
    const uint64_t part = ns % NS_PER_SECOND * rate;
    return whole + (part + NS_PER_SECOND / 2) / NS_PER_SECOND;
}

bool writeMusicWav(host::Music& music, uint64_t frames, const std::filesystem::path& file,
                   std::string& error) {
    if (frames * BYTES_PER_FRAME > WAV_MAX_DATA_BYTES) {
        error = "cannot write " + file.string() + ": the run is too long for a WAV file";
        return false;
    }
    OutputFile out;
    if (!out.open(file)) {
        error = out.error();
        return false;
    }
    const std::vector<uint8_t> header =
        wavHeader(music.sampleRate(), static_cast<uint32_t>(frames * BYTES_PER_FRAME));
    out.write(header.data(), header.size());
    std::vector<int16_t> chunk(CHANNELS * CHUNK_FRAMES);
    std::vector<uint8_t> bytes;
    for (uint64_t done = 0; done < frames && !out.failed();) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(CHUNK_FRAMES, frames - done));
        music.render(chunk.data(), count);
        bytes.clear();
        appendLittleEndian(chunk.data(), count, bytes);
        out.write(bytes.data(), bytes.size());
        done += count;
    }
    if (!out.finish()) {
        error = out.error();
        return false;
    }
    return true;
}

}  // namespace frontend
