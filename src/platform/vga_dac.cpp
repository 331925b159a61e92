// SPDX-License-Identifier: MIT
// The VGA DAC: 256 entries of 6-bit red, green, blue. 3C8h sets the write index, 3C7h the read
// index, 3C9h moves one component at a time; after blue the index moves to the next entry.
#include "platform/machine_impl.h"

namespace platform {

namespace {

constexpr uint16_t PORT_PIXEL_MASK = 0x3C6;
constexpr uint16_t PORT_READ_INDEX = 0x3C7;
constexpr uint16_t PORT_WRITE_INDEX = 0x3C8;
constexpr uint16_t PORT_DATA = 0x3C9;
constexpr uint8_t COMPONENT_MASK = 0x3F;  // six bits reach the converters
constexpr uint8_t COMPONENTS = 3;
constexpr uint8_t STATE_READ_MODE = 0x03;  // 3C7h read: the last index written was 3C7h

uint8_t readPixelMask(Machine::Impl& m, uint16_t) {
    return m.dac.pixelMask;
}
void writePixelMask(Machine::Impl& m, uint16_t, uint8_t value) {
    m.dac.pixelMask = value;
}

uint8_t readState(Machine::Impl& m, uint16_t) {
    return m.dac.readMode ? STATE_READ_MODE : 0;
}

void writeReadIndex(Machine::Impl& m, uint16_t, uint8_t value) {
    m.dac.readIndex = value;
    m.dac.component = 0;
    m.dac.readMode = true;
}

uint8_t readWriteIndex(Machine::Impl& m, uint16_t) {
    return m.dac.writeIndex;
}

void writeWriteIndex(Machine::Impl& m, uint16_t, uint8_t value) {
    m.dac.writeIndex = value;
    m.dac.component = 0;
    m.dac.readMode = false;
}

void writeData(Machine::Impl& m, uint16_t, uint8_t value) {
    DacState& dac = m.dac;
    dac.pending[dac.component] = value & COMPONENT_MASK;
    if (++dac.component < COMPONENTS) return;
    for (uint8_t c = 0; c < COMPONENTS; ++c)
        dac.rgb[dac.writeIndex * COMPONENTS + c] = dac.pending[c];
    ++dac.writeIndex;
    dac.component = 0;
}

uint8_t readData(Machine::Impl& m, uint16_t) {
    DacState& dac = m.dac;
    uint8_t value = dac.rgb[dac.readIndex * COMPONENTS + dac.component];
    if (++dac.component == COMPONENTS) {
        ++dac.readIndex;
        dac.component = 0;
    }
    return value;
}

}  // namespace

void dacInit(Machine::Impl& m) {
    m.dac = DacState{};
    mapPorts(m, PORT_PIXEL_MASK, PORT_PIXEL_MASK, {readPixelMask, writePixelMask});
    mapPorts(m, PORT_READ_INDEX, PORT_READ_INDEX, {readState, writeReadIndex});
    mapPorts(m, PORT_WRITE_INDEX, PORT_WRITE_INDEX, {readWriteIndex, writeWriteIndex});
    mapPorts(m, PORT_DATA, PORT_DATA, {readData, writeData});
}

}  // namespace platform
