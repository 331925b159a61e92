#include "host/host.h"

#include <algorithm>
#include <cmath>

#include "platform/machine_local.h"
#include "platform/pc.h"
#include "shell/main.h"
#include "shell/sync.h"

namespace host {

namespace {

constexpr uint16_t PIT_COMMAND_PORT = 0x43;
constexpr uint16_t PIT_CHANNEL0_PORT = 0x40;
constexpr uint8_t PIT_CHANNEL0_RATE_GENERATOR = 0x34;  // channel 0, low then high byte, mode 2
constexpr uint16_t PIC_COMMAND_PORT = 0x20;
constexpr uint8_t PIC_END_OF_INTERRUPT = 0x20;
constexpr uint32_t MAX_PIT_DIVISOR = 65536;  // written as 0

struct HostState {
    Music* music = nullptr;                           // whose position the handler publishes
    uint64_t startNs = 0;                             // emulated time at which the music started
    MusicPosition position{};                         // last published position
    uint32_t timerPeriod = MAX_PIT_DIVISOR;           // PIT clocks between two handler runs
    pc::InterruptProc previousTimerVector = nullptr;  // vector 8 before the host took it
    uint64_t handlerCalls = 0;                        // handler runs since installation
};

// One host per machine, and one machine per thread.
MACHINE_LOCAL constinit HostState state;

void writeWord(uint16_t offset, uint16_t value) {
    uint8_t* window = pc::videoWindow();
    window[offset] = static_cast<uint8_t>(value & 0xFF);
    window[static_cast<uint16_t>(offset + 1)] = static_cast<uint8_t>(value >> 8);
}

// Both words on every call: a BIOS mode set clears the video window behind the screen too.
void publishPosition() {
    state.position = state.music->positionAt(platform::currentMachine().now() - state.startNs);
    writeWord(shell::SYNC_ORDER_OFFSET, state.position.order);
    writeWord(shell::SYNC_ROW_OFFSET, state.position.row);
}

void programTimer(uint32_t divisor) {
    pc::outb(PIT_COMMAND_PORT, PIT_CHANNEL0_RATE_GENERATOR);
    pc::outb(PIT_CHANNEL0_PORT, static_cast<uint8_t>(divisor & 0xFF));
    pc::outb(PIT_CHANNEL0_PORT, static_cast<uint8_t>((divisor >> 8) & 0xFF));
}

void hostTimerHandler() {
    ++state.handlerCalls;
    publishPosition();
    pc::outb(PIC_COMMAND_PORT, PIC_END_OF_INTERRUPT);
}

}  // namespace

uint32_t timerPeriodFor(double tickHz) {
    const double period = std::round(platform::PIT_INPUT_HZ / tickHz);
    return static_cast<uint32_t>(std::clamp(period, 1.0, double{MAX_PIT_DIVISOR}));
}

void installHost(Music& music) {
    state.music = &music;
    state.timerPeriod = timerPeriodFor(music.tickHz());
    state.handlerCalls = 0;
    state.startNs = platform::currentMachine().now();
    publishPosition();
    state.previousTimerVector = pc::dosGetVector(TIMER_VECTOR);
    pc::dosSetVector(TIMER_VECTOR, hostTimerHandler);
    programTimer(state.timerPeriod);
}

void removeHost() {
    programTimer(MAX_PIT_DIVISOR);
    pc::dosSetVector(TIMER_VECTOR, state.previousTimerVector);
}

int runProgram(platform::Machine& machine, Music& music, platform::Machine::ProgramMain main,
               const std::vector<std::string>& programArgs) {
    installHost(music);
    const std::vector<std::string> args =
        programArgs.empty() ? std::vector<std::string>{std::to_string(state.timerPeriod)}
                            : programArgs;
    const int exitCode = machine.exec(main, args);
    removeHost();
    return exitCode;
}

int runPart(platform::Machine& machine, Music& music, const std::vector<std::string>& partArgs) {
    return runProgram(machine, music, shell::programMain, partArgs);
}

MusicPosition hostPosition() {
    return state.position;
}
uint32_t hostTimerPeriod() {
    return state.timerPeriod;
}
uint64_t hostHandlerCalls() {
    return state.handlerCalls;
}
uint64_t hostStartNs() {
    return state.startNs;
}

void hostResetState() {
    state = HostState{};
}

}  // namespace host
