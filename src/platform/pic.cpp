// SPDX-License-Identifier: MIT
// The master 8259 interrupt controller at 20h/21h: one latched request per line, a line in
// service until its end-of-interrupt, fixed priority with IRQ0 highest. A request is handed to
// the CPU only while no line of equal or higher priority is in service.
#include "platform/machine_impl.h"

namespace platform {

namespace {

constexpr uint16_t PORT_COMMAND = 0x20;
constexpr uint16_t PORT_DATA = 0x21;
constexpr uint8_t LINES = 8;

constexpr uint8_t ICW1_BIT = 0x10;
constexpr uint8_t ICW1_NEED_ICW4 = 0x01;
constexpr uint8_t ICW1_SINGLE = 0x02;
constexpr uint8_t OCW3_BIT = 0x08;
constexpr uint8_t OCW3_READ_REGISTER = 0x02;
constexpr uint8_t OCW3_READ_ISR = 0x01;
constexpr uint8_t OCW2_NON_SPECIFIC_EOI = 0x20;
constexpr uint8_t OCW2_SPECIFIC_EOI = 0x60;

void endOfInterrupt(PicState& pic, uint8_t command) {
    if ((command & 0xE0) == OCW2_NON_SPECIFIC_EOI) {
        for (uint8_t line = 0; line < LINES; ++line) {
            if (pic.isr & (1u << line)) {
                pic.isr &= static_cast<uint8_t>(~(1u << line));
                return;
            }
        }
    } else if ((command & 0xE0) == OCW2_SPECIFIC_EOI) {
        pic.isr &= static_cast<uint8_t>(~(1u << (command & 7)));
    }
}

void writeCommand(Machine::Impl& m, uint16_t, uint8_t value) {
    PicState& pic = m.pic;
    if (value & ICW1_BIT) {
        pic.irr = pic.isr = pic.imr = 0;
        m.events.wake();
        pic.readIsr = false;
        pic.icwVectorNext = true;
        pic.icwLeft = 1 + ((value & ICW1_SINGLE) ? 0 : 1) + ((value & ICW1_NEED_ICW4) ? 1 : 0);
    } else if (value & OCW3_BIT) {
        if (value & OCW3_READ_REGISTER) pic.readIsr = (value & OCW3_READ_ISR) != 0;
    } else {
        endOfInterrupt(pic, value);
    }
}

uint8_t readCommand(Machine::Impl& m, uint16_t) {
    return m.pic.readIsr ? m.pic.isr : m.pic.irr;
}

void writeData(Machine::Impl& m, uint16_t, uint8_t value) {
    PicState& pic = m.pic;
    if (pic.icwLeft > 0) {
        if (pic.icwVectorNext) pic.vectorBase = value & 0xF8;
        pic.icwVectorNext = false;
        --pic.icwLeft;
        return;
    }
    pic.imr = value;
    m.events.wake();  // an unmasked line may hold a request
}

uint8_t readData(Machine::Impl& m, uint16_t) {
    return m.pic.imr;
}

}  // namespace

void picInit(Machine::Impl& m) {
    m.pic = PicState{};
    mapPorts(m, PORT_COMMAND, PORT_COMMAND, {readCommand, writeCommand});
    mapPorts(m, PORT_DATA, PORT_DATA, {readData, writeData});
}

void picRaise(Machine::Impl& m, uint8_t line) {
    m.pic.irr |= static_cast<uint8_t>(1u << line);
    m.events.wake();
}

std::optional<uint8_t> picNextRequest(const Machine::Impl& m) {
    const PicState& pic = m.pic;
    uint8_t pending = pic.irr & static_cast<uint8_t>(~pic.imr);
    for (uint8_t line = 0; line < LINES; ++line) {
        uint8_t bit = static_cast<uint8_t>(1u << line);
        if (pic.isr & bit) return std::nullopt;  // this and every lower priority wait
        if (pending & bit) return line;
    }
    return std::nullopt;
}

void picAcknowledge(Machine::Impl& m, uint8_t line) {
    uint8_t bit = static_cast<uint8_t>(1u << line);
    m.pic.irr &= static_cast<uint8_t>(~bit);
    m.pic.isr |= bit;
}

}  // namespace platform
