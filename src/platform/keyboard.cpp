// SPDX-License-Identifier: MIT
// The keyboard: bytes sent one at a time into the port 60h latch, each raising IRQ1; PPI port B
// at 61h with the bit-7 acknowledge; the status port 64h; and the BIOS's own vector-9 handler.
#include "platform/machine_impl.h"

namespace platform {

namespace {

constexpr uint16_t PORT_DATA = 0x60;
constexpr uint16_t PORT_PPI_B = 0x61;
constexpr uint16_t PORT_STATUS = 0x64;
constexpr uint16_t PORT_PIC_COMMAND = 0x20;
constexpr uint8_t EOI = 0x20;
constexpr uint8_t PPI_ACKNOWLEDGE = 0x80;  // port B bit 7: clear the keyboard latch
constexpr uint8_t STATUS_OUTPUT_FULL = 0x01;
constexpr uint8_t BIOS_PORT_B = 0x30;  // as the BIOS leaves it: no speaker, parity checks off
// One byte on the keyboard's serial line: 11 bits at about 10 kbit/s.
constexpr uint64_t KEY_BYTE_NS = 1'100'000;

// The next queued byte leaves the keyboard once the last one has been taken.
void sendNextByte(Machine::Impl& m, uint64_t at) {
    KeyboardState& kb = m.keyboard;
    if (kb.queue.empty() || kb.byteInFlight || kb.latchUnread) return;
    kb.byteInFlight = true;
    m.events.schedule(EventKind::KeyboardByte, at);
}

void byteTaken(Machine::Impl& m) {
    KeyboardState& kb = m.keyboard;
    if (!kb.latchUnread) return;
    kb.latchUnread = false;
    sendNextByte(m, clockNow(m) + KEY_BYTE_NS);
}

uint8_t readData(Machine::Impl& m, uint16_t) {
    uint8_t byte = m.keyboard.latch;
    byteTaken(m);
    return byte;
}

uint8_t readPortB(Machine::Impl& m, uint16_t) {
    return m.keyboard.portB;
}

void writePortB(Machine::Impl& m, uint16_t, uint8_t value) {
    bool acknowledge = (value & PPI_ACKNOWLEDGE) && !(m.keyboard.portB & PPI_ACKNOWLEDGE);
    m.keyboard.portB = value;
    if (acknowledge) byteTaken(m);
}

uint8_t readStatus(Machine::Impl& m, uint16_t) {
    return m.keyboard.latchUnread ? STATUS_OUTPUT_FULL : 0;
}

// The BIOS's int 9: takes the byte and acknowledges it. Nothing is typed ahead here, since
// no program of this machine reads the BIOS keyboard buffer.
void biosKeyboardHandler() {
    (void)pc::inb(PORT_DATA);
    uint8_t portB = pc::inb(PORT_PPI_B);
    pc::outb(PORT_PPI_B, portB | PPI_ACKNOWLEDGE);
    pc::outb(PORT_PPI_B, portB);
    pc::outb(PORT_PIC_COMMAND, EOI);
}

}  // namespace

void keyboardInit(Machine::Impl& m) {
    m.keyboard = KeyboardState{};
    m.keyboard.portB = BIOS_PORT_B;
    mapPorts(m, PORT_DATA, PORT_DATA, {readData, nullptr});
    mapPorts(m, PORT_PPI_B, PORT_PPI_B, {readPortB, writePortB});
    mapPorts(m, PORT_STATUS, PORT_STATUS, {readStatus, nullptr});
    m.cpu.vectors[m.pic.vectorBase + IRQ_KEYBOARD] = biosKeyboardHandler;
}

void keyboardPress(Machine::Impl& m, uint8_t scancode) {
    m.keyboard.queue.push_back(scancode);
    sendNextByte(m, clockNow(m));
}

void keyboardOnByte(Machine::Impl& m) {
    KeyboardState& kb = m.keyboard;
    kb.byteInFlight = false;
    if (kb.queue.empty()) return;
    kb.latch = kb.queue.front();
    kb.queue.pop_front();
    kb.latchUnread = true;
    picRaise(m, IRQ_KEYBOARD);
}

}  // namespace platform
