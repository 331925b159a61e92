// SPDX-License-Identifier: MIT
// The mazepart command: options, the machine, the host with its music, and a frontend.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "frontend/scaler.h"
#include "host/music.h"
#include "platform/machine.h"
#include "platform/machines.h"

namespace app {

constexpr int EXIT_BAD_OPTIONS = 2;
constexpr int EXIT_OUTPUT_FAILED = 1;     // the part ended well but a requested file is missing
constexpr int EXIT_NO_WINDOW = 1;         // no display to open a window on
constexpr int EXIT_STOPPED = 130;         // the frontend stopped the run (window closed, Ctrl+C)
constexpr uint32_t MAX_SEED = 8'639'999;  // hundredths of a second in a day, less one
constexpr uint32_t MAX_MEMORY_KB = 640;
constexpr int MAX_WINDOW_SCALE = 8;  // 2560x1920, beyond any desktop of today
constexpr int MAX_VOLUME = 100;

struct Options {
    bool headless = false;
    platform::ClockMode clock = platform::ClockMode::Real;  // as resolved from --clock and --speed
    platform::MachinePreset machine = platform::defaultMachinePreset();  // --machine
    bool listMachines = false;     // --machine list: print the presets and their pace, run nothing
    std::optional<uint32_t> seed;  // emulated time of day, hundredths
    uint16_t startOrder = 22;
    std::vector<host::MusicPosition> snapshotAt;
    std::optional<host::MusicPosition> escAt;
    std::filesystem::path outDir = ".";
    bool coprocessor = true;
    uint32_t memoryKB = MAX_MEMORY_KB;
    std::optional<std::filesystem::path> recordFile;       // the run as a video (headless)
    std::optional<std::filesystem::path> frameHashesFile;  // a hash line per displayed frame
    bool progress = false;              // a progress line on stderr (headless, stderr a terminal)
    std::vector<std::string> partArgs;  // after "--"; empty means the host's timer period

    std::optional<std::filesystem::path> moduleFile;  // played instead of the built-in soundtrack
    bool mute = false;                                // no sound in the window
    bool integerScaling = false;                      // window: whole multiples of the shape only
    frontend::Scaler scaler = frontend::DEFAULT_SCALER;  // window: how the picture is scaled
    bool screenshotScaled = false;                       // window: F12 writes the picture as scaled
    bool fullscreen = false;                             // window: start full screen
    int windowScale = 0;  // window: opening size in multiples of 320x240; 0 fits the desktop
    std::optional<host::MusicPosition> pauseAt;       // window: pause at the first frame there
    std::optional<host::MusicPosition> at;            // window: open there, as played from power-on
    bool vsync = true;                                // window: present at the display's refreshes
    std::optional<std::filesystem::path> presentLog;  // window: a line per present
    bool writeWav = false;    // the run's sound as run.wav in outDir (headless, writing files)
    double rate = 1;          // of play on the real clock (--rate)
    int volume = MAX_VOLUME;  // window: the sound's level, 0..100 (--volume)
};

struct ParseResult {
    std::optional<Options> options;  // set when the run should go ahead
    int exitCode = 0;                // otherwise: 0 after --help, EXIT_BAD_OPTIONS on an error
};

// `args` without the program name. Errors are one line on `err`; --help goes to `out`.
ParseResult parseCommandLine(const std::vector<std::string>& args, std::ostream& out,
                             std::ostream& err);

platform::MachineConfig machineConfig(const Options& options);

// Runs the part under the host; returns the part's exit code (or one of the EXIT_ codes above).
// `afterRun` sees the machine once the part has ended, before it is destroyed.
int runWithOptions(const Options& options, std::ostream& err,
                   const std::function<void(platform::Machine&)>& afterRun = {});

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace app
