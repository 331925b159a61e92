// SPDX-License-Identifier: MIT
// The command line that opens the window at the moment shown: `c` copies it for the user to
// paste into a shell, so every argument is quoted for a POSIX shell where it needs to be, and
// pasting it runs this program and nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/music.h"

namespace frontend {

// `text` as one word of a POSIX shell: as it is when it holds nothing the shell would read,
// otherwise in single quotes (a quote inside as '\'').
std::string shellQuoted(const std::string& text);

struct MomentCommand {
    std::string program = "mazepart";
    std::vector<std::string> options;   // what makes the run the same: --machine, --module=...
    std::vector<std::string> partArgs;  // after --
};

// "mazepart --seed N --at O:R --pause-at O:R OPTIONS [--rate R] [-- ARGS]", quoted.
std::string momentCommandLine(const MomentCommand& command, uint32_t seed,
                              const host::MusicPosition& at, double rate);

}  // namespace frontend
