// The worker's entry points: one run of the part under the host, played through the player as the
// page asked for it.
#include <emscripten/emscripten.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend/web/web_bridge.h"
#include "frontend/web/web_frontend.h"
#include "host/counting_music.h"
#include "host/host.h"
#include "host/module_music.h"
#include "host/soundtrack.h"
#include "player/player.h"

namespace {

constexpr int EXIT_BAD_INPUT = 2;  // as the command line's exit code for bad options
constexpr int EXIT_STOPPED = 130;  // as the command line's for a stopped run
constexpr int NO_SEED = -1;        // the local time seeds the part, as on a PC
constexpr int NO_POSITION = -1;
constexpr double NS_PER_MS = 1e6;

// The user's module, or the built-in soundtrack; past the soundtrack's last order the host counts
// on in silence. Throws host::ModuleError for a module that cannot be played.
std::unique_ptr<host::Music> makeMusic(const std::vector<uint8_t>& module, uint16_t startOrder) {
    if (!module.empty()) {
        host::ModuleSettings settings;
        settings.startOrder = startOrder;
        return std::make_unique<host::ModuleMusic>(module, settings);
    }
    if (startOrder >= host::SOUNDTRACK_ORDERS) {
        return std::make_unique<host::CountingMusic>(startOrder);
    }
    return host::soundtrackMusic(startOrder);
}

std::optional<host::MusicPosition> position(int order, int row) {
    if (order == NO_POSITION) return std::nullopt;
    return host::MusicPosition{static_cast<uint16_t>(order), static_cast<uint16_t>(row)};
}

void postError(const std::string& line) {
    mazepart_post_error(line.c_str());
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE uint32_t mazepart_web_sample_rate() {
    return host::MODULE_SAMPLE_RATE;
}

// Plays the part once through the player and posts its end (or one error line); returns its exit
// code. `module` is the user's module file (none when moduleLength is 0), `moduleName` its name
// for the errors; `atOrder` (NO_POSITION for none) opens the run at that moment as played from
// power-on, `pauseOrder` pauses it at the first frame there.
EMSCRIPTEN_KEEPALIVE int mazepart_web_run(int seed, int startOrder, int realClock, int sound,
                                          const uint8_t* module, int moduleLength,
                                          const char* moduleName, int atOrder, int atRow,
                                          int pauseOrder, int pauseRow, int frameHashes) {
    const std::vector<uint8_t> moduleBytes(module, module + std::max(moduleLength, 0));
    std::unique_ptr<host::Music> music;
    try {
        music = makeMusic(moduleBytes, static_cast<uint16_t>(startOrder));
    } catch (const host::ModuleError& error) {
        postError(std::string(moduleName) + ": " + error.what());
        return EXIT_BAD_INPUT;
    }

    frontend::WebOptions options;
    options.sound = realClock != 0 && sound != 0;
    options.frameHashes = frameHashes != 0;
    options.musicStartNs = [] { return host::hostStartNs(); };
    frontend::WebFrontend web(options, *music);

    player::PlayerConfig config;
    config.machine.clock =
        realClock != 0 ? platform::ClockMode::Real : platform::ClockMode::Virtual;
    if (seed != NO_SEED) config.machine.timeOfDay = static_cast<uint32_t>(seed);
    if (realClock != 0) config.machine.realClock = web.realClock();
    config.music = music.get();
    config.startAt = position(atOrder, atRow);
    config.pauseAt = position(pauseOrder, pauseRow);
    config.machineName = std::string(config.machine.machine.displayName);
    try {
        player::Player player(config, web);
        const player::Outcome outcome = player.run();
        frontend::WebRunEnd end = frontend::WebRunEnd::Finished;
        int exitCode = outcome.exitCode;
        if (outcome.ending != player::Ending::PartEnded) {
            end = frontend::WebRunEnd::Stopped;
            exitCode = EXIT_STOPPED;
        } else if (outcome.unreached) {
            end = frontend::WebRunEnd::Unreached;
        }
        const player::Status& last = player.status();
        const host::MusicPosition where = outcome.lastShown;
        mazepart_post_end(exitCode, static_cast<int>(end), where.order, where.row,
                          static_cast<double>(last.emulatedNs) / NS_PER_MS,
                          static_cast<double>(last.frame), web.hashes().data(),
                          web.hashes().size());
        return exitCode;
    } catch (const std::exception& error) {
        postError(std::string("the run failed: ") + error.what());
        return EXIT_BAD_INPUT;
    }
}
}
