#include "gfx/mode256.h"

#include "platform/pc.h"

namespace gfx {

namespace {

constexpr uint16_t MISC_OUTPUT_WRITE = 0x3C2;
constexpr uint16_t SEQUENCER_INDEX = 0x3C4;
constexpr uint16_t GRAPHICS_INDEX = 0x3CE;
constexpr uint16_t CRTC_INDEX = 0x3D4;

constexpr uint8_t CRTC_VERTICAL_RETRACE_END = 0x11;
constexpr uint8_t CRTC_UNPROTECT_MASK = 0x7F;  // bit 7 clear: CRTC 00h..07h writable

constexpr RegisterWrite crtc(uint8_t index, uint8_t value) {
    return {RegisterAccess::INDEXED, CRTC_INDEX, index, value};
}
constexpr RegisterWrite sequencer(uint8_t index, uint8_t value) {
    return {RegisterAccess::INDEXED, SEQUENCER_INDEX, index, value};
}
constexpr RegisterWrite graphics(uint8_t index, uint8_t value) {
    return {RegisterAccess::INDEXED, GRAPHICS_INDEX, index, value};
}

}  // namespace

const RegisterWrite mode256Registers[MODE256_WRITE_COUNT] = {
    {RegisterAccess::INDEXED_AND, CRTC_INDEX, CRTC_VERTICAL_RETRACE_END, CRTC_UNPROTECT_MASK},
    {RegisterAccess::DIRECT, MISC_OUTPUT_WRITE, 0, 0xE3},  // 25.175 MHz, colour I/O, -hsync -vsync
    crtc(0x00, 0x5F),                                      // horizontal total: 100 character clocks
    crtc(0x01, 0x3F),       // horizontal display end: 64 characters of 4 pixels
    crtc(0x02, 0x40),       // start horizontal blanking
    crtc(0x03, 0x82),       // end horizontal blanking
    crtc(0x04, 0x4A),       // start horizontal retrace
    crtc(0x05, 0x9A),       // end horizontal retrace
    crtc(0x06, 0x23),       // vertical total (low 8 of 223h)
    crtc(0x07, 0xB2),       // overflow: bit 8 and 9 of the vertical counts
    crtc(0x08, 0x00),       // preset row scan
    crtc(0x09, 0x61),       // maximum scan line 1: every row on two scan lines
    crtc(0x10, 0x0A),       // vertical retrace start (low 8 of 20Ah)
    crtc(0x11, 0xAC),       // vertical retrace end; bit 7 protects CRTC 00h..07h again
    crtc(0x12, 0xFF),       // vertical display end (low 8 of 1FFh): 512 scan lines
    crtc(0x13, 0x20),       // offset: 32 doublewords, 256 bytes a row
    crtc(0x14, 0x40),       // underline location: doubleword addressing
    crtc(0x15, 0x07),       // start vertical blanking (low 8 of 207h)
    crtc(0x16, 0x1A),       // end vertical blanking
    crtc(0x17, 0xA3),       // mode control
    sequencer(0x01, 0x01),  // clocking mode: 8-dot characters
    sequencer(0x04, 0x0E),  // memory mode: chain-4, no odd/even
    graphics(0x05, 0x40),   // graphics mode: 256-colour shift
    graphics(0x06, 0x05),   // miscellaneous: graphics, 64 KiB at A000h
};

void playRegisterWrites(std::span<const RegisterWrite> writes) {
    for (const RegisterWrite& write : writes) {
        const uint16_t dataPort = static_cast<uint16_t>(write.port + 1);
        switch (write.access) {
            case RegisterAccess::DIRECT:
                pc::outb(write.port, write.value);
                break;
            case RegisterAccess::INDEXED:
                pc::outb(write.port, write.index);
                pc::outb(dataPort, write.value);
                break;
            case RegisterAccess::INDEXED_AND:
                pc::outb(write.port, write.index);
                pc::outb(dataPort, static_cast<uint8_t>(pc::inb(dataPort) & write.value));
                break;
        }
    }
}

// Original behaviour: no synchronous sequencer reset around the clock change and no wait for the
// retrace; a real monitor may roll for a frame, which the closing effect never minded.
void setMode256x256() {
    playRegisterWrites(mode256Registers);
}

}  // namespace gfx
