// SPDX-License-Identifier: MIT
// What the command's files share: its name in messages, and the headless run's outputs as the
// option checks and the run both see them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

#include "app/app.h"
#include "frontend/headless.h"

namespace app {

constexpr const char* PROGRAM_NAME = "mazepart";

// An option, or a mix of them, that the run cannot take; the message is one line.
struct BadOption {
    std::string message;
};

std::string oneLine(std::string text);

// Emulated time since the host started the music.
uint64_t musicClock(const platform::Machine& machine);

// A recording needs the reproducible timeline and a writer for its kind; throws BadOption. The
// name to record to (a folder that exists gets its slash).
std::filesystem::path checkRecording(const std::filesystem::path& file, platform::ClockMode clock);

// Creates the directory that will hold `option`'s `file`; false with the reason on `err` when it
// cannot.
bool makeParentDirectory(const char* option, const std::filesystem::path& file, std::ostream& err);

frontend::HeadlessOptions headlessOptions(const Options& options, host::Music* music);

// Creates `dir` and makes sure it takes files; false with the reason on `err` when not.
bool checkWritableDirectory(const std::filesystem::path& dir, std::ostream& err);

// Two outputs on one path would corrupt each other, and an output on the module would destroy it.
// Empty when every file is a file of its own.
std::string sharedOutputProblem(const Options& options);

}  // namespace app
