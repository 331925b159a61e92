// SPDX-License-Identifier: MIT
// The command line: one table of the options (name, value, help, where it applies, how its value
// is read), the reading of an argument list against it, and how the options fit together.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <system_error>

#include "app/app.h"
#include "app/app_internal.h"
#include "frontend/headless_output.h"
#include "frontend/music_position.h"
#include "frontend/scaler.h"
#include "host/module_music.h"
#include "player/keys.h"

namespace app {

namespace {

// The search for this mark comes before any option is read, so "--" can never be an option's
// value, and only the first one splits the list. From "--seed 5 -- a -- b" the part receives a, --
// and b.
const std::string PART_ARGUMENTS_MARK = "--";
// parsePosition's message spells out 63 by hand, so the two have to change together.
constexpr uint16_t LAST_ROW = 63;
// The full range of a uint16_t, so the cast in the --start-order row loses nothing.
constexpr uint16_t LAST_ORDER = UINT16_MAX;

// Where an option means something.
enum class Scope {
    // checkFit makes no scope test for these. A narrower condition, such as the clock that --rate
    // needs, is a check of its own there.
    Any,
    Window,    // the window only
    Headless,  // --headless only
};

// What the rows read, before the options are checked against each other.
struct Reading {
    // The rows write straight into the caller's object, so it has to outlive the Reading.
    Options& options;
    // Kept as text because the default depends on --headless, which may come later on the command
    // line; checkFit settles it.
    std::string clock;      // --clock as given; empty for the default of the run
    // Empty counts as period, since checkFit compares it with "native" alone.
    std::string speed;      // --speed as given
    bool help = false;      // -h, --help
    bool version = false;   // --version
    // Tells a folder that was asked for from the default one: a headless run given --out writes
    // its WAV even without a snapshot.
    bool outGiven = false;  // --out
    // A word of its own is a module too, so that a file manager can open one with mazepart.
    std::optional<std::string> moduleWord;
};

// Parsing, the scope checks and the help text all work from these rows. The list of given options
// holds pointers to them, so the table must not grow or move while a command line is being read.
struct OptionRow {
    std::string name;       // "--seed"
    // Being empty has three effects in readArguments: "=value" is refused, the next word is left
    // alone, and saying the option again is harmless. helpText also registers such a row as a
    // flag.
    std::string valueName;  // "N"; empty for a flag
    std::string help;
    Scope scope = Scope::Any;
    bool repeatable = false;  // its values add up (--snapshot-at); any other is given once
    // Gets an empty string for a flag. For an option with a value the string is never empty, as
    // readArguments refuses that first. It may throw BadOption.
    std::function<void(Reading&, const std::string& value)> read;
};

// A whole decimal number within [min, max]; "022" is 22, never octal.
uint64_t wholeNumber(const std::string& option, const std::string& text, uint64_t min,
                     uint64_t max) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars into an unsigned type skips no blanks and takes no sign or 0x prefix, so "-5" and
    // " 5" fail at once, while "12k" stops at the k with ptr short of end. A number too big for 64
    // bits comes back as an error instead of wrapping.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || value < min || value > max) {
        throw BadOption{option + " takes a whole number from " + std::to_string(min) + " to " +
                        std::to_string(max)};
    }
    return value;
}

// One of a few words.
std::string choice(const std::string& option, const std::string& text,
                   const std::vector<std::string>& words) {
    // The match is exact, capitals included. Callers can rely on the result being one of `words`.
    for (const std::string& word : words) {
        if (text == word) return text;
    }
    std::string listed;
    for (size_t i = 0; i < words.size(); ++i) {
        // The last word is joined with "or", the ones before it with commas: sharp, nearest and
        // crt would read "sharp, nearest or crt", and a pair reads "real or virtual".
        if (i > 0) listed += i + 1 == words.size() ? " or " : ", ";
        listed += words[i];
    }
    throw BadOption{option + " takes " + listed + ", not '" + text + "'"};
}

std::string joined(const std::vector<std::string>& words, const char* between) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
    return text;
}

// "ORDER:ROW", both decimal, the row within a pattern.
host::MusicPosition parsePosition(const std::string& option, const std::string& text) {
    // Only builds the error; the caller throws it. The whole text is quoted, which for a list is
    // the one piece at fault.
    const auto fail = [&] {
        return BadOption{option + ": " + text + " is not ORDER:ROW (for example 22:63)"};
    };
    // The first colon splits the text. In "1:2:3" the row is read from "2:3", stops at the second
    // colon and is refused.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) throw fail();
    host::MusicPosition position;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto order = std::from_chars(begin, begin + colon, position.order);
    const auto row = std::from_chars(begin + colon + 1, end, position.row);
    // Both numbers have to fill their side of the colon exactly. "22x:5" stops before the colon,
    // "22:" has no row, and a number too large for its field is reported through ec.
    if (colon == 0 || order.ec != std::errc{} || order.ptr != begin + colon ||
        colon + 1 == text.size() || row.ec != std::errc{} || row.ptr != end) {
        throw fail();
    }
    // Tested after the syntax, so that 22:64, which is well formed, gets a message about its row
    // and not about its shape.
    if (position.row > LAST_ROW) {
        throw BadOption{option + ": row " + std::to_string(position.row) + " in " + text +
                        " is past the last row, 63"};
    }
    return position;
}

// "ORDER:ROW,ORDER:ROW,...": every piece a position, none empty.
std::vector<host::MusicPosition> parsePositionList(const std::string& option,
                                                   const std::string& text) {
    std::vector<host::MusicPosition> positions;
    for (size_t begin = 0;;) {
        // The end of the text stands in for a last comma, so the final piece needs no special
        // case. For "5:0,6:32" the pieces end at 3 and 8. For "5:0," the second search begins at
        // 4, which is also the end, and the empty piece is refused.
        const size_t comma = std::min(text.find(',', begin), text.size());
        if (comma == begin) {
            throw BadOption{option + ": " + text + " has an empty position (ORDER:ROW[,...])"};
        }
        // Positions stay in the order written, duplicates included; checkFit sorts and thins them
        // out once all the options are in.
        positions.push_back(parsePosition(option, text.substr(begin, comma - begin)));
        if (comma == text.size()) return positions;
        begin = comma + 1;
    }
}

// --rate: a decimal or a fraction (0.5 or 1/2) within what the clock can run at.
double parseRate(const std::string& text) {
    const auto fail = [&](const std::string& why) {
        return BadOption{"--rate: " + text + " " + why};
    };
    // Unlike `fail`, this throws by itself, so the division below only sees finite numbers.
    // from_chars also reads "inf" and "nan" as valid doubles, hence the isfinite test.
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
    // The first slash divides the two numbers: "1/2" gives 0.5. In "1/2/2" the second part is
    // "2/2", which does not parse to its end and is refused.
    const double rate = slash == std::string::npos
                            ? number(all)
                            : number(all.substr(0, slash)) / number(all.substr(slash + 1));
    // Written as a negated "within" so that NaN is refused too: "0/0" yields NaN, which fails both
    // comparisons, whereas a test for below or above would let it through. "1/0" becomes infinity
    // and fails the upper bound.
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

// Built from the presets each time the table is made, so a new preset shows up in the help without
// a change here. The default is recognised by its name.
std::string machineHelp() {
    std::string help = "The period PC whose pace the clocks keep:";
    for (const platform::MachinePreset& machine : platform::machinePresets()) {
        help += "\n  ";
        help.append(machine.name).append(": ").append(machine.displayName);
        if (machine.name == platform::defaultMachinePreset().name) help += " (default)";
    }
    return help + "\n  list: these with each one's measured pace";
}

void readMachine(const std::string& text, Options& options) {
    // Looked at before the presets, so a preset called "list" could not be reached. This only sets
    // a flag; checkFit later refuses the options that do not go with it.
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

// The options in the order --help lists them. A new option is a row here; its value is read by
// its own `read`, and its scope says where it fits.
std::vector<OptionRow> optionTable() {
    using R = Reading;
    using S = const std::string&;
    // No `read` captures anything: each one reaches its target through the Reading it is passed,
    // so the table keeps no state from one parse to the next.
    return {
        {"--version", "", "Print the version and exit", Scope::Any, false,
         [](R& r, S) { r.version = true; }},
        {"--headless", "", "Run without a window (snapshots, no display)", Scope::Any, false,
         [](R& r, S) { r.options.headless = true; }},
        {"--clock", "real|virtual",
         "real: paced like the period PC (default in the window); virtual: as fast as possible "
         "and reproducible (default headless)",
         Scope::Any, false,
         [](R& r, S v) {
             // Only the word is noted here. The clock mode also depends on --headless and --speed,
             // so checkFit picks it at the end.
             r.clock = choice("--clock", v, {"real", "virtual"});
         }},
        {"--speed", "period|native",
         "period: the costs of the --machine's PC (default); native: no cost, flat out on the "
         "wall clock",
         Scope::Any, false,
         [](R& r, S v) {
             r.speed = choice("--speed", v, {"period", "native"});
         }},
        {"--machine", "NAME", machineHelp(), Scope::Any, false,
         [](R& r, S v) { readMachine(v, r.options); }},
        {"--seed", "N",
         "Emulated time of day at power-on in hundredths of a second (0..8639999); it seeds the "
         "part's random source. Default: the local time",
         Scope::Any, false,
         [](R& r, S v) {
             // The range is checked at 64 bits before the cast narrows the value. The help's top
             // figure is the last hundredth of a day: 24 * 3600 * 100 - 1 = 8639999.
             r.options.seed = static_cast<uint32_t>(wholeNumber("--seed", v, 0, MAX_SEED));
         }},
        {"--start-order", "ORDER", "Music order to start at (default 22)", Scope::Any, false,
         [](R& r, S v) {
             r.options.startOrder =
                 static_cast<uint16_t>(wholeNumber("--start-order", v, 0, LAST_ORDER));
         }},
        {"--snapshot-at", "ORDER:ROW[,...]",
         "Write ORDER-ROW.png and ORDER-ROW.dump at the first refresh at or after each position "
         "(headless)",
         Scope::Headless, true,
         [](R& r, S v) {
             // Appends instead of replacing, as this row may be repeated: "--snapshot-at 1:0
             // --snapshot-at 2:0,3:0" leaves three positions. The list is parsed whole first, so a
             // bad piece adds nothing.
             const auto positions = parsePositionList("--snapshot-at", v);
             r.options.snapshotAt.insert(r.options.snapshotAt.end(), positions.begin(),
                                         positions.end());
         }},
        {"--out", "DIR", "Directory for the files written (default: .)", Scope::Any, false,
         [](R& r, S v) {
             r.options.outDir = v;
             r.outGiven = true;
         }},
        {"--esc-at", "ORDER:ROW",
         "Press Esc there (headless); a press before the part listens waits for it",
         Scope::Headless, false, [](R& r, S v) { r.options.escAt = parsePosition("--esc-at", v); }},
        {"--record", "FILE",
         "The run recorded (virtual clock, headless), by the name: .y4m (its sound beside it, "
         "run.y4m's as run.wav), .mp4 and .mkv (through ffmpeg, with the sound), .gif, .wav or "
         ".flac (the sound alone), DIR/ or a pattern such as frames/%05d.png (every frame as a "
         "numbered PNG); - is a .y4m stream on standard output",
         Scope::Headless, false, [](R& r, S v) { r.options.recordFile = v; }},
        {"--frame-hashes", "FILE",
         "One line per displayed frame: number, ORDER:ROW, XXH3-64 of the picture and of the "
         "palette (headless); - for standard output",
         Scope::Headless, false, [](R& r, S v) { r.options.frameHashesFile = v; }},
        {"--module", "FILE",
         "Play this MOD, S3M, XM or IT module (a regular file of at most " +
             std::to_string(host::MAX_MODULE_BYTES >> 20) +
             " MiB) instead of the built-in soundtrack; the part follows its orders and rows",
         Scope::Any, false, [](R& r, S v) { r.options.moduleFile = v; }},
        {"--mute", "", "No sound in the window", Scope::Window, false,
         [](R& r, S) { r.options.mute = true; }},
        {"--fullscreen", "", "Start the window full screen (Alt+Enter or F11 toggles)",
         Scope::Window, false, [](R& r, S) { r.options.fullscreen = true; }},
        {"--integer-scaling", "", "Scale the window's picture by whole multiples of its shape only",
         Scope::Window, false, [](R& r, S) { r.options.integerScaling = true; }},
        {"--scaler", joined(frontend::scalerNames(), "|"),
         "How the window scales the picture. sharp: every emulated row and column the same size, "
         "a blended pixel at most at their edges (default); nearest: each pixel the emulated one "
         "under it; crt: a period monitor's scan lines and soft beam",
         Scope::Window, false,
         [](R& r, S v) {
             // The dereference rests on scalerNamed knowing each name that scalerNames lists,
             // since `choice` lets only those through.
             r.options.scaler =
                 *frontend::scalerNamed(choice("--scaler", v, frontend::scalerNames()));
         }},
        {"--screenshot-scaled", "",
         "F12 writes the picture as the window shows it, scaler and all, instead of the headless "
         "snapshot's",
         Scope::Window, false, [](R& r, S) { r.options.screenshotScaled = true; }},
        {"--scale", "N",
         "Opening window size in multiples of 320x240 (1..8, at most what the desktop takes; "
         "default: fits the desktop)",
         Scope::Window, false,
         [](R& r, S v) {
             // The range in the help text above is typed by hand, so a change of MAX_WINDOW_SCALE
             // has to be made there as well. The same goes for the limits of --volume, --memory
             // and --seed.
             r.options.windowScale =
                 static_cast<int>(wholeNumber("--scale", v, 1, MAX_WINDOW_SCALE));
         }},
        {"--pause-at", "ORDER:ROW",
         "Pause the window at the first refresh at or after this position (Space plays on)",
         Scope::Window, false,
         [](R& r, S v) { r.options.pauseAt = parsePosition("--pause-at", v); }},
        {"--at", "ORDER:ROW",
         "Open the window at this moment as played from power-on (unlike --start-order, which "
         "starts the music there with a fresh part)",
         Scope::Window, false, [](R& r, S v) { r.options.at = parsePosition("--at", v); }},
        {"--vsync", "on|off",
         "on: the window presents at the display's refreshes, the newest frame at each "
         "(default); off: at once, at most once a display period",
         Scope::Window, false,
         [](R& r, S v) {
             // `choice` comes first, so a word such as "yes" is an error instead of silently
             // meaning off.
             r.options.vsync = choice("--vsync", v, {"on", "off"}) == "on";
         }},
        {"--present-log", "FILE",
         "Window: one line per present: time, interval since the last and the age of the frame "
         "shown, in ms",
         Scope::Window, false, [](R& r, S v) { r.options.presentLog = v; }},
        {"--rate", "R",
         "Rate of play on the real clock, 1/8 to 8 (0.5, 1/2, 2...; default 1): the window, or "
         "--headless --clock real; the sound keeps its pitch",
         Scope::Any, false, [](R& r, S v) { r.options.rate = parseRate(v); }},
        {"--volume", "0..100", "Window: the sound's level, 0..100 (default 100)", Scope::Window,
         false,
         [](R& r, S v) {
             r.options.volume = static_cast<int>(wholeNumber("--volume", v, 0, MAX_VOLUME));
         }},
        {"--no-fpu", "", "A machine without a numeric coprocessor", Scope::Any, false,
         [](R& r, S) { r.options.coprocessor = false; }},
        {"--memory", "KB", "Conventional memory in KB (0..640, default 640)", Scope::Any, false,
         [](R& r, S v) {
             r.options.memoryKB =
                 static_cast<uint32_t>(wholeNumber("--memory", v, 0, MAX_MEMORY_KB));
         }},
    };
}

// Kept out of the table because helpText registers it through set_help_flag; as a row as well, its
// name would reach CLI11 twice, which CLI11 rejects. Being static, it can be pointed to from the
// list of given options like any table row.
const OptionRow HELP_ROW{"--help",   "",    "Print this help message and exit",
                         Scope::Any, false, [](Reading& r, const std::string&) { r.help = true; }};
constexpr const char* HELP_SHORT_NAME = "-h";

// Names must match in full; there are no abbreviations. -h and --help lead to the same row, so
// giving both counts as one flag repeated. The pointer returned is valid as long as the table is.
const OptionRow* findRow(const std::vector<OptionRow>& table, const std::string& name) {
    if (name == HELP_ROW.name || name == HELP_SHORT_NAME) return &HELP_ROW;
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&](const OptionRow& r) { return r.name == name; });
    return row == table.end() ? nullptr : &*row;
}

// An argument that starts a new option rather than giving a value ("-" is standard output, "-5"
// a value to refuse as a number).
bool looksLikeOption(const std::string& arg) {
    // Used on the word after an option that needs a value, so "--seed --mute" is reported as a
    // missing value. A value that really begins with two dashes can still be given with an equals
    // sign, as in "--out=--x".
    return arg.size() > 2 && arg.starts_with("--");
}

// Reads `args` (ours, before any "--") into `reading`, row by row; the names given go to `given`
// in order. Throws BadOption for the first argument that is wrong on its own.
void readArguments(const std::vector<OptionRow>& table, const std::vector<std::string>& args,
                   Reading& reading, std::vector<const OptionRow*>& given) {
    // Holds row names, not the spelling used, so -h and --help share one entry.
    std::set<std::string> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is a plain word here although it starts with a dash, and so is an empty
        // argument. Either becomes the module word, which readModuleWord examines later.
        if (!arg.starts_with("-") || frontend::isStandardOutput(arg)) {
            if (reading.moduleWord) {
                throw BadOption{"two modules: " + *reading.moduleWord + " and " + arg};
            }
            reading.moduleWord = arg;
            continue;
        }
        const size_t equals = arg.find('=');
        // Without an equals sign `equals` is npos and substr returns the whole argument. With
        // several, the first one splits: "--out=a=b" has the value "a=b".
        const std::string name = arg.substr(0, equals);
        const OptionRow* row = findRow(table, name);
        if (row == nullptr) throw BadOption{name + " is not an option"};
        std::string value;
        if (row->valueName.empty()) {
            if (equals != std::string::npos) throw BadOption{name + " takes no value"};
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
            if (value.empty()) throw BadOption{name + ": empty value"};
        } else {
            if (i + 1 == args.size() || looksLikeOption(args[i + 1])) {
                throw BadOption{name + " needs a value (" + row->valueName + ")"};
            }
            // Steps past the value, so that the loop does not read it again as an argument of its
            // own.
            value = args[++i];
            if (value.empty()) throw BadOption{name + ": empty value"};
        }
        // A flag said twice says the same; a value given twice would leave one of them unused.
        if (!seen.insert(row->name).second) {
            // Of the repeated options, a repeatable one falls through and is read again, a flag is
            // skipped just below, and the others stop here.
            if (!row->valueName.empty() && !row->repeatable) {
                throw BadOption{row->name + " given twice"};
            }
            if (row->valueName.empty()) continue;
        } else {
            // Only the first appearance is listed, so checkFit meets each row once, in
            // command-line order.
            given.push_back(row);
        }
        row->read(reading, value);
    }
}

// The module word: --module's file, when it names one.
void readModuleWord(Reading& reading) {
    if (!reading.moduleWord) return;
    const std::string& word = *reading.moduleWord;
    if (reading.options.moduleFile) {
        throw BadOption{"two modules: --module " + reading.options.moduleFile->string() + " and " +
                        word};
    }
    // A name the system cannot even look up (too long, a folder it may not read) is left to the
    // module's loader, which says why.
    std::error_code lookup;
    // False without an error code means the name is definitely absent, which is most likely a word
    // meant for the part. A file given with --module does not pass through this test.
    if (!std::filesystem::exists(word, lookup) && !lookup) {
        throw BadOption{word + " is no module file; arguments for the part go after --"};
    }
    // From here on the bare word and --module are the same thing to the rest of the program.
    reading.options.moduleFile = word;
}

// The options given that fit with each other and with --headless or the window.
void checkFit(const std::vector<const OptionRow*>& given, Reading& reading) {
    Options& options = reading.options;
    // Has to come before readModuleWord, which turns the word into moduleFile, or complains that
    // no such file exists, and clears up nothing about the list.
    if (options.listMachines && reading.moduleWord) {
        throw BadOption{
            "--machine list runs nothing but its measuring runs: no module goes with "
            "it"};
    }
    readModuleWord(reading);
    if (options.listMachines) {
        // --module is caught by this loop as a given option, which is why only the bare word needs
        // the separate test above.
        for (const OptionRow* row : given) {
            if (row->name != "--machine" && row->name != "--headless") {
                throw BadOption{"--machine list runs nothing but its measuring runs: " + row->name +
                                " does not go with it"};
            }
        }
        if (!options.partArgs.empty()) {
            throw BadOption{
                "--machine list runs nothing but its measuring runs: no arguments "
                "for the part go with it"};
        }
    }
    // Runs after all arguments are read, so the order does not matter: --fullscreen before
    // --headless is refused just as it is after it.
    for (const OptionRow* row : given) {
        if (row->scope == Scope::Window && options.headless) {
            throw BadOption{row->name + " works in the window only, not with --headless"};
        }
        if (row->scope == Scope::Headless && !options.headless) {
            throw BadOption{row->name + " works with --headless only"};
        }
    }
    // An explicit --clock wins; otherwise --headless means virtual and the window means real. So
    // "--headless --clock real" is real, and "--clock virtual" in the window is virtual.
    const bool virtualClock =
        reading.clock == "virtual" || (reading.clock.empty() && options.headless);
    if (reading.speed == "native") {
        // Asks for the word given and not `virtualClock`, which is also true for a plain headless
        // run. That way "--headless --speed native" is accepted and only an explicit virtual clock
        // conflicts.
        if (reading.clock == "virtual") {
            throw BadOption{"--speed native runs on the wall clock, not with --clock virtual"};
        }
        options.clock = platform::ClockMode::Native;
    } else {
        options.clock = virtualClock ? platform::ClockMode::Virtual : platform::ClockMode::Real;
    }
    // Needs the final clock mode, so it follows the choice above. A rate of exactly 1, even when
    // spelled "2/2", passes on any clock.
    if (options.rate != 1 && options.headless && options.clock == platform::ClockMode::Virtual) {
        throw BadOption{
            "--rate works on the real clock: in the window, or --headless --clock real"};
    }
    // A position asked for twice is one snapshot; in order, as the run reaches them.
    std::vector<host::MusicPosition>& at = options.snapshotAt;
    // The operators are named outright because they live in frontend while the type is in host,
    // where argument-dependent lookup would not find them. The sort must come first, as unique
    // drops only neighbours: 3:0,1:5,3:0 becomes 1:5,3:0.
    std::sort(at.begin(), at.end(), frontend::operator<);
    at.erase(std::unique(at.begin(), at.end(), frontend::operator==), at.end());
    // A bare --headless run writes no WAV; it takes a snapshot position or an explicit --out.
    options.writeWav = options.headless && (!options.snapshotAt.empty() || reading.outGiven);
    // Depends on options.clock being settled above. The returned name replaces the given one,
    // since a folder may have gained its slash.
    if (options.recordFile) options.recordFile = checkRecording(*options.recordFile, options.clock);
    // Progress goes to standard error, so it is shown only when that is a terminal and stays out
    // of redirected logs.
    options.progress = options.headless && isatty(STDERR_FILENO);
}

// The help, drawn by CLI11 from the table.
std::string helpText(const std::vector<OptionRow>& table) {
    // CLI11 only lays out the text. It never sees the arguments, so its own parsing rules have no
    // effect on what is accepted.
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
    cli.set_help_flag(std::string(HELP_SHORT_NAME) + "," + HELP_ROW.name, HELP_ROW.help);
    cli.add_option("module", "A module file to play, as with --module")->type_name("FILE");
    for (const OptionRow& row : table) {
        if (row.valueName.empty()) {
            cli.add_flag(row.name, row.help);
        } else {
            CLI::Option* option = cli.add_option(row.name, row.help)->type_name(row.valueName);
            // Lets the help show that the option takes several values; the repeating itself is
            // handled by readArguments.
            if (row.repeatable) option->expected(1, CLI::detail::expected_max_vector_size);
        }
    }
    return cli.help();
}

// --help and --version end there: with their text written, or with why it could not be.
ParseResult writtenToStdout(const std::string& text, const char* what, std::ostream& out,
                            std::ostream& err) {
    // A stream need not set errno when it fails, so it is cleared first; a value left from earlier
    // would put a false reason in the message.
    errno = 0;
    out << text;
    // Buffered text may fail only when it is flushed, so success is judged here. No options with
    // code 0 tells the caller to end without a run.
    if (out.flush()) return {std::nullopt, 0};
    // Saved before writing to `err`, which could change errno.
    const int error = errno;
    err << PROGRAM_NAME << ": cannot write " << what << " to standard output"
        << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return {std::nullopt, EXIT_OUTPUT_FAILED};
}

}  // namespace

// The result holds either options to run with and code 0, or no options and the code to exit with.
// Errors in the arguments travel as BadOption and end in the one handler below.
ParseResult parseCommandLine(const std::vector<std::string>& args, std::ostream& out,
                             std::ostream& err) {
    // Everything after the first "--" belongs to the part, untouched by the option reading.
    const auto mark = std::find(args.begin(), args.end(), PART_ARGUMENTS_MARK);
    // With no mark, `mark` is the end of the list and all the arguments are ours.
    const std::vector<std::string> ours(args.begin(), mark);
    Options options;
    if (mark != args.end()) options.partArgs.assign(mark + 1, args.end());

    // Has to outlive `given`, which points into it.
    const std::vector<OptionRow> table = optionTable();
    Reading reading{options, {}, {}, false, false, false, std::nullopt};
    std::vector<const OptionRow*> given;
    try {
        readArguments(table, ours, reading, given);
        // Every argument is read first, so that a mistake beside --help or --version still shows.
        if (reading.help) return writtenToStdout(helpText(table), "the help", out, err);
        // Help wins when both are asked for. Both return before checkFit, so options that do not
        // fit together, such as --fullscreen with --headless, do not stop the text from being
        // printed.
        if (reading.version) {
            return writtenToStdout(std::string(PROGRAM_NAME) + " " + MAZEPART_VERSION + "\n",
                                   "the version", out, err);
        }
        checkFit(given, reading);
    } catch (const BadOption& bad) {
        err << PROGRAM_NAME << ": " << bad.message << " (see --help)\n";
        return {std::nullopt, EXIT_BAD_OPTIONS};
    }
    return {options, 0};
}

}  // namespace app
