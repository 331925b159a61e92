// SPDX-License-Identifier: MIT
// The emulated PC as seen from outside: the app builds one, a frontend watches its refreshes and
// feeds it keys, the host runs programs on it, tests poke at it. Programs themselves only see pc.h.
//
// One thread, one clock in nanoseconds of emulated time, one queue of events (PIT channel 0
// reaching zero, a keyboard byte arriving, the start of a vertical retrace). The queue runs at
// catch-up points only (pc::catchUp, every port read), so a run on the virtual clock is the same
// bit for bit on any computer. A machine lives and runs on the thread that made it; machines on
// other threads are independent of it (pc.h).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machines.h"
#include "platform/pc.h"

namespace platform {

enum class ClockMode {
    Virtual,  // time moves only by the cost of the program's work: reproducible
    Real,     // the same costs, paced against the wall clock like a period machine
    Native,   // no costs: the wall clock alone moves time
};

using WallClock = std::chrono::steady_clock;

// What the real clock keeps pace with. Unset, the host computer's steady clock, and the machine
// sleeps until each deadline. A frontend may give a clock of its own to follow (the sound as it is
// heard) and a wait that keeps its thread answering (a browser's worker can only wait by going
// back to its event loop). Readings are nanoseconds from any fixed origin; a wait may return early,
// and the machine then waits again a little later.
struct RealClockSource {
    std::function<uint64_t()> nowNs;
    std::function<void(uint64_t deadlineNs)> waitUntil;
    // A lag of more than a quarter of a second is no hiccup. By default the run then goes on from
    // where it was (the process was stopped, say); a clock that runs on regardless, such as a sound
    // that keeps playing, instead pulls emulated time up to itself.
    bool pullUpAfterLongLag = false;
};

struct MachineConfig {
    ClockMode clock = ClockMode::Virtual;
    // The period machine whose costs the virtual and real clocks charge (machines.h); its
    // displayName is what a frontend shows of it.
    MachinePreset machine = defaultMachinePreset();
    // Emulated time of day at power-on in hundredths of a second since midnight (0..8,639,999).
    // Unset means the host computer's local time at power-on.
    std::optional<uint32_t> timeOfDay;
    bool coprocessor = true;
    uint32_t conventionalMemoryKB = 640;  // heap limit for heapAllocate
    bool echoStdout = true;               // copy DOS standard output to the real stdout
    bool echoToStderr = false;            // ... to the real stderr instead (stdout carries data)
    std::optional<RealClockSource> realClock;  // unset: the steady clock, sleeping
};

// The run time's heap as the programs used it.
struct HeapUse {
    uint64_t size = 0;                // bytes: conventional memory less what stays resident
    uint64_t used = 0;                // bytes handed out
    size_t blocks = 0;                // blocks handed out
    std::optional<uint32_t> refused;  // bytes of the last request that did not fit
};

// One picture as the monitor shows it at a refresh: indices and the 6-bit DAC, untouched.
struct ScanFrame {
    uint16_t width = 0;              // pixels
    uint16_t height = 0;             // pixels
    std::vector<uint8_t> pixels;     // width * height palette indices, row after row
    std::array<uint8_t, 768> dac{};  // red, green, blue per entry, 0..63
    double refreshHz = 0;            // refresh rate of the current mode
    double pixelAspect = 1.0;        // displayed height of a pixel over its width (1.2 in mode 13h)
    bool textMode = false;           // true in mode 03h (pixels are then a plain rendering)
};

// Thrown out of Machine::exec by a refresh listener that stops the run at once: nothing on the
// emulated side is restored.
struct MachineAbort {};

class Machine {
  public:
    explicit Machine(const MachineConfig& config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Runs a DOS program to its end and returns its exit code (dosExit from anywhere unwinds
    // here; returning from main is exit code `main`'s result). Makes this machine current.
    using ProgramMain = int (*)(const std::vector<std::string>& args);
    int exec(ProgramMain main, const std::vector<std::string>& args);

    // Emulated time since power-on, nanoseconds.
    uint64_t now() const;

    // Switches the clock (a pause or a seek runs on the virtual clock, play on the real one).
    // Emulated time goes on from now() as it stands: on the real and native clocks the wall clock
    // is anchored afresh at this moment, so the time spent before is neither caught up nor skipped.
    void setClock(ClockMode mode);
    ClockMode clock() const;
    // The real and native clocks' pace: emulated seconds per wall second, MIN_RATE..MAX_RATE
    // (std::invalid_argument otherwise), anchored afresh like setClock. Virtual runs ignore it.
    void setRate(double rate);
    double rate() const;
    // Real clock: the wall-clock moment at which emulated time `ns` is due.
    WallClock::time_point wallTimeOf(uint64_t ns) const;  // on the steady clock (no realClock)

    // The 64 KiB video window and the sync words a host keeps there.
    uint8_t* videoWindow();
    uint16_t readWord(uint16_t offset) const;  // little-endian word of the video window

    // Called at the start of every vertical retrace (during a catch-up), with the refresh count.
    // A listener may scan out, press keys, or throw MachineAbort.
    using RefreshListener = std::function<void(Machine&, uint64_t refresh)>;
    void setRefreshListener(RefreshListener listener);

    // The picture as displayed now (current mode, geometry and DAC).
    void scanOut(ScanFrame& out) const;
    // The same without copying the pixels where they lie in one piece of the video window, row
    // after row (the linear modes): `out` gets everything but its pixels, and the result points
    // at them (valid until the machine runs on). nullptr, and `out` untouched, for any other
    // picture (text, a split screen, rows apart, a wrap round the window): scanOut() then.
    const uint8_t* scanOutInPlace(ScanFrame& out) const;
    uint8_t videoMode()
        const;  // last BIOS mode set (03h at power-on), 0xFF for a register-made mode

    // A set-1 scan code arriving from the keyboard now: latched for port 60h, IRQ1 raised.
    void pressKey(uint8_t scancode);

    // DAC entry as it stands (6-bit components).
    std::array<uint8_t, 3> dacEntry(uint8_t index) const;

    // PIT channel 0 divisor as last programmed (65536 for 0) and the IRQ0 count so far.
    uint32_t pitDivisor() const;
    uint64_t timerInterrupts() const;

    pc::InterruptProc vector(uint8_t n) const;

    // Everything the programs wrote to DOS standard output.
    const std::string& stdoutText() const;
    // errno of the first failed copy of it to the real stream (MachineConfig::echoStdout), or 0.
    int stdoutEchoError() const;

    HeapUse heapUse() const;

    const MachineConfig& config() const;
    // The emulated time of day at power-on, hundredths since midnight (MachineConfig::timeOfDay,
    // or the local time it was read from).
    uint32_t powerOnTimeOfDay() const;

    // The devices' state, for the platform's own files.
    struct Impl;
    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// This thread's machine whose program is running (or the last one it constructed).
Machine& currentMachine();

constexpr uint32_t PIT_INPUT_HZ = 1193182;  // the PIT's input clock
constexpr double MIN_RATE = 0.125;          // Machine::setRate: an eighth of real time
constexpr double MAX_RATE = 8.0;            // to eight times

}  // namespace platform
