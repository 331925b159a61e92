// SPDX-License-Identifier: MIT
// The machine's insides, shared by the device files: one state struct per device, the event
// queue, the port bus and the procedures the devices call on one another. Nothing outside
// src/platform includes this header.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/machine_local.h"

namespace platform {

// ---- event queue (machine.cpp) ----

// Everything that happens "by itself", one pending occurrence per source. Equal times run in
// this order, so a run is the same whatever the host computer.
enum class EventKind : uint8_t { PitZero, KeyboardByte, VerticalRetrace, Count };

struct EventQueue {
    static constexpr uint64_t NONE_DUE = UINT64_MAX;
    std::array<std::optional<uint64_t>, static_cast<size_t>(EventKind::Count)> due{};  // ns
    // The earliest of `due` (NONE_DUE when empty).
    uint64_t earliest = NONE_DUE;
    // The catch-up's shortcut: a catch-up before this time finds nothing to do (virtual clock, no
    // event due, no request latched), so it costs one comparison. It may lie too early, never too
    // late: a new event lowers it, a request latched or unmasked wakes it to 0, and only a full
    // catch-up sets it afresh (pc::catchUp).
    uint64_t quietUntil = 0;

    void schedule(EventKind kind, uint64_t ns) {
        due[static_cast<size_t>(kind)] = ns;
        findEarliest();
        if (ns < quietUntil) quietUntil = ns;
    }
    void wake() { quietUntil = 0; }
    void cancel(EventKind kind) {
        due[static_cast<size_t>(kind)].reset();
        findEarliest();
    }
    std::optional<uint64_t> when(EventKind kind) const { return due[static_cast<size_t>(kind)]; }
    bool anyDue(uint64_t now) const { return earliest <= now; }
    // The earliest event due at or before `now`.
    std::optional<EventKind> nextDue(uint64_t now) const;

  private:
    void findEarliest();
};

// ---- clock (clock.cpp) ----

struct ClockState {
    ClockMode mode = ClockMode::Virtual;
    uint64_t emulatedNs = 0;  // emulated time since power-on (Virtual and Real)
    // Emulated time 0 on the followed clock (RealClockSource, or the steady clock's nanoseconds
    // since its epoch): power-on, moved on by every setClock and resync.
    int64_t anchorNs = 0;
    // Real clock: emulated time at which the clock next looks at the wall clock. Up to then it
    // cannot be more than a slice ahead, so the catch-ups in between read no clock at all.
    uint64_t nextLookNs = 0;
    // Emulated seconds per second of the followed clock, on the real and native clocks (slow
    // motion below 1); the virtual clock has no wall to keep to.
    double rate = 1.0;
};

// ---- VGA (vga.cpp, vga_dac.cpp, vga_scanout.cpp, vga_bios.cpp) ----

constexpr size_t SEQ_REGISTERS = 8;
constexpr size_t CRTC_REGISTERS = 32;
constexpr size_t GC_REGISTERS = 16;
constexpr size_t AC_REGISTERS = 32;

// The display timing and picture geometry that the registers describe.
struct VgaGeometry {
    bool textMode = false;
    uint32_t dotClockHz = 0;    // after the sequencer's divide-by-2
    uint32_t dotsPerChar = 8;   // 8 or 9
    uint32_t dotsPerLine = 0;   // horizontal total in dots
    uint32_t displayDots = 0;   // displayed dots of a line
    uint32_t totalLines = 0;    // vertical total in scan lines
    uint32_t displayLines = 0;  // displayed scan lines
    uint32_t retraceStart = 0;  // first scan line of the vertical retrace
    uint32_t retraceEnd = 0;    // first scan line after it
    uint32_t lineCompare = 0;   // scan line after which the address restarts at 0
    uint32_t dotsPerPixel = 1;
    uint32_t scanLinesPerRow = 1;  // scan lines showing one pixel row
    uint32_t width = 0;            // pixels
    uint32_t height = 0;           // pixels
    uint32_t pitch = 0;            // bytes of the video window between two pixel rows
    uint32_t startOffset = 0;      // byte of the video window shown first
    uint32_t monitorLines = 0;     // lines the monitor spreads over its height
    double refreshHz = 0;
    double pixelAspect = 1.0;
    // True when the timing gives frames with a retrace in them.
    bool hasRetrace() const {
        return dotClockHz != 0 && dotsPerLine != 0 && retraceStart < totalLines;
    }
    uint64_t dotsPerFrame() const { return uint64_t{dotsPerLine} * totalLines; }
};

struct VgaState {
    uint8_t misc = 0;  // miscellaneous output
    uint8_t seqIndex = 0;
    std::array<uint8_t, SEQ_REGISTERS> seq{};
    uint8_t crtcIndex = 0;
    std::array<uint8_t, CRTC_REGISTERS> crtc{};
    uint8_t gcIndex = 0;
    std::array<uint8_t, GC_REGISTERS> gc{};
    uint8_t acIndex = 0;        // with the palette-address-source bit 5
    bool acExpectData = false;  // the attribute controller's index/data flip-flop
    std::array<uint8_t, AC_REGISTERS> ac{};
    uint8_t biosMode = 0x03;  // last mode set through int 10h
    // Frame timing: frame 0 line 0 began at timingEpochNs under the timing below.
    VgaGeometry timing;
    uint64_t timingEpochNs = 0;
    uint64_t nextRetraceFrame = 0;  // frame whose retrace start is scheduled
};

struct DacState {
    std::array<uint8_t, 768> rgb{};  // 6-bit red, green, blue per entry
    uint8_t writeIndex = 0;
    uint8_t readIndex = 0;
    uint8_t component = 0;             // 0 red, 1 green, 2 blue: the next data byte
    std::array<uint8_t, 3> pending{};  // components written so far for writeIndex
    bool readMode = false;             // last index written was the read index
    uint8_t pixelMask = 0xFF;
};

// ---- PIT, PIC, keyboard (pit.cpp, pic.cpp, keyboard.cpp) ----

struct PitState {
    uint8_t mode = 3;         // channel 0 counting mode 0..5
    uint8_t access = 3;       // 1 low byte, 2 high byte, 3 low then high
    bool expectHigh = false;  // low byte written, high byte next
    uint8_t lowByte = 0;
    uint32_t divisor = 65536;             // count as loaded (0 written means 65536)
    std::optional<uint32_t> nextDivisor;  // count written while running: loaded at the next reload
    bool running = false;
    uint64_t loadClock = 0;           // PIT clock at which the current count was loaded
    uint64_t nextZeroClock = 0;       // PIT clock of the next IRQ0
    std::optional<uint16_t> latched;  // counter latch command result
    bool readHigh = false;            // next counter read returns the high byte
};

struct PicState {
    uint8_t irr = 0;             // requests latched, one per line
    uint8_t isr = 0;             // lines in service until their end-of-interrupt
    uint8_t imr = 0;             // masked lines
    bool readIsr = false;        // OCW3: port 20h reads the ISR instead of the IRR
    uint8_t vectorBase = 8;      // ICW2: vector of IRQ0
    uint8_t icwLeft = 0;         // initialisation words still expected at port 21h
    bool icwVectorNext = false;  // the next of them is ICW2
};

struct KeyboardState {
    std::deque<uint8_t> queue;  // bytes not yet sent by the keyboard
    uint8_t latch = 0;          // last byte received, port 60h
    bool byteInFlight = false;  // a queued byte is scheduled for delivery
    bool latchUnread = false;   // received and not yet read or acknowledged
    uint8_t portB = 0;          // PPI port B as last written (port 61h)
};

// ---- CPU side: vectors and the interrupt flag (machine.cpp), DOS (dos.cpp) ----

struct CpuState {
    bool interruptsEnabled = true;  // IF: off while an interrupt procedure runs
    std::array<pc::InterruptProc, 256> vectors{};
    uint64_t timerInterrupts = 0;  // IRQ0 deliveries
    uint32_t biosTicks = 0;        // the BIOS tick count at 0040:006C
};

struct DosState {
    std::string stdoutText;
    int echoError = 0;                    // errno of the first failed copy to the real stream
    uint32_t startHundredths = 0;         // time of day at power-on
    uint64_t heapUsed = 0;                // bytes handed out
    std::optional<uint32_t> heapRefused;  // bytes of the last request that did not fit
    std::vector<std::unique_ptr<uint8_t[]>> heapBlocks;
};

// Thrown by dosExit, caught by Machine::exec.
struct ProgramExit {
    uint8_t code = 0;
};

// ---- port bus (bus.cpp) ----

struct PortHandler {
    uint8_t (*read)(Machine::Impl&, uint16_t port) = nullptr;
    void (*write)(Machine::Impl&, uint16_t port, uint8_t value) = nullptr;
};
constexpr uint16_t ISA_PORT_MASK = 0x3FF;  // ISA cards decode ten address bits

struct Machine::Impl {
    explicit Impl(Machine& owner, const MachineConfig& cfg);

    Machine& machine;
    MachineConfig config;
    ClockState clock;
    EventQueue events;
    std::array<uint8_t, pc::VIDEO_WINDOW_SIZE> video{};
    std::array<PortHandler, ISA_PORT_MASK + 1> ports{};
    VgaState vga;
    DacState dac;
    PitState pit;
    PicState pic;
    KeyboardState keyboard;
    CpuState cpu;
    DosState dos;
    RefreshListener refreshListener;
    uint64_t refreshCount = 0;
};

// The machine whose program is running (machine.cpp keeps it, and with it the record that pc.h's
// inline calls read). Every other pc.h call goes through currentImpl, so it is inline.
extern MACHINE_LOCAL constinit Machine* current;
void makeCurrent(Machine* machine);  // also what pc.h's inline calls read
[[noreturn]] void throwNoMachine();
inline Machine::Impl& currentImpl() {
    if (current == nullptr) throwNoMachine();
    return current->impl();
}

// machine.cpp: the catch-up and the interrupt path.
void fullCatchUp(Machine::Impl& m);        // pc::catchUp when its shortcut does not hold
void runDueEvents(Machine::Impl& m);       // runs every due event (no cost charged)
void deliverInterrupts(Machine::Impl& m);  // hands latched requests to the CPU if IF allows
void runAsInterrupt(Machine::Impl& m, pc::InterruptProc proc);

// clock.cpp. Reading the time, charging a cost and pacing happen at every catch-up, so their
// common cases are inline here.
uint64_t clockWallNs(const Machine::Impl& m);  // since power-on on the host's clock
void clockPaceReal(Machine::Impl& m);
inline uint64_t clockNow(const Machine::Impl& m) {
    if (m.clock.mode == ClockMode::Native) return clockWallNs(m);
    return m.clock.emulatedNs;
}
// The period machine whose costs this machine charges (its config's row of machines.cpp).
inline const MachinePreset& periodMachine(const Machine::Impl& m) {
    return m.config.machine;
}
// Adds a cost (none on the native clock).
inline void clockCharge(Machine::Impl& m, uint64_t ns) {
    if (m.clock.mode != ClockMode::Native) m.clock.emulatedNs += ns;
}
// Real clock: meets the wall clock (once a slice of emulated time).
inline void clockPace(Machine::Impl& m) {
    if (m.clock.mode == ClockMode::Real && m.clock.emulatedNs >= m.clock.nextLookNs) {
        clockPaceReal(m);
    }
}
void clockSetMode(Machine::Impl& m, ClockMode mode);
void clockSetRate(Machine::Impl& m, double rate);
// Nanoseconds of the followed clock that `ns` of emulated time take at the clock's rate.
int64_t clockFollowedNs(const Machine::Impl& m, uint64_t ns);
void clockAnchor(Machine::Impl& m);  // emulated time as it stands is due now

// bus.cpp
void mapPorts(Machine::Impl& m, uint16_t first, uint16_t last, PortHandler handler);
uint8_t busRead(Machine::Impl& m, uint16_t port);  // no catch-up
void busWrite(Machine::Impl& m, uint16_t port, uint8_t value);

// Device set-up at power-on, and the devices' event handlers.
void vgaInit(Machine::Impl& m);
void vgaRetimeIfChanged(Machine::Impl& m);  // after a register write that may change the timing
void vgaOnRetrace(Machine::Impl& m);
VgaGeometry vgaDecode(const VgaState& vga);
void vgaScanOut(const Machine::Impl& m, ScanFrame& out);
const uint8_t* vgaScanOutInPlace(const Machine::Impl& m, ScanFrame& out);
bool vgaMatchesBiosMode(const VgaState& vga, uint8_t mode);
void dacInit(Machine::Impl& m);
void biosInit(Machine::Impl& m);
void biosSetMode(Machine::Impl& m, uint8_t mode);
void pitInit(Machine::Impl& m);
void pitOnZero(Machine::Impl& m);
void picInit(Machine::Impl& m);
void picRaise(Machine::Impl& m, uint8_t line);
std::optional<uint8_t> picNextRequest(const Machine::Impl& m);  // deliverable line, if any
// A request latched on an unmasked line (picNextRequest may still hold it back): the cheap test
// that lets a catch-up with nothing latched skip the priority walk.
inline bool picRequestPending(const PicState& pic) {
    return (pic.irr & static_cast<uint8_t>(~pic.imr)) != 0;
}
void picAcknowledge(Machine::Impl& m, uint8_t line);  // INTA: request to in service
void keyboardInit(Machine::Impl& m);
void keyboardPress(Machine::Impl& m, uint8_t scancode);
void keyboardOnByte(Machine::Impl& m);
void dosInit(Machine::Impl& m);

constexpr uint8_t IRQ_TIMER = 0;
constexpr uint8_t IRQ_KEYBOARD = 1;

}  // namespace platform
