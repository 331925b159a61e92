#include "app/app.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "app/machine_pace.h"
#include "frontend/headless.h"
#include "frontend/headless_video.h"
#include "frontend/wav_writer.h"
#include "host/counting_music.h"
#include "host/host.h"
#include "host/module_music.h"
#include "host/soundtrack.h"
#include "player/keys.h"
#include "shell/heap.h"
#include "shell/sync.h"

#if __has_include("frontend/sdl_window.h")
#include "frontend/sdl_window.h"
#include "player/player.h"
#include "player/status_text.h"
#define MAZEPART_HAS_WINDOW 1
#else
#define MAZEPART_HAS_WINDOW 0
#endif

namespace app {

namespace {

constexpr const char* PROGRAM_NAME = "mazepart";
constexpr uint16_t LAST_ROW = 63;
const std::string PART_ARGUMENTS_MARK = "--";

struct BadOption {
    std::string message;
};

std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// "ORDER:ROW", both decimal, the row within a pattern.
host::MusicPosition parsePosition(const std::string& option, const std::string& text) {
    const auto fail = [&] {
        return BadOption{option + ": " + text + " is not ORDER:ROW (for example 22:63)"};
    };
    const size_t colon = text.find(':');
    if (colon == std::string::npos) throw fail();
    host::MusicPosition position;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto order = std::from_chars(begin, begin + colon, position.order);
    const auto row = std::from_chars(begin + colon + 1, end, position.row);
    if (colon == 0 || order.ec != std::errc{} || order.ptr != begin + colon ||
        colon + 1 == text.size() || row.ec != std::errc{} || row.ptr != end) {
        throw fail();
    }
    if (position.row > LAST_ROW) {
        throw BadOption{option + ": row " + std::to_string(position.row) + " in " + text +
                        " is past the last row, 63"};
    }
    return position;
}

// --rate: a decimal or a fraction (0.5 or 1/2) within what the clock can run at.
double parseRate(const std::string& text) {
    const auto fail = [&](const std::string& why) {
        return BadOption{"--rate: " + text + " " + why};
    };
    const auto number = [&](std::string_view part) {
        double value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || ec != std::errc{} || end != part.data() + part.size() ||
            !std::isfinite(value)) {
            throw fail("is not a rate (for example 0.5, 1/2 or 4)");
        }
        return value;
    };
    const size_t slash = text.find('/');
    const std::string_view all(text);
    double rate = slash == std::string::npos
                      ? number(all)
                      : number(all.substr(0, slash)) / number(all.substr(slash + 1));
    if (!(rate >= platform::MIN_RATE && rate <= platform::MAX_RATE)) {
        throw fail("is outside 1/8 to 8");
    }
    return rate;
}

// --machine NAME: the preset, or the list of them.
constexpr const char* MACHINE_LIST = "list";

std::string machineNames() {
    std::string names;
    for (const platform::MachinePreset& machine : platform::machinePresets()) {
        if (!names.empty()) names += ", ";
        names += machine.name;
    }
    return names;
}

std::string machineHelp() {
    std::string help = "The period PC whose pace the clocks keep:";
    for (const platform::MachinePreset& machine : platform::machinePresets()) {
        help += "\n  ";
        help.append(machine.name).append(": ").append(machine.displayName);
        if (machine.name == platform::defaultMachinePreset().name) help += " (default)";
    }
    return help + "\n  list: these with each one's measured pace";
}

void applyMachine(const std::string& text, Options& options) {
    if (text == MACHINE_LIST) {
        options.listMachines = true;
        return;
    }
    const platform::MachinePreset* machine = platform::findMachinePreset(text);
    if (machine == nullptr) {
        throw BadOption{"--machine: no machine is called '" + text + "'; the machines are " +
                        machineNames() + " (or list)"};
    }
    options.machine = *machine;
}

// "ORDER:ROW,ORDER:ROW,...": every piece a position, none empty.
std::vector<host::MusicPosition> parsePositionList(const std::string& option,
                                                   const std::string& text) {
    std::vector<host::MusicPosition> positions;
    for (size_t begin = 0;;) {
        const size_t comma = std::min(text.find(',', begin), text.size());
        if (comma == begin) {
            throw BadOption{option + ": " + text + " has an empty position (ORDER:ROW[,...])"};
        }
        positions.push_back(parsePosition(option, text.substr(begin, comma - begin)));
        if (comma == text.size()) return positions;
        begin = comma + 1;
    }
}

// An empty value ('' from the shell, or --option=) is a slip, never a choice: every option that
// takes a value refuses one, ahead of the option's own checks. (CLI11 would take the argument
// after an "--option=" as its value.)
void refuseEmptyValues(CLI::App& cli, const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg.size() > 2 && arg.starts_with("--") && arg.back() == '=') {
            throw BadOption{arg.substr(0, arg.size() - 1) + ": empty value"};
        }
    }
    const CLI::Validator notEmpty(
        [](std::string& value) {
            return value.empty() ? std::string("empty value") : std::string();
        },
        "", "NOT_EMPTY");
    for (CLI::Option* option : cli.get_options()) {
        if (option->get_items_expected_max() > 0) option->transform(notEmpty);
    }
}

// A video needs the reproducible timeline and a writer for its container.
void checkRecording(const std::filesystem::path& file, platform::ClockMode clock) {
    if (clock != platform::ClockMode::Virtual) {
        throw BadOption{"--record works on the virtual clock only"};
    }
    if (frontend::isStandardOutput(file)) {
        if (isatty(STDOUT_FILENO)) {
            throw BadOption{
                "--record -: standard output is a terminal; pipe the .y4m stream "
                "into a player or ffmpeg"};
        }
        return;  // a .y4m stream
    }
    const frontend::VideoFormat format = frontend::videoFormatOf(file);
    if (format == frontend::VideoFormat::Unknown) {
        throw BadOption{"--record: " + file.string() + " must end in .y4m, .mp4, .mkv or .gif"};
    }
    if (format != frontend::VideoFormat::Y4m && !frontend::ffmpegInstalled()) {
        throw BadOption{"--record " + file.string() +
                        " needs ffmpeg, which is not installed (apt-get install ffmpeg, or "
                        "record a .y4m)"};
    }
}

// Creates the directory that will hold `file`; false with the reason when it cannot.
bool makeParentDirectory(const std::filesystem::path& file, std::ostream& err) {
    const std::filesystem::path dir = file.parent_path();
    if (dir.empty() || frontend::isStandardOutput(file)) return true;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir)) {
        err << PROGRAM_NAME << ": cannot use " << dir.string() << " for "
            << file.filename().string() << ": " << (ec ? ec.message() : "not a directory") << "\n";
        return false;
    }
    return true;
}

// What the frontends show and act on: the position the host last published, which a mode set
// cannot wipe as it wipes the sync words.
host::MusicPosition publishedPosition(const platform::Machine&) {
    return host::hostPosition();
}

// Emulated time since the host started the music.
uint64_t musicClock(const platform::Machine& machine) {
    return machine.now() - host::hostStartNs();
}

frontend::HeadlessOptions headlessOptions(const Options& options, host::Music* music) {
    frontend::HeadlessOptions headless;
    headless.snapshotAt = options.snapshotAt;
    headless.escAt = options.escAt;
    headless.outDir = options.outDir;
    headless.recordFile = options.recordFile;
    headless.frameHashesFile = options.frameHashesFile;
    if (options.progress) {
        headless.progressOut = stderr;
        headless.progressFirst = {options.startOrder, 0};
        headless.progressLast = {shell::END_ORDER, shell::FINALE_END_ROW};
    }
    headless.position = publishedPosition;
    headless.music = music;
    headless.musicClock = musicClock;
    if (options.writeWav) headless.wavFile = options.outDir / frontend::RUN_WAV_NAME;
    return headless;
}

std::string describe(const frontend::PlannedOutput& output) {
    if (frontend::isStandardOutput(output.file)) return output.what;
    return output.what + " (" + output.file.string() + ")";
}

// Two outputs on one path would corrupt each other, and an output on the module would destroy it.
// Empty when every file is a file of its own.
std::string sharedOutputProblem(const Options& options) {
    const frontend::HeadlessOptions headless = headlessOptions(options, nullptr);
    const std::vector<frontend::PlannedOutput> planned = frontend::plannedOutputs(headless, true);
    for (size_t i = 0; i < planned.size(); ++i) {
        if (options.moduleFile && frontend::samePath(planned[i].file, *options.moduleFile)) {
            return describe(planned[i]) + " would overwrite the --module file";
        }
        for (size_t j = 0; j < i; ++j) {
            if (!frontend::samePath(planned[i].file, planned[j].file)) continue;
            if (frontend::isStandardOutput(planned[i].file)) {
                return planned[j].what + " and " + planned[i].what +
                       " cannot both go to standard output";
            }
            return planned[j].what + " and " + planned[i].what + " would both write " +
                   planned[i].file.string() + "; give each a file of its own";
        }
    }
    return {};
}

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
    window.fullscreen = options.fullscreen;
    window.scale = options.windowScale;
    window.vsync = options.vsync;
    window.presentLog = options.presentLog;
    window.screenshotDir = options.outDir;
    window.messages = &err;
    window.title = PROGRAM_NAME;
    window.machineName = std::string(options.machine.displayName);
    window.volume = options.volume;
    window.moment = momentCommand(options);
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
    if (outcome.unreached) {
        err << PROGRAM_NAME << ": the part ended at " << player::positionText(host::hostPosition())
            << ", before " << player::positionText(*outcome.unreached) << "\n";
        if (outcome.exitCode == 0) return EXIT_OUTPUT_FAILED;
    }
    switch (outcome.ending) {
        case player::Ending::PartEnded:
            if (outcome.exitCode == shell::HEAP_OVERFLOW_EXIT_CODE) {
                err << PROGRAM_NAME << ": the part ran out of conventional memory at "
                    << frontend::positionName(host::hostPosition()) << " (exit 203, --memory "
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
        << frontend::positionName(host::hostPosition()) << " (exit 203): it asked for "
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
    if (options.recordFile && headless.videoFrames() > 0) {
        const std::string name = frontend::isStandardOutput(*options.recordFile)
                                     ? "the video to standard output"
                                     : options.recordFile->string();
        err << PROGRAM_NAME << ": wrote " << name << " ("
            << plural(headless.videoFrames(), "frame", "frames") << ")\n";
    }
}

// --help and --version end there: with their text written, or with why it could not be.
ParseResult writtenToStdout(const CLI::App& cli, const CLI::Success& done, const char* what,
                            std::ostream& out, std::ostream& err) {
    errno = 0;
    const int exitCode = cli.exit(done, out, err);
    if (out.flush()) return {std::nullopt, exitCode};
    const int error = errno;
    err << PROGRAM_NAME << ": cannot write " << what << " to standard output"
        << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return {std::nullopt, EXIT_OUTPUT_FAILED};
}

}  // namespace

ParseResult parseCommandLine(const std::vector<std::string>& args, std::ostream& out,
                             std::ostream& err) {
    // Everything after the first "--" belongs to the part, untouched by the option parser.
    const auto mark = std::find(args.begin(), args.end(), PART_ARGUMENTS_MARK);
    std::vector<std::string> ours(args.begin(), mark);
    Options options;
    if (mark != args.end()) options.partArgs.assign(mark + 1, args.end());

    CLI::App cli{"The maze part of a DOS demo, on an emulated PC with its music host.",
                 PROGRAM_NAME};
    cli.footer(
        "mazepart [options] [-- part arguments]: the arguments after -- go to the part unchanged,\n"
        "in place of the host's timer period. Every file written needs a path of its own;\n"
        "only one of --record and --frame-hashes can be - (standard output).\n"
        "\n"
        "In the window:\n" +
        player::keyHelp() +
        "The seek bar shows on a move of the mouse: click or drag it to go anywhere in the run.\n"
        "Seeks are exact: the picture is the one a full play shows at that moment.");
    std::string clockText;
    std::string speedText = "period";
    std::vector<std::string> snapshotTexts;
    std::string escText;
    bool noFpu = false;
    cli.set_version_flag("--version", std::string(PROGRAM_NAME) + " " + MAZEPART_VERSION,
                         "Print the version and exit");
    cli.add_flag("--headless", options.headless, "Run without a window (snapshots, no display)");
    cli.add_option("--clock", clockText,
                   "real: paced like the period PC (default in the window); virtual: as fast as "
                   "possible and reproducible (default headless)")
        ->check(CLI::IsMember({"real", "virtual"}).description(""))
        ->type_name("real|virtual");
    cli.add_option("--speed", speedText,
                   "period: the costs of the --machine's PC (default); native: no cost, flat "
                   "out on the wall clock")
        ->check(CLI::IsMember({"period", "native"}).description(""))
        ->type_name("period|native");
    std::string machineText;
    cli.add_option("--machine", machineText, machineHelp())->type_name("NAME");
    cli.add_option("--seed", options.seed,
                   "Emulated time of day at power-on in hundredths of a second (0..8639999); it "
                   "seeds the part's random source. Default: the local time")
        ->check(CLI::Range(uint32_t{0}, MAX_SEED).description(""))
        ->type_name("N");
    cli.add_option("--start-order", options.startOrder, "Music order to start at (default 22)")
        ->type_name("ORDER");
    cli.add_option("--snapshot-at", snapshotTexts,
                   "Write ORDER-ROW.png and ORDER-ROW.dump at the first refresh at or after each "
                   "position (headless)")
        ->type_name("ORDER:ROW[,...]");
    cli.add_option("--out", options.outDir, "Directory for the files written (default: .)")
        ->type_name("DIR");
    cli.add_option("--esc-at", escText,
                   "Press Esc there (headless); a press before the part listens waits for it")
        ->type_name("ORDER:ROW");
    std::string recordText;
    std::string hashesText;
    cli.add_option(
           "--record", recordText,
           "The run as a video at the refresh rate (virtual clock, headless); .y4m is "
           "written directly (its sound beside it, run.y4m's as run.wav), .mp4, .mkv and .gif "
           "through ffmpeg; - is a .y4m stream on standard output")
        ->type_name("FILE");
    cli.add_option("--frame-hashes", hashesText,
                   "One line per displayed frame: number, ORDER:ROW, hash of the picture, hash "
                   "of the palette (headless); - for standard output")
        ->type_name("FILE");
    std::string moduleText;
    cli.add_option("--module", moduleText,
                   "Play this MOD, S3M, XM or IT module (a regular file of at most " +
                       std::to_string(host::MAX_MODULE_BYTES >> 20) +
                       " MiB) instead of the built-in soundtrack; the part follows its orders "
                       "and rows")
        ->type_name("FILE");
    cli.add_flag("--mute", options.mute, "No sound in the window");
    cli.add_flag("--fullscreen", options.fullscreen,
                 "Start the window full screen (Alt+Enter or F11 toggles)");
    cli.add_flag("--integer-scaling", options.integerScaling,
                 "Scale the window's picture by whole multiples of its shape only");
    cli.add_option("--scale", options.windowScale,
                   "Opening window size in multiples of 320x240 (default: fits the desktop)")
        ->check(CLI::Range(1, MAX_WINDOW_SCALE).description(""))
        ->type_name("N");
    std::string pauseText;
    cli.add_option("--pause-at", pauseText,
                   "Pause the window at the first refresh at or after this position (Space "
                   "plays on)")
        ->type_name("ORDER:ROW");
    std::string atText;
    cli.add_option("--at", atText,
                   "Open the window at this moment as played from power-on (unlike "
                   "--start-order, which starts the music there with a fresh part)")
        ->type_name("ORDER:ROW");
    std::string vsyncText = "on";
    cli.add_option("--vsync", vsyncText,
                   "on: the window presents at the display's refreshes, the newest frame at each "
                   "(default); off: at once, at most once a display period")
        ->check(CLI::IsMember({"on", "off"}).description(""))
        ->type_name("on|off");
    std::string presentLogText;
    cli.add_option("--present-log", presentLogText,
                   "Window: one line per present: time, interval since the last and the age of "
                   "the frame shown, in ms")
        ->type_name("FILE");
    std::string rateText;
    cli.add_option("--rate", rateText,
                   "Rate of play on the real clock, 1/8 to 8 (0.5, 1/2, 2...; default 1): the "
                   "window, or --headless --clock real; the sound keeps its pitch")
        ->type_name("R");
    cli.add_option("--volume", options.volume, "Window: the sound's level, 0..100 (default 100)")
        ->check(CLI::Range(0, MAX_VOLUME).description(""))
        ->type_name("0..100");
    cli.add_flag("--no-fpu", noFpu, "A machine without a numeric coprocessor");
    cli.add_option("--memory", options.memoryKB, "Conventional memory in KB (0..640, default 640)")
        ->check(CLI::Range(uint32_t{0}, MAX_MEMORY_KB).description(""))
        ->type_name("KB");

    try {
        refuseEmptyValues(cli, ours);
        std::reverse(ours.begin(), ours.end());  // CLI11 takes the vector back to front
        cli.parse(ours);
        for (const std::string& text : snapshotTexts) {
            const auto positions = parsePositionList("--snapshot-at", text);
            options.snapshotAt.insert(options.snapshotAt.end(), positions.begin(), positions.end());
        }
        if (!escText.empty()) options.escAt = parsePosition("--esc-at", escText);
        if (!pauseText.empty()) options.pauseAt = parsePosition("--pause-at", pauseText);
        if (!atText.empty()) options.at = parsePosition("--at", atText);
        options.vsync = vsyncText == "on";
        if (!presentLogText.empty()) options.presentLog = presentLogText;
        if (options.headless && (options.pauseAt || options.fullscreen || options.integerScaling ||
                                 options.windowScale != 0 || options.at ||
                                 cli.count("--vsync") > 0 || options.presentLog)) {
            throw BadOption{
                "--pause-at, --at, --fullscreen, --integer-scaling, --scale, --vsync and "
                "--present-log work in the window only"};
        }
        if (!recordText.empty()) options.recordFile = recordText;
        if (!hashesText.empty()) options.frameHashesFile = hashesText;
        if (!options.headless && (!options.snapshotAt.empty() || options.escAt ||
                                  options.recordFile || options.frameHashesFile)) {
            throw BadOption{
                "--snapshot-at, --esc-at, --record and --frame-hashes work with --headless only"};
        }
        const bool virtualClock = clockText == "virtual" || (clockText.empty() && options.headless);
        if (speedText == "native") {
            if (clockText == "virtual") {
                throw BadOption{"--speed native runs on the wall clock, not with --clock virtual"};
            }
            options.clock = platform::ClockMode::Native;
        } else {
            options.clock = virtualClock ? platform::ClockMode::Virtual : platform::ClockMode::Real;
        }
        if (cli.count("--machine") > 0) applyMachine(machineText, options);
        options.coprocessor = !noFpu;
        if (!moduleText.empty()) options.moduleFile = moduleText;
        options.writeWav =
            options.headless && (!options.snapshotAt.empty() || cli.count("--out") > 0);
        if (options.recordFile) checkRecording(*options.recordFile, options.clock);
        if (!rateText.empty()) options.rate = parseRate(rateText);
        if (options.rate != 1 && options.headless &&
            options.clock == platform::ClockMode::Virtual) {
            throw BadOption{
                "--rate works on the real clock: in the window, or --headless --clock real"};
        }
        if (options.headless && cli.count("--volume") > 0) {
            throw BadOption{"--volume works in the window only"};
        }
        options.progress = options.headless && isatty(STDERR_FILENO);
    } catch (const CLI::CallForHelp& help) {
        return writtenToStdout(cli, help, "the help", out, err);
    } catch (const CLI::CallForVersion& version) {
        return writtenToStdout(cli, version, "the version", out, err);
    } catch (const CLI::ExtrasError& error) {
        err << PROGRAM_NAME << ": " << oneLine(error.what())
            << " (arguments for the part go after --)\n";
        return {std::nullopt, EXIT_BAD_OPTIONS};
    } catch (const CLI::ParseError& error) {
        err << PROGRAM_NAME << ": " << oneLine(error.what()) << " (see --help)\n";
        return {std::nullopt, EXIT_BAD_OPTIONS};
    } catch (const BadOption& bad) {
        err << PROGRAM_NAME << ": " << bad.message << " (see --help)\n";
        return {std::nullopt, EXIT_BAD_OPTIONS};
    }
    return {options, 0};
}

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
    if (writesFiles) {
        std::error_code ec;
        std::filesystem::create_directories(options.outDir, ec);
        if (ec || !std::filesystem::is_directory(options.outDir)) {
            err << PROGRAM_NAME << ": cannot use " << options.outDir.string()
                << " for output: " << (ec ? ec.message() : "not a directory") << "\n";
            return EXIT_BAD_OPTIONS;
        }
    }
    for (const auto& file : {options.recordFile, options.frameHashesFile, options.presentLog}) {
        if (file && !makeParentDirectory(*file, err)) return EXIT_BAD_OPTIONS;
    }
    if (!options.headless) return runInWindow(options, *music, err);
    std::unique_ptr<frontend::Frontend> display =
        std::make_unique<frontend::HeadlessFrontend>(headlessOptions(options, music.get()));

    host::hostResetState();
    platform::Machine machine(machineConfig(options));
    machine.setRate(options.rate);
    display->attach(machine);
    int exitCode = 0;
    bool stopped = false;
    try {
        exitCode = host::runPart(machine, *music, options.partArgs);
    } catch (const platform::MachineAbort&) {
        stopped = true;
        exitCode = EXIT_STOPPED;
    }
    display->detach(machine, exitCode);
    if (afterRun) afterRun(machine);
    if (exitCode == shell::HEAP_OVERFLOW_EXIT_CODE) reportHeapOverflow(machine, options, err);
    const bool textLost = machine.stdoutEchoError() != 0;
    if (textLost) {
        err << PROGRAM_NAME << ": cannot write the part's text to standard output: "
            << std::strerror(machine.stdoutEchoError()) << "\n";
    }

    auto* headless = dynamic_cast<frontend::HeadlessFrontend*>(display.get());
    if (headless) reportHeadlessRun(*headless, options, err);
    if (stopped) {
        if (headless && headless->stoppedForOutput()) return EXIT_OUTPUT_FAILED;
        err << PROGRAM_NAME << ": run stopped\n";
        return EXIT_STOPPED;
    }
    if (exitCode == 0 && (textLost || (headless && !headless->problems().empty()))) {
        return EXIT_OUTPUT_FAILED;
    }
    return exitCode;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // A reader of standard output that goes away shows as a write error with its reason instead
    // of ending the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    const ParseResult parsed = parseCommandLine(args, out, err);
    if (!parsed.options) return parsed.exitCode;
    if (parsed.options->listMachines) {
        printMachineList(out);
        return 0;
    }
    return runWithOptions(*parsed.options, err);
}

}  // namespace app
