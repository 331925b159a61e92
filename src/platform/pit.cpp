// SPDX-License-Identifier: MIT
// The 8254 programmable interval timer, channel 0 (IRQ0): control word at 43h, count at 40h.
// Zero counts are scheduled in whole PIT clocks from the moment the count was loaded, so the
// rate is exact and never drifts, whatever the catch-up points.
#include "platform/machine_impl.h"

namespace platform {

namespace {

constexpr uint16_t PORT_CHANNEL0 = 0x40;
constexpr uint16_t PORT_CHANNEL2 = 0x42;
constexpr uint16_t PORT_CONTROL = 0x43;
constexpr uint64_t NS_PER_SECOND = 1'000'000'000;
constexpr uint32_t FULL_COUNT = 65536;  // a count of 0

constexpr uint8_t ACCESS_LATCH = 0;
constexpr uint8_t ACCESS_LOW = 1;
constexpr uint8_t ACCESS_HIGH = 2;
constexpr uint8_t ACCESS_LOW_HIGH = 3;

// The first PIT clock at or after `ns`.
uint64_t clockAtOrAfter(uint64_t ns) {
    unsigned __int128 scaled = static_cast<unsigned __int128>(ns) * PIT_INPUT_HZ;
    return static_cast<uint64_t>((scaled + NS_PER_SECOND - 1) / NS_PER_SECOND);
}

// The last PIT clock at or before `ns`.
uint64_t clockAtOrBefore(uint64_t ns) {
    unsigned __int128 scaled = static_cast<unsigned __int128>(ns) * PIT_INPUT_HZ;
    return static_cast<uint64_t>(scaled / NS_PER_SECOND);
}

// The emulated time of PIT clock `clock`, rounded up to the nanosecond.
uint64_t nsOfClock(uint64_t clock) {
    unsigned __int128 scaled = static_cast<unsigned __int128>(clock) * NS_PER_SECOND;
    return static_cast<uint64_t>((scaled + PIT_INPUT_HZ - 1) / PIT_INPUT_HZ);
}

bool periodic(uint8_t mode) {
    return mode == 2 || mode == 3;
}

// Modes 1 and 5 wait for a rising gate, and channel 0's gate is tied high.
bool softwareTriggered(uint8_t mode) {
    return mode != 1 && mode != 5;
}

void scheduleZero(Machine::Impl& m) {
    m.events.schedule(EventKind::PitZero, nsOfClock(m.pit.nextZeroClock));
}

void loadCount(Machine::Impl& m, uint32_t count) {
    PitState& pit = m.pit;
    runDueEvents(m);  // the old schedule holds up to this moment
    pit.divisor = count == 0 ? FULL_COUNT : count;
    if (pit.running && periodic(pit.mode)) return;  // the new count loads at the next reload
    if (!softwareTriggered(pit.mode)) return;
    pit.loadClock = clockAtOrAfter(clockNow(m));
    pit.nextZeroClock = pit.loadClock + pit.divisor;
    pit.running = true;
    scheduleZero(m);
}

uint16_t currentCount(const Machine::Impl& m) {
    const PitState& pit = m.pit;
    if (!pit.running) return static_cast<uint16_t>(pit.divisor);
    uint64_t clock = clockAtOrBefore(clockNow(m));
    uint64_t left = pit.nextZeroClock > clock ? pit.nextZeroClock - clock : 0;
    return static_cast<uint16_t>(left);
}

void writeControl(Machine::Impl& m, uint16_t, uint8_t value) {
    PitState& pit = m.pit;
    uint8_t channel = value >> 6;
    if (channel != 0) return;  // channels 1 and 2 drive nothing here
    uint8_t access = (value >> 4) & 3;
    if (access == ACCESS_LATCH) {
        if (!pit.latched) pit.latched = currentCount(m);
        return;
    }
    runDueEvents(m);
    uint8_t mode = (value >> 1) & 7;
    pit.mode = mode > 5 ? mode - 4 : mode;  // modes 6 and 7 are 2 and 3
    pit.access = access;
    pit.expectHigh = false;
    pit.readHigh = false;
    pit.latched.reset();
    // A new control word stops the count until a new one is written.
    pit.running = false;
    m.events.cancel(EventKind::PitZero);
}

void writeChannel0(Machine::Impl& m, uint16_t, uint8_t value) {
    PitState& pit = m.pit;
    switch (pit.access) {
        case ACCESS_LOW:
            loadCount(m, value);
            break;
        case ACCESS_HIGH:
            loadCount(m, uint32_t{value} << 8);
            break;
        default:
            if (!pit.expectHigh) {
                pit.lowByte = value;
                pit.expectHigh = true;
                if (pit.mode == 0) {
                    // Mode 0 stops counting at the first byte of a new count.
                    runDueEvents(m);
                    pit.running = false;
                    m.events.cancel(EventKind::PitZero);
                }
            } else {
                pit.expectHigh = false;
                loadCount(m, pit.lowByte | (uint32_t{value} << 8));
            }
            break;
    }
}

uint8_t readChannel0(Machine::Impl& m, uint16_t) {
    PitState& pit = m.pit;
    uint16_t count = pit.latched ? *pit.latched : currentCount(m);
    uint8_t byte = 0;
    bool done = true;
    switch (pit.access) {
        case ACCESS_LOW:
            byte = count & 0xFF;
            break;
        case ACCESS_HIGH:
            byte = count >> 8;
            break;
        default:
            byte = pit.readHigh ? count >> 8 : count & 0xFF;
            done = pit.readHigh;
            pit.readHigh = !pit.readHigh;
            break;
    }
    if (done) pit.latched.reset();
    return byte;
}

uint8_t readOtherChannel(Machine::Impl&, uint16_t) {
    return 0;
}
void writeOtherChannel(Machine::Impl&, uint16_t, uint8_t) {}

}  // namespace

void pitInit(Machine::Impl& m) {
    mapPorts(m, PORT_CHANNEL0, PORT_CHANNEL0, {readChannel0, writeChannel0});
    mapPorts(m, PORT_CHANNEL0 + 1, PORT_CHANNEL2, {readOtherChannel, writeOtherChannel});
    mapPorts(m, PORT_CONTROL, PORT_CONTROL, {nullptr, writeControl});
    // The BIOS leaves channel 0 in mode 3 with the full count: about 18.2 Hz.
    m.pit = PitState{};
    m.pit.mode = 3;
    m.pit.access = ACCESS_LOW_HIGH;
    m.pit.divisor = FULL_COUNT;
    m.pit.running = true;
    m.pit.loadClock = 0;
    m.pit.nextZeroClock = FULL_COUNT;
    scheduleZero(m);
}

void pitOnZero(Machine::Impl& m) {
    PitState& pit = m.pit;
    picRaise(m, IRQ_TIMER);
    if (periodic(pit.mode)) {
        pit.loadClock = pit.nextZeroClock;
        pit.nextZeroClock += pit.divisor;
        scheduleZero(m);
    } else {
        pit.running = false;
    }
}

}  // namespace platform
