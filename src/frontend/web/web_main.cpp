// SPDX-License-Identifier: MIT
// The worker's entry points: one run of the part under the host, played through the player as the
// page asked for it.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend/web/web_bridge.h"
#include "frontend/web/web_frontend.h"
#include "frontend/web/web_timeline.h"
#include "host/counting_music.h"
#include "host/host.h"
#include "host/module_music.h"
#include "host/soundtrack.h"
#include "player/keys.h"
#include "player/player.h"
#include "player/status_text.h"
#include "player/timeline.h"
#include "shell/sync.h"

namespace {

constexpr int EXIT_BAD_INPUT = 2;  // as the command line's exit code for bad options
constexpr int EXIT_STOPPED = 130;  // as the command line's for a stopped run
constexpr int NO_SEED = -1;        // the local time seeds the part, as on a PC
constexpr int NO_POSITION = -1;
constexpr int NO_MODULE = -1;  // a module length: the built-in soundtrack plays
constexpr double NS_PER_MS = 1e6;

// The user's module (none: the built-in soundtrack); past the soundtrack's last order the host
// counts on in silence. Throws host::ModuleError for a module that cannot be played.
std::unique_ptr<host::Music> makeMusic(const std::optional<std::vector<uint8_t>>& module,
                                       uint16_t startOrder) {
    if (module) {
        host::ModuleSettings settings;
        settings.startOrder = startOrder;
        return std::make_unique<host::ModuleMusic>(*module, settings);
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

// What the page needs to know of the program, as JSON: the sound's sample rate, the largest module
// file, the order the part ends in, the rates of play [ and ] step through, and the keys as the
// overlay lists them.
EMSCRIPTEN_KEEPALIVE const char* mazepart_web_info() {
    static std::string info;
    std::string keys;
    for (const std::string& line : player::keyLines(player::IN_PAGE)) keys += line + "\\n";
    std::string rates;
    for (const double rate : player::RATES) {
        rates += (rates.empty() ? "" : ",") + std::to_string(rate);
    }
    info = "{\"sampleRate\": " + std::to_string(host::MODULE_SAMPLE_RATE) +
           ", \"maxModuleBytes\": " + std::to_string(host::MAX_MODULE_BYTES) +
           ", \"partEndOrder\": " + std::to_string(shell::END_ORDER) + ", \"rates\": [" + rates +
           "], \"keyLines\": \"" + keys + "\"}";
    return info.c_str();
}

// Whether a module file the page was given would play from `startOrder`: "" when it would, else
// the one-line reason, as the command line gives it. A file of `fileBytes` over the limit is
// refused by its size alone (its bytes are not sent: `module` is null then).
EMSCRIPTEN_KEEPALIVE const char* mazepart_web_check_module(const uint8_t* module, int moduleLength,
                                                           double fileBytes, int startOrder) {
    static std::string problem;
    problem = host::moduleSizeProblem(static_cast<uint64_t>(fileBytes));
    if (!problem.empty()) return problem.c_str();
    host::ModuleSettings settings;
    settings.startOrder = static_cast<uint16_t>(startOrder);
    try {
        host::checkModule(std::vector<uint8_t>(module, module + std::max(moduleLength, 0)),
                          settings);
    } catch (const host::ModuleError& error) {
        problem = error.what();
    }
    return problem.c_str();
}

// Every key the player takes (player/keys.h) as JSON: what the page binds its keys from.
EMSCRIPTEN_KEEPALIVE const char* mazepart_web_key_table() {
    static const std::string table = player::keyTableJson();
    return table.c_str();
}

// Plays the part once through the player and posts its end (or one error line); returns its exit
// code. `module` is the user's module file (none when moduleLength is NO_MODULE), `moduleName` its
// name for the errors; `atOrder` (NO_POSITION for none) opens the run at that moment as played from
// power-on, `pauseOrder` pauses it at the first frame there; `overlayKeys` lists the keys in the
// overlay (not on a touch screen, which has none); `rate` is the rate of play on the real clock.
EMSCRIPTEN_KEEPALIVE int mazepart_web_run(int seed, int startOrder, int realClock, int sound,
                                          const uint8_t* module, int moduleLength,
                                          const char* moduleName, int atOrder, int atRow,
                                          int pauseOrder, int pauseRow, int frameHashes,
                                          int overlayKeys, double rate) {
    std::optional<std::vector<uint8_t>> moduleBytes;
    if (moduleLength != NO_MODULE) moduleBytes.emplace(module, module + std::max(moduleLength, 0));
    std::unique_ptr<host::Music> music;
    try {
        music = makeMusic(moduleBytes, static_cast<uint16_t>(startOrder));
    } catch (const host::ModuleError& error) {
        postError(std::string(moduleName) + ": " + error.what());
        return EXIT_BAD_INPUT;
    }

    // The bar's timeline until a run has been followed: the music's own.
    mazepart_post_timeline(
        frontend::timelineJson(player::estimatedTimeline(*music, shell::END_ORDER), true).c_str());

    frontend::WebOptions options;
    options.sound = realClock != 0 && sound != 0;
    options.frameHashes = frameHashes != 0;
    options.overlayKeys = overlayKeys != 0;
    options.rate = rate;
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
    config.rate = rate;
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
        // The run's last refresh: what the part showed last (a seek past it shows nothing more).
        const player::Status& last = player.status();
        const host::MusicPosition where = host::hostPosition();
        const host::MusicPosition target = outcome.unreached.value_or(host::MusicPosition{});
        mazepart_post_end(
            exitCode, static_cast<int>(end), where.order, where.row, last.position.order,
            last.position.row, outcome.unreached ? target.order : NO_POSITION, target.row,
            static_cast<double>(last.emulatedNs) / NS_PER_MS, static_cast<double>(last.frame),
            web.hashes().data(), web.hashes().size());
        return exitCode;
    } catch (const std::exception& error) {
        postError(std::string("the run failed: ") + error.what());
        return EXIT_BAD_INPUT;
    }
}
}
