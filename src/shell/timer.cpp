#include "shell/timer.h"

#include "platform/machine_local.h"
#include "shell/sync.h"

namespace shell {

namespace {

constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr uint8_t KEYBOARD_VECTOR = 0x09;

constexpr uint16_t PIT_COMMAND_PORT = 0x43;
constexpr uint16_t PIT_CHANNEL0_PORT = 0x40;
constexpr uint8_t PIT_CHANNEL0_RATE_GENERATOR = 0x34;  // channel 0, low then high byte, mode 2
constexpr int32_t BIOS_DIVISOR = 0;                    // 0 counts as 65536: about 18.2 Hz

constexpr uint16_t PIC_COMMAND_PORT = 0x20;
constexpr uint8_t END_OF_INTERRUPT = 0x20;

constexpr uint16_t KEYBOARD_DATA_PORT = 0x60;
constexpr uint16_t KEYBOARD_CONTROL_PORT = 0x61;
constexpr uint8_t KEYBOARD_ACKNOWLEDGE_BIT = 0x80;
constexpr uint8_t ESC_MAKE_CODE = 0x01;

constexpr int32_t TICK_PHASES = 4;

void programTimerDivisor(int32_t divisor) {
    pc::outb(PIT_COMMAND_PORT, PIT_CHANNEL0_RATE_GENERATOR);
    pc::outb(PIT_CHANNEL0_PORT, static_cast<uint8_t>(divisor % 256));
    pc::outb(PIT_CHANNEL0_PORT, static_cast<uint8_t>((divisor / 256) % 256));
}

void sendEndOfInterrupt() {
    pc::outb(PIC_COMMAND_PORT, END_OF_INTERRUPT);
}

// The original's 32-bit registers wrap; so does the tick count.
int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void raisePhaseFlag(int32_t phase) {
    const uint16_t order = syncOrderAsItStands();
    switch (phase) {
        case 0:
            if (order >= VOXEL_START_ORDER) voxelDue = true;
            break;
        case 1:
            if (order >= MIDDLE_START_ORDER) middleDue = true;
            break;
        case 2:
            if (order >= BOTTOM_START_ORDER) bottomDue = true;
            break;
        default:
            scoreDue = true;
            break;
    }
}

}  // namespace

MACHINE_LOCAL constinit int32_t tickCount = 0;
MACHINE_LOCAL constinit int32_t tickIncrement = 0;
MACHINE_LOCAL constinit int64_t tickAccumulator = 0;
MACHINE_LOCAL constinit int32_t timerPeriod = 0;
MACHINE_LOCAL constinit pc::InterruptProc oldTimerVector = nullptr;
MACHINE_LOCAL constinit pc::InterruptProc oldKeyboardVector = nullptr;

MACHINE_LOCAL constinit volatile bool voxelDue = false;
MACHINE_LOCAL constinit volatile bool middleDue = false;
MACHINE_LOCAL constinit volatile bool bottomDue = false;
MACHINE_LOCAL constinit volatile bool scoreDue = false;
MACHINE_LOCAL constinit volatile bool escPressed = false;

void installTimer(pc::InterruptProc handler, uint16_t rate) {
    tickAccumulator = 0;
    tickIncrement = PIT_CLOCK / rate;
    oldTimerVector = pc::dosGetVector(TIMER_VECTOR);
    pc::dosSetVector(TIMER_VECTOR, handler);
    // The vector is set before the PIT is reprogrammed, so the first own tick may still come
    // at the host's rate.
    programTimerDivisor(tickIncrement);
}

void restoreTimer() {
    // Every own tick that still arrives before the vector is given back goes straight on to the
    // host's handler, once. (One store: the handler cannot see half of it.)
    tickIncrement = timerPeriod;
    // Original behaviour: the BIOS rate comes back whatever period the host had passed, so from
    // here the host's handler runs about 18.2 times a second.
    programTimerDivisor(BIOS_DIVISOR);
    pc::dosSetVector(TIMER_VECTOR, oldTimerVector);
}

void timerHandler() {
    tickCount = wrappingAdd(tickCount, 1);
    raisePhaseFlag(tickCount % TICK_PHASES);
    // Exact for every period: from 0 the sum grows by at most 2^31 + 4261 a tick, so it could
    // only leave 64 bits after 2^32 ticks, half a year of one run.
    tickAccumulator += tickIncrement;
    if (tickAccumulator >= timerPeriod) {
        tickAccumulator -= timerPeriod;
        pc::callInterrupt(oldTimerVector);  // the host's handler sends the end-of-interrupt
    } else {
        sendEndOfInterrupt();
    }
}

void installKeyboard(pc::InterruptProc handler) {
    oldKeyboardVector = pc::dosGetVector(KEYBOARD_VECTOR);
    pc::dosSetVector(KEYBOARD_VECTOR, handler);
}

void restoreKeyboard() {
    pc::dosSetVector(KEYBOARD_VECTOR, oldKeyboardVector);
}

void keyboardHandler() {
    // Only Esc's make code counts; the old handler is never called, so no key is typed ahead.
    if (pc::inb(KEYBOARD_DATA_PORT) == ESC_MAKE_CODE) escPressed = true;
    const uint8_t control = pc::inb(KEYBOARD_CONTROL_PORT);
    pc::outb(KEYBOARD_CONTROL_PORT, static_cast<uint8_t>(control | KEYBOARD_ACKNOWLEDGE_BIT));
    pc::outb(KEYBOARD_CONTROL_PORT, control);
    sendEndOfInterrupt();
}

void resetTimerState() {
    tickCount = 0;
    tickIncrement = 0;
    tickAccumulator = 0;
    timerPeriod = 0;
    oldTimerVector = nullptr;
    oldKeyboardVector = nullptr;
    voxelDue = false;
    middleDue = false;
    bottomDue = false;
    scoreDue = false;
    escPressed = false;
}

}  // namespace shell
