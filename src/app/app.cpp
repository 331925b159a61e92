// SPDX-License-Identifier: MIT
// The run: the music, the machine and a frontend, and what the command says of it.
#include "app/app.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "app/app_internal.h"
#include "app/machine_pace.h"
#include "frontend/headless.h"
#include "frontend/headless_signals.h"
#include "frontend/headless_video.h"
#include "frontend/wav_writer.h"
#include "host/counting_music.h"
#include "host/host.h"
#include "host/module_music.h"
#include "host/soundtrack.h"
#include "shell/heap.h"
#include "shell/sync.h"

#if __has_include("frontend/sdl_window.h")
#include "frontend/sdl_quiet_sound.h"
#include "frontend/sdl_window.h"
#include "player/player.h"
#define MAZEPART_HAS_WINDOW 1
#else
#define MAZEPART_HAS_WINDOW 0
#endif

namespace app {

std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

namespace {

// A line the window has for the user (a missing audio device), on stderr.
void reportLine(std::ostream& err, const std::string& line) {
    err << PROGRAM_NAME << ": " << line << "\n";
}

#if MAZEPART_HAS_WINDOW
// What the command line of a moment (the window's `c`) needs besides the seed and the moment: the
// options that make the run the same one.
frontend::MomentCommand momentCommand(const Options& options) {
    frontend::MomentCommand command;
    command.program = PROGRAM_NAME;
    command.options = {"--machine", std::string(options.machine.name)};
    if (options.clock == platform::ClockMode::Native) command.options.push_back("--speed=native");
    if (options.moduleFile) {
        std::error_code ec;
        const std::filesystem::path file = std::filesystem::absolute(*options.moduleFile, ec);
        command.options.push_back("--module=" + (ec ? *options.moduleFile : file).string());
    }
    if (options.startOrder != host::DEFAULT_START_ORDER) {
        command.options.push_back("--start-order=" + std::to_string(options.startOrder));
    }
    if (options.memoryKB != MAX_MEMORY_KB) {
        command.options.push_back("--memory=" + std::to_string(options.memoryKB));
    }
    command.partArgs = options.partArgs;
    return command;
}
#endif

// The window plays the part through the player: pause, step, seeks, screenshots, the overlay.
int runInWindow(const Options& options, host::Music& music, std::ostream& err) {
#if MAZEPART_HAS_WINDOW
    frontend::WindowOptions window;
    window.report = [&err](const std::string& line) { reportLine(err, line); };
    window.music = options.mute ? nullptr : &music;
    window.musicClock = musicClock;
    window.integerScaling = options.integerScaling;
    window.scaler = options.scaler;
    window.screenshotScaled = options.screenshotScaled;
    window.fullscreen = options.fullscreen;
    window.scale = options.windowScale;
    window.vsync = options.vsync;
    // The log goes to a file of its own beside the one asked for, put in place when the window
    // closes; a name that cannot be written is said before the window opens.
    frontend::OutputFile presentLog;
    if (options.presentLog) {
        if (!presentLog.reserve(*options.presentLog)) {
            err << PROGRAM_NAME << ": --present-log: " << presentLog.error() << "\n";
            return EXIT_BAD_OPTIONS;
        }
        window.presentLog = presentLog.writingPath();
    }
    window.screenshotDir = options.outDir;
    window.messages = &err;
    window.title = PROGRAM_NAME;
    window.machineName = std::string(options.machine.displayName);
    window.volume = options.volume;
    window.moment = momentCommand(options);
    if (!options.mute) frontend::quietenSoundLibraries();  // our own line says "no sound"
    std::unique_ptr<frontend::Window> display;
    try {
        display = std::make_unique<frontend::Window>(window);
    } catch (const std::runtime_error& error) {
        err << PROGRAM_NAME << ": cannot open a window: " << oneLine(error.what())
            << " (run with --headless)\n";
        return EXIT_NO_WINDOW;
    }
    player::PlayerConfig config;
    config.machine = machineConfig(options);
    config.music = &music;
    config.programArgs = options.partArgs;
    config.startAt = options.at;
    config.pauseAt = options.pauseAt;
    config.machineName = std::string(options.machine.displayName);
    config.rate = options.rate;
    const player::Outcome outcome = display->play(config);
    display.reset();  // the present log closed
    if (options.presentLog && !presentLog.finish()) {
        err << PROGRAM_NAME << ": " << presentLog.error() << "\n";
    }
    // A moment asked for that the part never reached: said against the last picture shown.
    bool unreached = false;
    const bool atTarget =
        outcome.unreached && options.at && frontend::operator==(*outcome.unreached, *options.at);
    for (const auto& [what, target] :
         {std::pair{atTarget ? "--at " : "the seek to ", outcome.unreached},
          std::pair{"--pause-at ", outcome.pauseUnreached}}) {
        if (!target) continue;
        err << PROGRAM_NAME << ": " << what << frontend::positionText(*target)
            << " was never reached: the part's last picture is at "
            << frontend::positionText(outcome.lastShown) << "\n";
        unreached = true;
    }
    if (unreached && outcome.exitCode == 0) return EXIT_OUTPUT_FAILED;
    switch (outcome.ending) {
        case player::Ending::PartEnded:
            if (outcome.exitCode == shell::HEAP_OVERFLOW_EXIT_CODE) {
                err << PROGRAM_NAME << ": the part ran out of conventional memory at "
                    << frontend::positionText(outcome.position) << " (exit 203, --memory "
                    << options.memoryKB << ")\n";
            }
            return outcome.exitCode;
        case player::Ending::Quit:
            return 0;
        case player::Ending::Stopped:
            err << PROGRAM_NAME << ": run stopped\n";
            return EXIT_STOPPED;
    }
    return outcome.exitCode;
#else
    (void)options;
    (void)music;
    err << PROGRAM_NAME << ": this build has no window; run with --headless\n";
    return EXIT_NO_WINDOW;
#endif
}

// The user's module, or the built-in soundtrack; past the soundtrack's last order the host counts
// on in silence. Throws host::ModuleError for a module that cannot be played.
std::unique_ptr<host::Music> makeMusic(const Options& options) {
    if (options.moduleFile) return host::loadModuleFile(*options.moduleFile, options.startOrder);
    if (options.startOrder >= host::SOUNDTRACK_ORDERS) {
        return std::make_unique<host::CountingMusic>(options.startOrder);
    }
    return host::soundtrackMusic(options.startOrder);
}

std::string plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The part itself says nothing of an exhausted heap; the run time's exit code alone would leave
// the user guessing.
void reportHeapOverflow(const platform::Machine& machine, const Options& options,
                        std::ostream& err) {
    const platform::HeapUse heap = machine.heapUse();
    if (!heap.refused) return;
    err << PROGRAM_NAME << ": the part ran out of conventional memory at "
        << frontend::positionText(host::hostPosition()) << " (exit 203): it asked for "
        << *heap.refused << " bytes with " << heap.size - heap.used << " of the heap's "
        << heap.size << " bytes free (--memory " << options.memoryKB << ")\n";
}

// The headless run's problems, then what it wrote.
void reportHeadlessRun(const frontend::HeadlessFrontend& headless, const Options& options,
                       std::ostream& err) {
    for (const std::string& problem : headless.problems()) {
        err << PROGRAM_NAME << ": " << problem << "\n";
    }
    size_t inOutDir = 0;
    for (const std::filesystem::path& file : headless.written()) {
        if ((file.parent_path() / "") == (options.outDir / "")) {
            ++inOutDir;
        } else {
            err << PROGRAM_NAME << ": wrote " << file.string() << "\n";
        }
    }
    if (inOutDir > 0) {
        err << PROGRAM_NAME << ": wrote " << plural(inOutDir, "file", "files") << " to "
            << options.outDir.string() << "\n";
    }
    if (!headless.recordingWritten().empty()) {
        err << PROGRAM_NAME << ": wrote " << headless.recordingWritten() << "\n";
    }
}

// Stop signals caught for the headless run's length.
struct StopSignalsCaught {
    StopSignalsCaught() { frontend::catchStopSignals(); }
    ~StopSignalsCaught() { frontend::releaseStopSignals(); }
    StopSignalsCaught(const StopSignalsCaught&) = delete;
    StopSignalsCaught& operator=(const StopSignalsCaught&) = delete;
};

int runHeadless(const Options& options, host::Music& music, std::ostream& err,
                const std::function<void(platform::Machine&)>& afterRun) {
    // From here on a stop signal ends the run with its unfinished files removed.
    const StopSignalsCaught signals;
    frontend::HeadlessFrontend headless(headlessOptions(options, &music));
    // Every file the run writes as it goes is started now: one that cannot be is said before
    // the run.
    if (!headless.openOutputs()) {
        // A stop while it waited (a FIFO with no reader yet) is a stop, not a bad output.
        if (frontend::stopRequested()) {
            err << PROGRAM_NAME << ": run stopped by " << frontend::stopSignalName() << "\n";
            return EXIT_STOPPED;
        }
        for (const std::string& problem : headless.problems()) {
            err << PROGRAM_NAME << ": " << problem << "\n";
        }
        return EXIT_BAD_OPTIONS;
    }
    host::hostResetState();
    platform::Machine machine(machineConfig(options));
    machine.setRate(options.rate);
    headless.attach(machine);
    int exitCode = EXIT_STOPPED;
    bool aborted = true;
    if (!frontend::stopRequested()) {
        try {
            exitCode = host::runPart(machine, music, options.partArgs);
            aborted = false;
        } catch (const platform::MachineAbort&) {
        }
    }
    headless.detach(machine, exitCode);
    if (afterRun) afterRun(machine);
    if (headless.stoppedBySignal()) {
        err << PROGRAM_NAME << ": run stopped by " << frontend::stopSignalName() << " at "
            << frontend::positionText(headless.lastPosition()) << "\n";
        return EXIT_STOPPED;
    }
    if (exitCode == shell::HEAP_OVERFLOW_EXIT_CODE) reportHeapOverflow(machine, options, err);
    const bool textLost = machine.stdoutEchoError() != 0;
    if (textLost) {
        err << PROGRAM_NAME << ": cannot write the part's text to standard output: "
            << std::strerror(machine.stdoutEchoError()) << "\n";
    }
    reportHeadlessRun(headless, options, err);
    if (aborted) return headless.stoppedForOutput() ? EXIT_OUTPUT_FAILED : EXIT_STOPPED;
    if (exitCode == 0 && (textLost || !headless.problems().empty())) return EXIT_OUTPUT_FAILED;
    return exitCode;
}

}  // namespace

platform::MachineConfig machineConfig(const Options& options) {
    platform::MachineConfig config;
    config.clock = options.clock;
    config.machine = options.machine;
    config.timeOfDay = options.seed;
    config.coprocessor = options.coprocessor;
    config.conventionalMemoryKB = options.memoryKB;
    config.echoStdout = true;
    // A video or hashes on standard output keep it to themselves; the part's text goes beside.
    for (const auto& file : {options.recordFile, options.frameHashesFile}) {
        if (file && frontend::isStandardOutput(*file)) config.echoToStderr = true;
    }
    return config;
}

int runWithOptions(const Options& options, std::ostream& err,
                   const std::function<void(platform::Machine&)>& afterRun) {
    if (options.headless) {
        const std::string shared = sharedOutputProblem(options);
        if (!shared.empty()) {
            err << PROGRAM_NAME << ": " << shared << " (see --help)\n";
            return EXIT_BAD_OPTIONS;
        }
    }
    // The music first: a module that cannot be played stops the run before the screen changes.
    std::unique_ptr<host::Music> music;
    try {
        music = makeMusic(options);
    } catch (const host::ModuleError& error) {
        err << PROGRAM_NAME << ": " << oneLine(error.what()) << "\n";
        return EXIT_BAD_OPTIONS;
    }
    const bool writesFiles = !options.snapshotAt.empty() || options.writeWav;
    if (options.headless && writesFiles && !checkWritableDirectory(options.outDir, err)) {
        return EXIT_BAD_OPTIONS;
    }
    for (const auto& [option, file] : {std::pair{"--record", options.recordFile},
                                       std::pair{"--frame-hashes", options.frameHashesFile},
                                       std::pair{"--present-log", options.presentLog}}) {
        if (file && !makeParentDirectory(option, *file, err)) return EXIT_BAD_OPTIONS;
    }
    if (!options.headless) return runInWindow(options, *music, err);
    return runHeadless(options, *music, err, afterRun);
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // A reader of standard output that goes away shows as a write error with its reason instead
    // of ending the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    const ParseResult parsed = parseCommandLine(args, out, err);
    if (!parsed.options) return parsed.exitCode;
    if (parsed.options->listMachines) {
        errno = 0;
        printMachineList(out);
        if (!out.flush()) {
            const int error = errno;
            err << PROGRAM_NAME << ": cannot write the list of machines to standard output"
                << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
            return EXIT_OUTPUT_FAILED;
        }
        return 0;
    }
    return runWithOptions(*parsed.options, err);
}

}  // namespace app
