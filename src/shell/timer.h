// SPDX-License-Identifier: MIT
// The part's own timer and keyboard interrupt handlers, hooked on vectors 8 and 9 for the length
// of the generation loop. The timer ticks at TICK_RATE, raises one step flag per tick phase and
// passes control to the host's handler at the host's own period; the keyboard only watches Esc.
#pragma once

#include <cstdint>

#include "platform/machine_local.h"
#include "platform/pc.h"

namespace shell {

constexpr int32_t PIT_CLOCK = 1193181;  // PIT input clocks per second, one below nominal
constexpr uint16_t TICK_RATE = 280;     // own ticks per second

extern MACHINE_LOCAL constinit int32_t tickCount;      // own ticks since installation
extern MACHINE_LOCAL constinit int32_t tickIncrement;  // PIT clocks per own tick
// PIT clocks' worth of own ticks not yet passed to the host. 64 bits wide, so that no period of
// 32 bits can make it wrap: 32 bits wrapped for the longest periods (the host never ran again) and,
// for periods below tickIncrement, after half an hour of a run (the host then stopped as long).
extern MACHINE_LOCAL constinit int64_t tickAccumulator;
extern MACHINE_LOCAL constinit int32_t
    timerPeriod;  // the host's timer period in PIT clocks (command line)
extern MACHINE_LOCAL constinit pc::InterruptProc
    oldTimerVector;  // the host's handler, found on vector 8
extern MACHINE_LOCAL constinit pc::InterruptProc oldKeyboardVector;  // found on vector 9

// Set by the handlers, tested and cleared by the generation loop (which catches up first).
extern MACHINE_LOCAL constinit volatile bool voxelDue;
extern MACHINE_LOCAL constinit volatile bool middleDue;
extern MACHINE_LOCAL constinit volatile bool bottomDue;
extern MACHINE_LOCAL constinit volatile bool scoreDue;
extern MACHINE_LOCAL constinit volatile bool escPressed;

void installTimer(pc::InterruptProc handler, uint16_t rate);
void restoreTimer();
void timerHandler();

void installKeyboard(pc::InterruptProc handler);
void restoreKeyboard();
void keyboardHandler();

// A catch-up, then a fresh read of a flag that an interrupt handler may have raised.
// Inline: the generation loop asks five times a pass.
inline bool flagRaised(const volatile bool& flag) {
    pc::catchUp();
    return flag;
}

void resetTimerState();  // program-start (zero) state of the handlers' data

}  // namespace shell
