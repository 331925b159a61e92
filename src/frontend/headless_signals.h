// SPDX-License-Identifier: MIT
// SIGINT, SIGTERM and SIGHUP during a headless run: the run stops at its next refresh (a write
// blocked on a slow reader returns at once), so that it can remove its unfinished files and end
// its encoders instead of dying with them half-written.
#pragma once

#include <atomic>
#include <thread>

namespace frontend {

// Installs the handlers for this process; the thread that calls it is the one a signal wakes.
// Without SA_RESTART: a blocked write or wait returns EINTR and looks at stopRequested(). A signal
// ignored when the program started (nohup) is left ignored.
void catchStopSignals();
// The dispositions as they were, and no stop requested.
void releaseStopSignals();

bool stopRequested();
int stopSignal();              // the signal that asked for the stop, 0 for none
const char* stopSignalName();  // "SIGINT", "SIGTERM" or "SIGHUP"; "" for none
void blockStopSignalsHere();   // for helper threads: the signals go to the run's own thread

// Joins a helper thread that may be blocked in a write to a reader that has stalled: while a stop
// is requested it is sent the stop signal until `done` says its loop has returned.
void interruptUntilDone(std::thread& thread, const std::atomic<bool>& done);

}  // namespace frontend
