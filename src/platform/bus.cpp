// SPDX-License-Identifier: MIT
// The memory and I/O buses: the 64 KiB video window at A000:0000 and the port dispatch table
// that the devices fill at power-on.
#include "platform/machine_impl.h"

namespace platform {

namespace {

constexpr uint8_t OPEN_BUS = 0xFF;  // what a read of an unclaimed port returns

}  // namespace

void mapPorts(Machine::Impl& m, uint16_t first, uint16_t last, PortHandler handler) {
    for (uint32_t port = first; port <= last; ++port) m.ports[port & ISA_PORT_MASK] = handler;
}

uint8_t busRead(Machine::Impl& m, uint16_t port) {
    const PortHandler& handler = m.ports[port & ISA_PORT_MASK];
    return handler.read != nullptr ? handler.read(m, port) : OPEN_BUS;
}

void busWrite(Machine::Impl& m, uint16_t port, uint8_t value) {
    const PortHandler& handler = m.ports[port & ISA_PORT_MASK];
    if (handler.write != nullptr) handler.write(m, port, value);
}

}  // namespace platform

namespace pc {

void outb(uint16_t port, uint8_t value) {
    platform::busWrite(platform::currentImpl(), port, value);
}

uint8_t inb(uint16_t port) {
    catchUp();
    return platform::busRead(platform::currentImpl(), port);
}

void chargeVideoWrite(uint32_t bytes) {
    platform::Machine::Impl& m = platform::currentImpl();
    platform::clockCharge(m, uint64_t{bytes} * platform::periodMachine(m).videoByteCostNs);
}

}  // namespace pc
