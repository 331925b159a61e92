// SPDX-License-Identifier: MIT
// The part's fatal exits as the command passes them on.
#include <gtest/gtest.h>

#include <sstream>

#include "app/app.h"
#include "host/host.h"

namespace {

struct Outcome {
    int exitCode = -1;
    std::string partStdout;
    uint8_t videoMode = 0;
    std::string err;
};

Outcome runApp(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const app::ParseResult parsed = app::parseCommandLine(args, out, err);
    Outcome outcome;
    if (!parsed.options) {
        outcome.err = err.str();
        return outcome;
    }
    outcome.exitCode = app::runWithOptions(*parsed.options, err, [&](platform::Machine& machine) {
        outcome.partStdout = machine.stdoutText();
        outcome.videoMode = machine.videoMode();
    });
    outcome.err = err.str();
    return outcome;
}

TEST(Exits, NoCoprocessorEndsWith255BeforeAnythingRuns) {
    const Outcome o = runApp({"--headless", "--seed", "1", "--no-fpu"});
    EXPECT_EQ(o.exitCode, 255) << o.err;
    EXPECT_EQ(o.partStdout, "Numeric co-processor required\r\n");
    EXPECT_EQ(o.videoMode, 0x03);
}

TEST(Exits, ExhaustedHeapEndsWith203) {
    // Started at the end order the loop ends at once and the finale asks for its buffer.
    const Outcome o = runApp({"--headless", "--seed", "1", "--memory", "0", "--start-order", "31"});
    EXPECT_EQ(o.exitCode, 203) << o.err;
    // The part says nothing; the command says what ran out, where and why.
    EXPECT_EQ(o.err,
              "mazepart: the part ran out of conventional memory at 31:0 (exit 203): it asked for "
              "65535 bytes with 0 of the heap's 0 bytes free (--memory 0)\n");
}

}  // namespace
