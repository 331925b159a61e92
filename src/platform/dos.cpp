// SPDX-License-Identifier: MIT
// DOS and the run time as the programs see them: interrupt vectors, the BIOS timer handler,
// the time of day, standard output, program exit, the heap and the coprocessor test.
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/machine_impl.h"

namespace platform {

namespace {

constexpr uint16_t PORT_PIC_COMMAND = 0x20;
constexpr uint8_t EOI = 0x20;
constexpr uint64_t NS_PER_HUNDREDTH = 10'000'000;
constexpr uint32_t HUNDREDTHS_PER_DAY = 24 * 60 * 60 * 100;

// Conventional memory that is not the heap: DOS itself, the resident host with its music, and
// the part's code, data and stack. What is left of conventionalMemoryKB is the heap.
constexpr uint64_t RESIDENT_BYTES = 200 * 1024;
constexpr uint64_t HEAP_GRANULE = 8;  // the run time hands out whole 8-byte units

// The BIOS's int 8: counts the tick and sends the end-of-interrupt.
void biosTimerHandler() {
    ++currentImpl().cpu.biosTicks;
    pc::outb(PORT_PIC_COMMAND, EOI);
}

uint32_t hostTimeOfDay() {
    std::timespec now{};
    std::timespec_get(&now, TIME_UTC);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return static_cast<uint32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100 +
                                 now.tv_nsec / static_cast<long>(NS_PER_HUNDREDTH));
}

uint64_t heapLimit(const MachineConfig& config) {
    uint64_t memory = uint64_t{config.conventionalMemoryKB} * 1024;
    return memory > RESIDENT_BYTES ? memory - RESIDENT_BYTES : 0;
}

}  // namespace

void dosInit(Machine::Impl& m) {
    m.dos = DosState{};
    m.dos.startHundredths =
        m.config.timeOfDay ? *m.config.timeOfDay % HUNDREDTHS_PER_DAY : hostTimeOfDay();
    m.cpu.vectors[m.pic.vectorBase + IRQ_TIMER] = biosTimerHandler;
}

int Machine::stdoutEchoError() const {
    return impl().dos.echoError;
}

HeapUse Machine::heapUse() const {
    const Impl& m = impl();
    return {heapLimit(m.config), m.dos.heapUsed, m.dos.heapBlocks.size(), m.dos.heapRefused};
}

}  // namespace platform

namespace pc {

InterruptProc dosGetVector(uint8_t vector) {
    return platform::currentImpl().cpu.vectors[vector];
}

void dosSetVector(uint8_t vector, InterruptProc proc) {
    platform::currentImpl().cpu.vectors[vector] = proc;
}

DosTime dosGetTime() {
    const platform::Machine::Impl& m = platform::currentImpl();
    uint64_t elapsed = platform::clockNow(m) / platform::NS_PER_HUNDREDTH;
    auto t =
        static_cast<uint32_t>((m.dos.startHundredths + elapsed) % platform::HUNDREDTHS_PER_DAY);
    DosTime time;
    time.hundredths = static_cast<uint8_t>(t % 100);
    time.second = static_cast<uint8_t>(t / 100 % 60);
    time.minute = static_cast<uint8_t>(t / 6000 % 60);
    time.hour = static_cast<uint8_t>(t / 360000);
    return time;
}

void dosWriteStdout(std::string_view text) {
    platform::Machine::Impl& m = platform::currentImpl();
    m.dos.stdoutText.append(text);
    if (m.config.echoStdout) {
        std::FILE* echo = m.config.echoToStderr ? stderr : stdout;
        const bool copied =
            std::fwrite(text.data(), 1, text.size(), echo) == text.size() && std::fflush(echo) == 0;
        if (!copied && m.dos.echoError == 0) m.dos.echoError = errno != 0 ? errno : EIO;
    }
}

void dosExit(uint8_t code) {
    throw platform::ProgramExit{code};
}

void* heapAllocate(uint32_t bytes) {
    platform::Machine::Impl& m = platform::currentImpl();
    uint64_t units = (uint64_t{bytes} + platform::HEAP_GRANULE - 1) / platform::HEAP_GRANULE;
    uint64_t size = units * platform::HEAP_GRANULE;
    if (m.dos.heapUsed + size > platform::heapLimit(m.config)) {
        m.dos.heapRefused = bytes;
        return nullptr;
    }
    m.dos.heapUsed += size;
    // Zeroed, and at least one byte so that every block has its own address.
    m.dos.heapBlocks.push_back(std::make_unique<uint8_t[]>(size == 0 ? 1 : size));
    return m.dos.heapBlocks.back().get();
}

bool coprocessorPresent() {
    return platform::currentImpl().config.coprocessor;
}

}  // namespace pc
