// SPDX-License-Identifier: MIT
// The command line of mazepart: any argument list (the input split at NUL bytes) either gives
// options within their documented ranges, or --help/--version on stdout, or a one-line error and
// exit code 2. Nothing is run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "fuzz_support.h"

namespace {

constexpr uint16_t LAST_ROW = 63;

bool rowsInPattern(const app::Options& options) {
    for (const host::MusicPosition& at : options.snapshotAt) {
        if (at.row > LAST_ROW) return false;
    }
    return (!options.escAt || options.escAt->row <= LAST_ROW) &&
           (!options.pauseAt || options.pauseAt->row <= LAST_ROW);
}

bool withinRanges(const app::Options& options) {
    return (!options.seed || *options.seed <= app::MAX_SEED) &&
           options.memoryKB <= app::MAX_MEMORY_KB && options.windowScale >= 0 &&
           options.windowScale <= app::MAX_WINDOW_SCALE && rowsInPattern(options) &&
           (options.headless || (options.snapshotAt.empty() && !options.escAt &&
                                 !options.recordFile && !options.frameHashesFile));
}

// A newline inside an argument may show in the message that quotes it; no other may.
bool oneLine(const std::string& err, const std::vector<std::string>& args) {
    size_t quoted = 0;
    for (const std::string& arg : args) quoted += arg.find('\n') != std::string::npos;
    const size_t lines = static_cast<size_t>(std::count(err.begin(), err.end(), '\n'));
    return err.rfind("mazepart: ", 0) == 0 && err.back() == '\n' && (quoted > 0 || lines == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> args = fuzz_support::argumentsOf(data, size);
    std::ostringstream out;
    std::ostringstream err;
    const app::ParseResult result = app::parseCommandLine(args, out, err);
    if (result.options) {
        if (result.exitCode != 0 || !err.str().empty() || !withinRanges(*result.options)) {
            std::abort();
        }
    } else if (result.exitCode == 0) {
        if (out.str().empty() || !err.str().empty()) std::abort();  // --help or --version
    } else if (result.exitCode != app::EXIT_BAD_OPTIONS || !oneLine(err.str(), args)) {
        std::abort();
    }
    return 0;
}
