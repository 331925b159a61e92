/*
 * Feeds lists of words to app::parseCommandLine and checks what comes back: the options, the exit
 * code and the text written to the two output streams. Each test goes through parse(), which
 * captures both streams, so nothing reaches the terminal and no run is started. The early tests
 * pin refusals down to their exact wording, and the later ones follow accepted options into
 * app::Options. Some go one step further, through app::machineConfig, to the settings a machine is
 * built from. A refusal, --help and --version all come back without options, so only the exit code
 * and the streams tell them apart.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string_view>

#include "app/app.h"

namespace {

// What one call of the parser left behind. The result has no options when the line was refused or
// only printed something, and its exitCode then says which; out and err are the complete texts of
// the two streams.
struct Parsed {
    app::ParseResult result;
    std::string out;
    std::string err;
};

// Uses new streams for each call, so the text of one command line never mixes with that of
// another, even inside a loop over cases.
Parsed parse(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    // The two strings start empty and are filled afterwards, because the streams hold nothing
    // until the parser has returned.
    Parsed parsed{app::parseCommandLine(args, out, err), "", ""};
    parsed.out = out.str();
    parsed.err = err.str();
    return parsed;
}

// The common shape of a refusal, whatever the mistake: no options, the bad-options exit code, one
// prefixed line on the error stream and nothing on standard output. The exact words are left to
// the tests below.
TEST(CommandLine, BadOptionsGiveOneLineAndExitCode2) {
    // Several values sit just past a limit: seed 8640000 where 8639999 is the largest, memory 641
    // where 640 is, row 64 where 63 is accepted. The malformed --snapshot-at values come with
    // --headless, since without it the option would be refused for the missing mode and the value
    // itself would go untested.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--clock", "wall"},
        {"--speed", "fast"},
        {"--seed", "x"},
        {"--seed", "-1"},
        {"--seed", "8640000"},
        {"--start-order", "70000"},
        {"--start-order"},
        {"--headless", "--snapshot-at", "22"},
        {"--headless", "--snapshot-at", "22:"},
        {"--headless", "--snapshot-at", ":5"},
        {"--headless", "--snapshot-at", "22:64"},
        {"--headless", "--snapshot-at", "22:63,x"},
        {"--headless", "--snapshot-at", "22:6 3"},
        {"--headless", "--esc-at", "25-0"},
        {"--snapshot-at", "22:63"},  // a window run writes no snapshots
        {"--clock", "virtual", "--speed", "native"},
        {"--memory", "641"},
        {"--memory", "lots"},
        {"12a"},  // part arguments only after --
        {"--headless", "extra"},
        {"--record", "run.y4m"},  // a video only headless
        {"--headless", "--clock", "real", "--record", "run.y4m"},
        {"--headless", "--speed", "native", "--record", "run.y4m"},
        {"--headless", "--record", "run.avi"},
        {"--frame-hashes", "run.hashes"},
        {"--headless", "--pause-at", "25:0"},  // the window's own options
        {"--headless", "--fullscreen"},
        {"--scale", "0"},
        {"--scale", "9"},
        {"--pause-at", "25"},
        {"--machine", "amiga"},
        {"--machine", ""},
        {"--machine"},
        {"--headless", "--at", "27:0"},
        {"--headless", "--vsync", "off"},
        {"--headless", "--present-log", "presents.txt"},
        {"--at", "27"},
        {"--vsync", "maybe"},
        {"--rate", "16"},
        {"--rate", "0.1"},
        {"--rate", "1/0"},
        {"--rate", "fast"},
        {"--rate", "1/2/3"},
        {"--headless", "--rate", "2"},  // a virtual run has no rate
        {"--volume", "101"},
        {"--headless", "--volume", "50"},
        {"--headless", "--mute"},
        {"--machine", "list", "--record", "a.y4m"},
        {"--machine", "list", "--", "12a"},
        {"--version", "--foo"},
        {"--help", "--seed", "x"},
        {"--seed", "1", "--seed", "2"},
        {"--scale", "1.5"},
        {"--headless=1"},
        {"-x"},
        {"-"},
        {"--out", "--headless"},
        {"--scaler", "smooth"},
        {"--scaler", "CRT"},
        {"--headless", "--scaler", "crt"},
        {"--headless", "--screenshot-scaled"},
    };
    for (const auto& args : cases) {
        const Parsed p = parse(args);
        const std::string shown = testing::PrintToString(args);
        EXPECT_FALSE(p.result.options.has_value()) << shown;
        EXPECT_EQ(p.result.exitCode, app::EXIT_BAD_OPTIONS) << shown;
        // rfind with start position 0 can only match at the very beginning, so this means "starts
        // with" and not "contains".
        EXPECT_EQ(p.err.rfind("mazepart: ", 0), 0u) << shown << ": " << p.err;
        // Must stop the test here: on an empty text find gives npos and size() - 1 wraps round to
        // the same value, so the next check would pass with no message at all.
        ASSERT_FALSE(p.err.empty()) << shown;
        // The first newline being the last character proves that there is exactly one line and
        // that it is terminated.
        EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << shown << ": " << p.err;
        EXPECT_TRUE(p.out.empty()) << shown;
    }
}

// '' from the shell or "--option=" never stands for a default: each is refused by name.
TEST(CommandLine, EmptyValuesAreRefusedForEveryOptionThatTakesOne) {
    // --scale and --pause-at are window options, yet they are tried with --headless too. The empty
    // value is expected to be reported first, before the clash with the mode.
    for (const char* option :
         {"--clock", "--speed", "--seed", "--start-order", "--snapshot-at", "--out", "--esc-at",
          "--record", "--frame-hashes", "--module", "--scale", "--pause-at", "--memory"}) {
        // Both spellings of an empty value. In the second, a plausible value follows as the next
        // word: a parser that treated "--snapshot-at=" as still waiting for its value would take
        // 22:0 and accept the line.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--headless", option, ""},
              std::vector<std::string>{"--headless", std::string(option) + "=", "22:0"}}) {
            const Parsed p = parse(args);
            EXPECT_EQ(p.result.exitCode, app::EXIT_BAD_OPTIONS) << testing::PrintToString(args);
            EXPECT_EQ(p.err, "mazepart: " + std::string(option) + ": empty value (see --help)\n");
        }
    }
    // An empty position at the end, in the middle and at the start of the list. The whole list is
    // quoted back in the message, not just the faulty place.
    for (const char* list : {"22:5,", "22:5,,23:0", ",22:5"}) {
        const Parsed p = parse({"--headless", "--snapshot-at", list});
        EXPECT_EQ(p.result.exitCode, app::EXIT_BAD_OPTIONS) << list;
        EXPECT_EQ(p.err, "mazepart: --snapshot-at: " + std::string(list) +
                             " has an empty position (ORDER:ROW[,...]) (see --help)\n");
    }
}

// Our own words for every way an argument can be wrong, the option named first.
TEST(CommandLine, EachMistakeIsSaidInOneLineOfOurOwn) {
    // says is the middle of the message only; the check adds the program name before it and the
    // pointer to --help after it.
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The rows also fix which complaint wins. An unknown option is reported even after --version,
    // and --out followed by --headless counts as a missing value, not as a directory of that name.
    // A repeated option is caught when its second use is written with an equals sign.
    const Case cases[] = {
        {{"--seed", "1", "--seed", "2"}, "--seed given twice"},
        {{"--headless", "--record", "a.y4m", "--record=b.y4m"}, "--record given twice"},
        {{"--scale", "1.5"}, "--scale takes a whole number from 1 to 8"},
        {{"--scale", "0"}, "--scale takes a whole number from 1 to 8"},
        {{"--seed", "-1"}, "--seed takes a whole number from 0 to 8639999"},
        {{"--seed", "0x10"}, "--seed takes a whole number from 0 to 8639999"},
        {{"--seed", " 5"}, "--seed takes a whole number from 0 to 8639999"},
        {{"--start-order", "70000"}, "--start-order takes a whole number from 0 to 65535"},
        {{"--memory", "+64"}, "--memory takes a whole number from 0 to 640"},
        {{"--clock", "wall"}, "--clock takes real or virtual, not 'wall'"},
        {{"--vsync", "maybe"}, "--vsync takes on or off, not 'maybe'"},
        {{"--bogus"}, "--bogus is not an option"},
        {{"--bogus=3"}, "--bogus is not an option"},
        {{"12a"}, "12a is no module file; arguments for the part go after --"},
        {{"a.xm", "b.xm"}, "two modules: a.xm and b.xm"},
        {{"--start-order"}, "--start-order needs a value (ORDER)"},
        {{"--out", "--headless"}, "--out needs a value (DIR)"},
        {{"--mute=no"}, "--mute takes no value"},
        {{"--headless", "--mute"}, "--mute works in the window only, not with --headless"},
        {{"--headless", "--scale", "2"}, "--scale works in the window only, not with --headless"},
        {{"--record", "a.y4m"}, "--record works with --headless only"},
        {{"--machine", "list", "--seed", "3"},
         "--machine list runs nothing but its measuring runs: --seed does not go with it"},
        {{"--version", "--foo"}, "--foo is not an option"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.result.exitCode, app::EXIT_BAD_OPTIONS) << testing::PrintToString(c.args);
        // Compares the complete text, so a second line or a stray word fails too. For the first
        // row it is "mazepart: --seed given twice (see --help)" and a newline.
        EXPECT_EQ(p.err, "mazepart: " + c.says + " (see --help)\n")
            << testing::PrintToString(c.args);
    }
    // A flag said twice says the same thing.
    EXPECT_TRUE(parse({"--headless", "--headless"}).result.options.has_value());
}

// Every number on the command line is decimal: a leading zero is no octal.
TEST(CommandLine, NumbersAreDecimal) {
    // Each value would come out differently if a leading zero meant octal: 022 would be 18, 010
    // would be 8 and 0640 would be 416.
    const Parsed p = parse({"--headless", "--start-order", "022", "--seed", "010", "--memory",
                            "0640", "--snapshot-at", "022:010", "--esc-at", "023:08"});
    ASSERT_TRUE(p.result.options.has_value()) << p.err;
    const app::Options& o = *p.result.options;
    EXPECT_EQ(o.startOrder, 22);
    EXPECT_EQ(o.seed, 10u);
    EXPECT_EQ(o.memoryKB, 640u);
    ASSERT_EQ(o.snapshotAt.size(), 1u);
    EXPECT_EQ(o.snapshotAt[0].order, 22);
    EXPECT_EQ(o.snapshotAt[0].row, 10);
    EXPECT_EQ(o.escAt->order, 23);
    EXPECT_EQ(o.escAt->row, 8);
    // 8 is no octal digit, so a reader that guessed the base from the leading zero would stop
    // after the 0. That would give seed 0, and a scale below the smallest allowed.
    EXPECT_EQ(parse({"--seed", "08"}).result.options->seed, 8u);
    EXPECT_EQ(parse({"--scale", "08"}).result.options->windowScale, 8);
}

TEST(CommandLine, RecordingThroughFfmpegSaysPlainlyWhenItIsMissing) {
    // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    const Parsed mp4 = parse({"--headless", "--record", "out/run.mp4"});
    const Parsed y4m = parse({"--headless", "--record", "out/run.y4m"});
    // PATH is put back before the first check, so a failing ASSERT below cannot leave the tests
    // that follow in this process with the changed one.
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(mp4.result.exitCode, app::EXIT_BAD_OPTIONS);
    EXPECT_EQ(mp4.err,
              "mazepart: --record out/run.mp4 needs ffmpeg, which is not installed (apt-get "
              "install ffmpeg, or record a .y4m) (see --help)\n");
    // A .y4m recording needs no outside program, so the same PATH must not stop it.
    ASSERT_TRUE(y4m.result.options.has_value()) << y4m.err;
    EXPECT_EQ(y4m.result.options->recordFile, "out/run.y4m");
}

TEST(CommandLine, HelpGoesToStandardOutputAndExits0) {
    const Parsed p = parse({"--help"});
    // No options together with exit code 0: a caller must not take missing options for a failure
    // but has to pass exitCode on.
    EXPECT_FALSE(p.result.options.has_value());
    EXPECT_EQ(p.result.exitCode, 0);
    EXPECT_NE(p.out.find("--snapshot-at"), std::string::npos);
    EXPECT_NE(p.out.find("-- part arguments"), std::string::npos);
    EXPECT_TRUE(p.err.empty());
}

TEST(CommandLine, VersionGoesToStandardOutputAndExits0) {
    // The other options in these rows are valid, and --version still wins over them in either
    // order.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"--headless", "--version"}, {"--version", "--seed", "1"}}) {
        const Parsed p = parse(args);
        EXPECT_FALSE(p.result.options.has_value());
        EXPECT_EQ(p.result.exitCode, 0);
        // regex_match has to cover the whole text, so anything before the name or after the one
        // newline fails.
        EXPECT_TRUE(std::regex_match(p.out, std::regex("mazepart [0-9]+\\.[0-9]+\\.[0-9]+\n")))
            << p.out;
        EXPECT_TRUE(p.err.empty()) << p.err;
    }
}

TEST(CommandLine, ClockDefaultsToRealInTheWindowAndVirtualHeadless) {
    struct Case {
        std::vector<std::string> args;
        platform::ClockMode clock;
    };
    // With no --clock, the default follows --headless. --speed native selects the Native clock in
    // both modes, while --speed period leaves the chosen clock as it is.
    const Case cases[] = {
        {{}, platform::ClockMode::Real},
        {{"--headless"}, platform::ClockMode::Virtual},
        {{"--headless", "--clock", "real"}, platform::ClockMode::Real},
        {{"--clock", "virtual"}, platform::ClockMode::Virtual},
        {{"--speed", "native"}, platform::ClockMode::Native},
        {{"--headless", "--speed", "native"}, platform::ClockMode::Native},
        {{"--clock", "real", "--speed", "period"}, platform::ClockMode::Real},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        // ASSERT and not EXPECT, because the next line dereferences the options, which is
        // undefined when there are none.
        ASSERT_TRUE(p.result.options.has_value()) << testing::PrintToString(c.args) << p.err;
        EXPECT_EQ(p.result.options->clock, c.clock) << testing::PrintToString(c.args);
    }
}

TEST(CommandLine, OptionsReachTheMachineAndThePart) {
    // Everything after "--" belongs to the part and is not interpreted. The last --seed is
    // therefore neither a repeat of the first nor an option lacking its value.
    const Parsed p = parse({"--headless", "--seed", "1", "--start-order", "25", "--snapshot-at",
                            "22:63,25:0", "--snapshot-at", "31:8", "--esc-at", "26:10", "--out",
                            "pictures", "--no-fpu", "--memory", "64", "--", "12a", "--seed"});
    ASSERT_TRUE(p.result.options.has_value()) << p.err;
    const app::Options& o = *p.result.options;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.startOrder, 25);
    // Unlike --seed, --snapshot-at may be repeated: the lists are joined in the order given, here
    // two positions from the first and one from the second.
    ASSERT_EQ(o.snapshotAt.size(), 3u);
    EXPECT_EQ(o.snapshotAt[0].order, 22);
    EXPECT_EQ(o.snapshotAt[0].row, 63);
    EXPECT_EQ(o.snapshotAt[1].order, 25);
    EXPECT_EQ(o.snapshotAt[1].row, 0);
    EXPECT_EQ(o.snapshotAt[2].order, 31);
    EXPECT_EQ(o.snapshotAt[2].row, 8);
    ASSERT_TRUE(o.escAt.has_value());
    EXPECT_EQ(o.escAt->order, 26);
    EXPECT_EQ(o.escAt->row, 10);
    EXPECT_EQ(o.outDir, "pictures");
    EXPECT_EQ(o.partArgs, (std::vector<std::string>{"12a", "--seed"}));

    const platform::MachineConfig config = app::machineConfig(o);
    EXPECT_EQ(config.clock, platform::ClockMode::Virtual);
    // The seed reaches the machine as its time of day, so --seed 1 gives 1 here.
    EXPECT_EQ(config.timeOfDay, 1u);
    EXPECT_FALSE(config.coprocessor);
    EXPECT_EQ(config.conventionalMemoryKB, 64u);
}

// A file manager opens a module with "mazepart FILE": the word is --module's file; a word that
// names no file is still a slip, most likely a part argument before its --.
TEST(CommandLine, AWordOfItsOwnIsTheModuleToPlay) {
    const std::string file = testing::TempDir() + "mazepart_word.xm";
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // parser looks for it. Its content is no real module, which shows that parsing accepts the
    // word without judging what is inside.
    std::ofstream(file) << "module";
    const Parsed word = parse({file, "--mute"});
    ASSERT_TRUE(word.result.options.has_value()) << word.err;
    EXPECT_EQ(word.result.options->moduleFile, file);
    EXPECT_TRUE(word.result.options->partArgs.empty());

    // Naming the same file both ways still counts as two modules; the paths are not compared to
    // let it pass.
    const Parsed twice = parse({"--module", file, file});
    EXPECT_EQ(twice.result.exitCode, app::EXIT_BAD_OPTIONS);
    EXPECT_EQ(twice.err,
              "mazepart: two modules: --module " + file + " and " + file + " (see --help)\n");
    const Parsed missing = parse({"--headless", "12a"});
    EXPECT_EQ(missing.result.exitCode, app::EXIT_BAD_OPTIONS);
    EXPECT_EQ(missing.err,
              "mazepart: 12a is no module file; arguments for the part go after -- (see --help)\n");
    std::remove(file.c_str());
}

// The machine and the clock are chosen independently: a preset leaves the clock to --clock,
// --speed and --headless. Names match in any case, and the configuration carries the preset's own
// lower-case spelling, so Pentium-90 becomes pentium-90.
TEST(CommandLine, MachineChoosesThePresetWithEveryClock) {
    struct Case {
        std::vector<std::string> args;
        std::string_view machine;
        platform::ClockMode clock;
    };
    const Case cases[] = {
        {{}, "386dx-33", platform::ClockMode::Real},
        {{"--machine", "386sx-16"}, "386sx-16", platform::ClockMode::Real},
        {{"--headless", "--machine", "Pentium-90"}, "pentium-90", platform::ClockMode::Virtual},
        {{"--machine", "486dx2-66", "--speed", "native"}, "486dx2-66", platform::ClockMode::Native},
        {{"--headless", "--clock", "real", "--machine", "486DX2-66"},
         "486dx2-66",
         platform::ClockMode::Real},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        ASSERT_TRUE(p.result.options.has_value()) << testing::PrintToString(c.args) << p.err;
        const platform::MachineConfig config = app::machineConfig(*p.result.options);
        EXPECT_EQ(config.machine.name, c.machine) << testing::PrintToString(c.args);
        EXPECT_EQ(config.clock, c.clock) << testing::PrintToString(c.args);
        EXPECT_FALSE(p.result.options->listMachines);
    }

    // Unlike --help, the list comes back as accepted options with a flag set, and acting on it is
    // left to the caller.
    const Parsed list = parse({"--machine", "list"});
    ASSERT_TRUE(list.result.options.has_value()) << list.err;
    EXPECT_TRUE(list.result.options->listMachines);

    const Parsed unknown = parse({"--machine", "amiga"});
    // The names are written out here, so a change to the presets needs this text changed as well.
    // The help check below walks the preset table and follows by itself.
    EXPECT_EQ(unknown.err,
              "mazepart: --machine: no machine is called 'amiga'; the machines are 386sx-16, "
              "386dx-33, 486dx2-66, pentium-90 (or list) (see --help)\n");

    const Parsed help = parse({"--help"});
    for (const platform::MachinePreset& row : platform::machinePresets()) {
        EXPECT_NE(help.out.find(std::string(row.name) + ": " + std::string(row.displayName)),
                  std::string::npos)
            << row.name;
    }
}

TEST(CommandLine, WindowOptionsReachTheWindow) {
    // There is no --headless here, since it would get these window options refused.
    const Parsed p =
        parse({"--fullscreen", "--integer-scaling", "--scale", "3", "--pause-at", "25:8", "--mute",
               "--at", "27:4", "--vsync", "off", "--present-log", "presents.txt"});
    ASSERT_TRUE(p.result.options.has_value()) << p.err;
    const app::Options& o = *p.result.options;
    EXPECT_TRUE(o.fullscreen);
    EXPECT_TRUE(o.integerScaling);
    EXPECT_EQ(o.windowScale, 3);
    ASSERT_TRUE(o.pauseAt.has_value());
    EXPECT_EQ(o.pauseAt->order, 25);
    EXPECT_EQ(o.pauseAt->row, 8);
    EXPECT_TRUE(o.mute);
    ASSERT_TRUE(o.at.has_value());
    EXPECT_EQ(o.at->order, 27);
    EXPECT_EQ(o.at->row, 4);
    EXPECT_FALSE(o.vsync);
    EXPECT_EQ(o.presentLog, std::filesystem::path("presents.txt"));
    // The default has to be on for the "off" above to prove anything.
    EXPECT_TRUE(parse({}).result.options->vsync) << "vsync is on by default";
    EXPECT_EQ(parse({}).result.options->scaler, frontend::Scaler::Sharp) << "sharp by default";
    const Parsed crt = parse({"--scaler", "crt", "--screenshot-scaled"});
    ASSERT_TRUE(crt.result.options.has_value()) << crt.err;
    EXPECT_EQ(crt.result.options->scaler, frontend::Scaler::Crt);
    EXPECT_TRUE(crt.result.options->screenshotScaled);
    EXPECT_EQ(parse({"--scaler", "nearest"}).result.options->scaler, frontend::Scaler::Nearest);
}

TEST(CommandLine, TheRateIsADecimalOrAFractionOnTheRealClock) {
    struct Case {
        std::vector<std::string> args;
        double rate;
    };
    // The rates 8 and 1/8 are accepted here, while 16 and 0.1 are among the refused cases above.
    // With --headless a rate needs --clock real, because a virtual run has none.
    const Case cases[] = {
        {{}, 1},
        {{"--rate", "0.5"}, 0.5},
        {{"--rate", "1/8"}, 0.125},
        {{"--rate", "8"}, 8},
        {{"--headless", "--clock", "real", "--rate", "2"}, 2},
        {{"--volume", "0", "--rate", "3/4"}, 0.75},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        ASSERT_TRUE(p.result.options.has_value()) << testing::PrintToString(c.args) << p.err;
        // Exact comparison of doubles works because every rate in the table is a sum of powers of
        // two: 3/4 is 0.5 + 0.25, with no rounding.
        EXPECT_EQ(p.result.options->rate, c.rate) << testing::PrintToString(c.args);
    }
    EXPECT_EQ(parse({"--volume", "35"}).result.options->volume, 35);
    EXPECT_EQ(parse({}).result.options->volume, 100);
}

TEST(CommandLine, DefaultsAreTheHostsAndAFullMachine) {
    const Parsed p = parse({"--headless"});
    ASSERT_TRUE(p.result.options.has_value());
    const app::Options& o = *p.result.options;
    EXPECT_EQ(o.startOrder, 22);
    EXPECT_TRUE(o.partArgs.empty());
    EXPECT_TRUE(o.snapshotAt.empty());
    const platform::MachineConfig config = app::machineConfig(o);
    // Without --seed the time of day stays unset and does not become 0, which is itself a valid
    // seed.
    EXPECT_FALSE(config.timeOfDay.has_value());
    EXPECT_TRUE(config.coprocessor);
    // The default is also the largest amount that --memory accepts.
    EXPECT_EQ(config.conventionalMemoryKB, 640u);
}

}  // namespace
