// The command line: the options, their values and how they fit together.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "app/app.h"
#include "app/app_internal.h"
#include "frontend/headless_output.h"
#include "host/module_music.h"
#include "player/keys.h"

namespace app {

namespace {

const std::string PART_ARGUMENTS_MARK = "--";
constexpr uint16_t LAST_ROW = 63;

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
    const double rate = slash == std::string::npos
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
        "mazepart [options] [module] [-- part arguments]: the arguments after -- go to the part\n"
        "unchanged, in place of the host's timer period. Every file written needs a path of\n"
        "its own; only one of --record and --frame-hashes can be - (standard output).\n"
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
    // A word of its own is a module too, so that a file manager can open one with mazepart.
    std::string moduleWord;
    cli.add_option("module", moduleWord, "A module file to play, as with --module")
        ->type_name("FILE");
    cli.add_flag("--mute", options.mute, "No sound in the window");
    cli.add_flag("--fullscreen", options.fullscreen,
                 "Start the window full screen (Alt+Enter or F11 toggles)");
    cli.add_flag("--integer-scaling", options.integerScaling,
                 "Scale the window's picture by whole multiples of its shape only");
    const std::vector<std::string> scalers = frontend::scalerNames();
    std::string scalerText = scalers.front();
    cli.add_option("--scaler", scalerText,
                   "How the window scales the picture. sharp: every emulated row and column the "
                   "same size, a blended pixel at most at their edges (default); nearest: each "
                   "pixel the emulated one under it; crt: a period monitor's scan lines and "
                   "soft beam")
        ->check(CLI::IsMember(scalers).description(""))
        ->type_name(CLI::detail::join(scalers, "|"));
    cli.add_flag("--screenshot-scaled", options.screenshotScaled,
                 "F12 writes the picture as the window shows it, scaler and all, instead of "
                 "the headless snapshot's");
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
        options.scaler = *frontend::scalerNamed(scalerText);
        options.vsync = vsyncText == "on";
        if (!presentLogText.empty()) options.presentLog = presentLogText;
        if (options.headless &&
            (options.pauseAt || options.fullscreen || options.integerScaling ||
             options.windowScale != 0 || options.at || cli.count("--vsync") > 0 ||
             options.presentLog || cli.count("--scaler") > 0 || options.screenshotScaled)) {
            throw BadOption{
                "--pause-at, --at, --fullscreen, --integer-scaling, --scale, --scaler, "
                "--screenshot-scaled, --vsync and --present-log work in the window only"};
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
        if (!moduleWord.empty()) {
            if (!moduleText.empty()) {
                throw BadOption{"two modules: --module " + moduleText + " and " + moduleWord};
            }
            // A name the system cannot even look up (too long, a folder it may not read) is
            // left to the module's loader, which says why.
            std::error_code lookup;
            if (!std::filesystem::exists(moduleWord, lookup) && !lookup) {
                throw BadOption{moduleWord +
                                " is no module file; arguments for the part go after --"};
            }
            moduleText = moduleWord;
        }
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

}  // namespace app
