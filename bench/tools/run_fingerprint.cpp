// SPDX-License-Identifier: MIT
// Runs the whole part headless on the virtual clock and writes one line per refresh: refresh
// number, emulated nanoseconds, music position, IRQ0 count and a hash of the picture and the
// palette as displayed; the last line sums up the run. Two builds that write the same file
// showed the same pictures at the same emulated times.
//
// usage: mazepart_fingerprint SEED [FILE]   (FILE defaults to standard output)
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/counting_music.h"
#include "host/host.h"
#include "platform/machine.h"

namespace {

constexpr uint64_t FNV_OFFSET = 1469598103934665603ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;

uint64_t fnv1a(uint64_t hash, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * FNV_PRIME;
    return hash;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t seed = 0;
    if (argc < 2 || argc > 3 ||
        std::from_chars(argv[1], argv[1] + std::char_traits<char>::length(argv[1]), seed).ec !=
            std::errc{}) {
        std::fprintf(stderr, "usage: mazepart_fingerprint SEED [FILE]\n");
        return 2;
    }
    std::FILE* out = argc == 3 ? std::fopen(argv[2], "w") : stdout;
    if (out == nullptr) {
        std::fprintf(stderr, "mazepart_fingerprint: cannot write %s\n", argv[2]);
        return 1;
    }

    platform::MachineConfig config;
    config.clock = platform::ClockMode::Virtual;
    config.timeOfDay = seed;
    config.echoStdout = false;
    host::hostResetState();
    platform::Machine machine(config);
    host::CountingMusic music;
    platform::ScanFrame frame;
    uint64_t runHash = FNV_OFFSET;
    machine.setRefreshListener([&](platform::Machine& m, uint64_t refresh) {
        m.scanOut(frame);
        uint64_t hash = fnv1a(FNV_OFFSET, frame.pixels.data(), frame.pixels.size());
        hash = fnv1a(hash, frame.dac.data(), frame.dac.size());
        const host::MusicPosition position = host::hostPosition();
        std::fprintf(out, "%llu %llu %u:%u %llu %016llx\n",
                     static_cast<unsigned long long>(refresh),
                     static_cast<unsigned long long>(m.now()), position.order, position.row,
                     static_cast<unsigned long long>(m.timerInterrupts()),
                     static_cast<unsigned long long>(hash));
        runHash = fnv1a(runHash, reinterpret_cast<const uint8_t*>(&hash), sizeof hash);
    });
    const int exitCode = host::runPart(machine, music, {});
    std::fprintf(out, "end exit %d ns %llu irq0 %llu handler %llu stdout %zu run %016llx\n",
                 exitCode, static_cast<unsigned long long>(machine.now()),
                 static_cast<unsigned long long>(machine.timerInterrupts()),
                 static_cast<unsigned long long>(host::hostHandlerCalls()),
                 machine.stdoutText().size(), static_cast<unsigned long long>(runHash));
    if (out != stdout) std::fclose(out);
    return exitCode;
}
