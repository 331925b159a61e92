// SPDX-License-Identifier: MIT
// The command run inside a test: parsed, then run with its own streams.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"

namespace testing_support {

struct AppOutcome {
    int exitCode = -1;
    bool ran = false;  // the part ran (the options were good)
    std::string err;   // everything the command said
};

// `afterRun` sees the machine once the part has ended.
inline AppOutcome runApp(const std::vector<std::string>& args,
                         const std::function<void(platform::Machine&)>& afterRun = {}) {
    std::ostringstream out;
    std::ostringstream err;
    const app::ParseResult parsed = app::parseCommandLine(args, out, err);
    AppOutcome outcome;
    if (!parsed.options) {
        outcome.exitCode = parsed.exitCode;
    } else {
        outcome.exitCode = app::runWithOptions(*parsed.options, err, [&](platform::Machine& m) {
            outcome.ran = true;
            if (afterRun) afterRun(m);
        });
    }
    outcome.err = err.str();
    return outcome;
}

}  // namespace testing_support
