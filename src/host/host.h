// SPDX-License-Identifier: MIT
// The music host: a DOS program that owns the timer before the part starts, keeps the music
// position in the two sync words and starts the part with its timer period.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/music.h"
#include "platform/machine.h"

namespace host {

constexpr uint8_t TIMER_VECTOR = 8;

// PIT clocks between two runs of the host's handler for a tick rate: round(1193182 / tickHz),
// kept within what a 16-bit divisor can hold (65536 is written as 0).
uint32_t timerPeriodFor(double tickHz);

// On the current machine: takes vector 8, programs the PIT at the music's tick rate and starts
// the music clock now. The handler publishes music.positionAt(now - start) on every call.
void installHost(Music& music);
// Gives vector 8 back and returns the PIT to divisor 65536.
void removeHost();

// Runs `main` on the machine under the host and returns its exit code. The program's arguments
// are `programArgs`, or the host's timer period in decimal when there are none.
int runProgram(platform::Machine& machine, Music& music, platform::Machine::ProgramMain main,
               const std::vector<std::string>& programArgs);
// The same with the part as the program.
int runPart(platform::Machine& machine, Music& music, const std::vector<std::string>& partArgs);

MusicPosition hostPosition();  // last position published into the sync words
uint32_t hostTimerPeriod();    // PIT clocks between two handler runs, as installed
uint64_t hostHandlerCalls();   // runs of the handler since installHost
uint64_t hostStartNs();        // emulated time at which the music started (installHost)

void hostResetState();  // not installed, nothing published

}  // namespace host
