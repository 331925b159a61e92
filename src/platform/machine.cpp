// SPDX-License-Identifier: MIT
// The core: the machine's life, the current machine, exec and exit, the event queue and the
// catch-up that runs it, and the path of an interrupt from the PIC to its procedure.
#include <algorithm>
#include <stdexcept>

#include "platform/machine_impl.h"
#include "platform/machine_local.h"

namespace platform {

namespace {

// Machines alive, in construction order; the current one is where pc.h calls go.
MACHINE_LOCAL std::vector<Machine*> liveMachines;

// Restores IF when an interrupt procedure ends, also when it unwinds.
struct InterruptFrame {
    Machine::Impl& m;
    // The flag's value on entry, not simply true: callInterrupt can start a procedure while IF is
    // already off, and the end of that inner procedure must not turn it on for the outer one.
    bool savedFlag;
    explicit InterruptFrame(Machine::Impl& machine)
        : m(machine), savedFlag(machine.cpu.interruptsEnabled) {
        m.cpu.interruptsEnabled = false;
    }
    ~InterruptFrame() { m.cpu.interruptsEnabled = savedFlag; }
    InterruptFrame(const InterruptFrame&) = delete;
    InterruptFrame& operator=(const InterruptFrame&) = delete;
};

// The cost of one catch-up point on this machine: its period machine's.
uint64_t catchUpCostNs(const Machine::Impl& m) {
    return periodMachine(m).catchUpCostNs;
}

void runEvent(Machine::Impl& m, EventKind kind) {
    switch (kind) {
        case EventKind::PitZero:
            pitOnZero(m);
            break;
        case EventKind::KeyboardByte:
            keyboardOnByte(m);
            break;
        case EventKind::VerticalRetrace:
            vgaOnRetrace(m);
            break;
        case EventKind::Count:
            break;
    }
}

}  // namespace

// Run after each change to `due`, so anyDue needs only one comparison. An empty queue leaves
// NONE_DUE, the largest uint64_t, which no ordinary time reaches.
void EventQueue::findEarliest() {
    earliest = NONE_DUE;
    for (const std::optional<uint64_t>& time : due) {
        if (time && *time < earliest) earliest = *time;
    }
}

// The strict comparison lets the lower EventKind win a tie: with PitZero and KeyboardByte both due
// at 5000 and now at 6000, PitZero is returned first, and KeyboardByte on the next call once
// PitZero is cancelled.
std::optional<EventKind> EventQueue::nextDue(uint64_t now) const {
    if (!anyDue(now)) return std::nullopt;
    std::optional<EventKind> best;
    uint64_t bestTime = 0;
    for (size_t i = 0; i < due.size(); ++i) {
        if (!due[i] || *due[i] > now) continue;
        if (!best || *due[i] < bestTime) {
            best = static_cast<EventKind>(i);
            bestTime = *due[i];
        }
    }
    return best;
}

Machine::Impl::Impl(Machine& owner, const MachineConfig& cfg) : machine(owner), config(cfg) {
    clock.mode = cfg.clock;
    clockAnchor(*this);
}

MACHINE_LOCAL constinit Machine* current = nullptr;

namespace {

// Where pc.h's inline calls look while there is no machine: a shortcut that never holds.
uint64_t noClockNs = 0;
const uint64_t NO_QUIET_TIME = 0;

}  // namespace

// The record handed to pc.h points into the machine's Impl, so it follows the clock and quietUntil
// without being refreshed, but it must be replaced before that Impl goes away. ~Machine does so
// while impl_ still exists.
void makeCurrent(Machine* machine) {
    current = machine;
    if (machine == nullptr) {
        pc::detail::currentMachine = {nullptr, &noClockNs, &NO_QUIET_TIME, 0};
        return;
    }
    Machine::Impl& m = machine->impl();
    pc::detail::currentMachine = {m.video.data(), &m.clock.emulatedNs, &m.events.quietUntil,
                                  catchUpCostNs(m)};
}

void throwNoMachine() {
    throw std::logic_error("no emulated machine exists");
}

// The cost is charged before looking for events, so an event that falls within it runs now: at
// 1000 ns with a cost of 500, one due at 1400 is run. The pending test also covers a request
// latched earlier, while IF was off, with no event due.
void fullCatchUp(Machine::Impl& m) {
    clockCharge(m, catchUpCostNs(m));
    clockPace(m);
    if (m.events.anyDue(clockNow(m)) || picRequestPending(m.pic)) runDueEvents(m);
    // Until the next event nothing needs a catch-up, unless a request waits or the clock is paced
    // or read from the wall.
    const bool quiet = m.clock.mode == ClockMode::Virtual && !picRequestPending(m.pic);
    // Set last, because the events just run may have scheduled others. A request still held back
    // keeps this at 0, so the next catch-up tries again; with an empty queue it becomes NONE_DUE.
    m.events.quietUntil = quiet ? m.events.earliest : 0;
}

void runDueEvents(Machine::Impl& m) {
    while (auto kind = m.events.nextDue(clockNow(m))) {
        // Cancelled before it runs, since the handler may schedule the same kind again, as
        // keyboardOnByte's queue does once a byte is taken. Cancelling afterwards would wipe out
        // that new occurrence.
        m.events.cancel(*kind);
        runEvent(m, *kind);
        deliverInterrupts(m);
    }
    // Needed when no event was due and the loop never ran, but a latched request is waiting.
    deliverInterrupts(m);
}

void runAsInterrupt(Machine::Impl& m, pc::InterruptProc proc) {
    InterruptFrame frame(m);
    // An empty vector behaves as a bare IRET.
    if (proc != nullptr) proc();
}

// IF is off while a procedure runs, so a catch-up inside it may run events but returns from here
// at once; their requests stay latched and this loop picks them up after the procedure ends.
void deliverInterrupts(Machine::Impl& m) {
    while (m.cpu.interruptsEnabled && picRequestPending(m.pic)) {
        auto line = picNextRequest(m);
        // A pending request may still be held back by the PIC. Without this return the loop would
        // spin, as nothing here would change its condition.
        if (!line) return;
        picAcknowledge(m, *line);
        if (*line == IRQ_TIMER) ++m.cpu.timerInterrupts;
        runAsInterrupt(m, m.cpu.vectors[static_cast<uint8_t>(m.pic.vectorBase + *line)]);
    }
}

Machine::Machine(const MachineConfig& config) : impl_(std::make_unique<Impl>(*this, config)) {
    liveMachines.push_back(this);
    makeCurrent(this);
    Impl& m = *impl_;
    // keyboardInit and dosInit place their handlers relative to pic.vectorBase, so picInit has to
    // come before both.
    pitInit(m);
    picInit(m);
    keyboardInit(m);
    dacInit(m);
    vgaInit(m);
    dosInit(m);
    biosInit(m);
}

Machine::~Machine() {
    // Removed first, so that back() below cannot be this machine. With A, B and C alive and C
    // current, destroying C makes B current, while destroying A leaves C current.
    liveMachines.erase(std::remove(liveMachines.begin(), liveMachines.end(), this),
                       liveMachines.end());
    if (current == this) makeCurrent(liveMachines.empty() ? nullptr : liveMachines.back());
}

int Machine::exec(ProgramMain main, const std::vector<std::string>& args) {
    Machine* previous = current;
    makeCurrent(this);
    struct Restore {
        Machine* previous;
        Machine* self;
        ~Restore() {
            // Back to the caller's machine if it still exists (a program run from a program).
            if (std::find(liveMachines.begin(), liveMachines.end(), previous) != liveMachines.end())
                makeCurrent(previous);
            else
                makeCurrent(self);
        }
    } restore{previous, this};
    bool savedFlag = impl_->cpu.interruptsEnabled;
    // A program starts with interrupts on even if exec is called from an interrupt procedure. The
    // caller's flag returns on a normal end or ProgramExit; another exception, such as
    // MachineAbort, leaves the flag as it stands, though Restore still runs.
    impl_->cpu.interruptsEnabled = true;
    try {
        int result = main(args);
        impl_->cpu.interruptsEnabled = savedFlag;
        return result;
    } catch (const ProgramExit& exit) {
        impl_->cpu.interruptsEnabled = savedFlag;
        return exit.code;
    }
}

uint64_t Machine::now() const {
    return clockNow(*impl_);
}

void Machine::setClock(ClockMode mode) {
    clockSetMode(*impl_, mode);
    impl_->events.wake();  // the catch-up shortcut holds on the virtual clock only
}

ClockMode Machine::clock() const {
    return impl_->clock.mode;
}

void Machine::setRate(double rate) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(rate >= MIN_RATE && rate <= MAX_RATE)) throw std::invalid_argument("no such clock rate");
    clockSetRate(*impl_, rate);
    impl_->events.wake();
}

double Machine::rate() const {
    return impl_->clock.rate;
}

// The anchor is where emulated time 0 lies on the followed clock. At rate 0.5, emulated 1,000,000
// ns is due 2,000,000 ns after it.
WallClock::time_point Machine::wallTimeOf(uint64_t ns) const {
    return WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(
        std::chrono::nanoseconds(impl_->clock.anchorNs + clockFollowedNs(*impl_, ns))));
}

uint32_t Machine::powerOnTimeOfDay() const {
    return impl_->dos.startHundredths;
}

uint8_t* Machine::videoWindow() {
    return impl_->video.data();
}

// The high byte's offset wraps at 64 KiB: a word at 0xFFFF takes its high byte from offset 0.
uint16_t Machine::readWord(uint16_t offset) const {
    const auto& video = impl_->video;
    return static_cast<uint16_t>(video[offset] | (video[static_cast<uint16_t>(offset + 1)] << 8));
}

void Machine::setRefreshListener(RefreshListener listener) {
    impl_->refreshListener = std::move(listener);
}

void Machine::scanOut(ScanFrame& out) const {
    vgaScanOut(*impl_, out);
}

const uint8_t* Machine::scanOutInPlace(ScanFrame& out) const {
    return vgaScanOutInPlace(*impl_, out);
}

// biosMode keeps its value when a program reprograms the registers directly, so they are compared
// with that mode before it is reported.
uint8_t Machine::videoMode() const {
    const VgaState& vga = impl_->vga;
    return vgaMatchesBiosMode(vga, vga.biosMode) ? vga.biosMode : 0xFF;
}

void Machine::pressKey(uint8_t scancode) {
    keyboardPress(*impl_, scancode);
}

std::array<uint8_t, 3> Machine::dacEntry(uint8_t index) const {
    const auto& rgb = impl_->dac.rgb;
    return {rgb[index * 3], rgb[index * 3 + 1], rgb[index * 3 + 2]};
}

uint32_t Machine::pitDivisor() const {
    return impl_->pit.divisor;
}

uint64_t Machine::timerInterrupts() const {
    return impl_->cpu.timerInterrupts;
}

pc::InterruptProc Machine::vector(uint8_t n) const {
    return impl_->cpu.vectors[n];
}

const std::string& Machine::stdoutText() const {
    return impl_->dos.stdoutText;
}

const MachineConfig& Machine::config() const {
    return impl_->config;
}

Machine& currentMachine() {
    return currentImpl().machine;
}

}  // namespace platform

namespace pc {

namespace detail {

// The same state that makeCurrent(nullptr) sets again when the last machine is gone.
MACHINE_LOCAL constinit CurrentMachine currentMachine{nullptr, &platform::noClockNs,
                                                      &platform::NO_QUIET_TIME, 0};

void noMachine() {
    platform::throwNoMachine();
}

void fullCatchUp() {
    platform::fullCatchUp(platform::currentImpl());
}

}  // namespace detail

// Goes past the PIC: IF is not consulted, no request is acknowledged and timerInterrupts does not
// count the call.
void callInterrupt(InterruptProc proc) {
    platform::runAsInterrupt(platform::currentImpl(), proc);
}

}  // namespace pc
