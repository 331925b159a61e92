// SPDX-License-Identifier: MIT
// What a real-mode DOS program on this machine can reach: the video window, the I/O ports, the
// BIOS video service, the DOS services it uses and the run time's heap. The part and the host are
// written against this header only; nothing here tells them that the PC is emulated (pc::detail
// is the platform's own, for the calls made inline).
//
// Every call acts on the current machine (platform::Machine makes itself current while it runs a
// program). Each thread has a current machine of its own, and so does the program's state: the
// part's and the host's module-global variables are MACHINE_LOCAL (platform/machine_local.h), so
// that two machines run side by side on two threads (a player and the frame cache it builds)
// without sharing a byte.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/machine_local.h"

namespace pc {

// A far pointer to an interrupt procedure. It is entered with interrupts disabled and must send
// its own end-of-interrupt to port 20h (or chain to a procedure that does).
using InterruptProc = void (*)();

constexpr uint32_t VIDEO_WINDOW_SIZE = 65536;  // bytes at A000:0000

namespace detail {

// What the inline calls below need of the current machine, kept up to date by the platform
// whenever the current machine changes; nothing else reads it. With no machine the window is
// null and the shortcut never holds, so the calls end in the platform's own error.
struct CurrentMachine {
    uint8_t* videoWindow;
    uint64_t* clockNs;           // its emulated time
    const uint64_t* quietUntil;  // its catch-up shortcut: nothing due before this time
    uint64_t catchUpCostNs;      // what one catch-up point costs on it
};
extern MACHINE_LOCAL constinit CurrentMachine currentMachine;

[[noreturn]] void noMachine();
void fullCatchUp();  // a catch-up that the shortcut does not cover

}  // namespace detail

// A000:0000, the 64 KiB graphics window. Offsets wrap modulo 65,536 in the callers. Inline, like
// catchUp: the part asks for it on every walker move and sync word read.
inline uint8_t* videoWindow() {
    uint8_t* window = detail::currentMachine.videoWindow;
    if (window == nullptr) detail::noMachine();
    return window;
}

// I/O ports. A read first lets the machine catch up with its clock (see catchUp).
void outb(uint16_t port, uint8_t value);
uint8_t inb(uint16_t port);

// Lets the machine catch up with its clock: due interrupts run, due refreshes are scanned out.
// Called before every read of state that an interrupt handler may have changed. By far the most
// catch-ups find nothing to do: they cost the machine's time for a catch-up point and end at
// one comparison, here.
inline void catchUp() {
    const detail::CurrentMachine& machine = detail::currentMachine;
    const uint64_t charged = *machine.clockNs + machine.catchUpCostNs;
    if (charged < *machine.quietUntil) {
        *machine.clockNs = charged;
        return;
    }
    detail::fullCatchUp();
}

// The bus cost of a block store or move of `bytes` bytes into video memory. The block fills and
// copies call it when their destination lies in the video window.
void chargeVideoWrite(uint32_t bytes);

// True when [p, p + bytes) overlaps the video window. Inline: every block fill and copy asks.
inline bool inVideoWindow(const void* p, uint32_t bytes) {
    if (bytes == 0) return false;
    const auto begin = reinterpret_cast<uintptr_t>(videoWindow());
    const auto first = reinterpret_cast<uintptr_t>(p);
    return first < begin + VIDEO_WINDOW_SIZE && first + bytes > begin;
}

// PUSHF; CALL FAR proc: runs proc as if an interrupt had entered it.
void callInterrupt(InterruptProc proc);

// BIOS video service, int 10h function 00h: set video mode (03h text, 13h 320x200x256).
void biosSetVideoMode(uint8_t mode);

// DOS, int 21h.
InterruptProc dosGetVector(uint8_t vector);             // function 35h
void dosSetVector(uint8_t vector, InterruptProc proc);  // function 25h
struct DosTime {
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t hundredths = 0;
};
DosTime dosGetTime();                        // function 2Ch
void dosWriteStdout(std::string_view text);  // function 40h, handle 1
[[noreturn]] void dosExit(uint8_t code);     // function 4Ch: unwinds to the machine

// The run time's heap: a zeroed block that is never released, or nullptr when conventional
// memory is exhausted. The heap is MachineConfig::conventionalMemoryKB less 200 KiB that stay
// resident (DOS, the host and the program's image), handed out in 8-byte units. (The run time's own
// GetMem ends the program with code 203 instead; callers that want that call dosExit themselves.)
void* heapAllocate(uint32_t bytes);

// The run time's start-up test for an x87 coprocessor.
bool coprocessorPresent();

}  // namespace pc
