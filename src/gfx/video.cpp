#include "gfx/video.h"

#include <cstring>

#include "gfx/font.h"
#include "platform/machine_local.h"
#include "platform/pc.h"

namespace gfx {

namespace {

constexpr uint8_t BIOS_MODE_13H = 0x13;   // 320x200, 256 colours
constexpr uint8_t BIOS_MODE_TEXT = 0x03;  // 80x25 colour text

constexpr uint16_t DAC_WRITE_INDEX_PORT = 0x3C8;
constexpr uint16_t DAC_DATA_PORT = 0x3C9;
constexpr uint16_t INPUT_STATUS_1_PORT = 0x3DA;
constexpr uint8_t VERTICAL_RETRACE_BIT = 0x08;

// Charges the bus cost when a block operation's destination lies in video memory.
void chargeIfVideo(const void* dest, uint32_t bytes) {
    if (bytes != 0 && pc::inVideoWindow(dest, bytes)) pc::chargeVideoWrite(bytes);
}

bool inVerticalRetrace() {
    return (pc::inb(INPUT_STATUS_1_PORT) & VERTICAL_RETRACE_BIT) != 0;
}

}  // namespace

// Start offset of each screen row; the toolkit's only state.
MACHINE_LOCAL constinit uint16_t rowOffset320[SCREEN_HEIGHT] = {};

void initRowTables() {
    for (uint16_t y = 0; y < SCREEN_HEIGHT; ++y) {
        rowOffset320[y] = static_cast<uint16_t>(y * SCREEN_WIDTH);
    }
}

void setMode13h() {
    pc::biosSetVideoMode(BIOS_MODE_13H);
}

void setTextMode() {
    pc::biosSetVideoMode(BIOS_MODE_TEXT);
}

void setDacColour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    pc::outb(DAC_WRITE_INDEX_PORT, index);
    pc::outb(DAC_DATA_PORT, red);
    pc::outb(DAC_DATA_PORT, green);
    pc::outb(DAC_DATA_PORT, blue);
}

void waitVerticalRetrace() {
    // A call made inside a retrace waits for the next one to begin.
    while (inVerticalRetrace()) {
    }
    while (!inVerticalRetrace()) {
    }
}

void fillWords(void* dest, uint16_t count, uint16_t value) {
    const uint32_t bytes = uint32_t{count} * 2;
    chargeIfVideo(dest, bytes);
    auto* out = static_cast<uint8_t*>(dest);
    for (uint16_t i = 0; i < count; ++i) {
        out[2 * i] = static_cast<uint8_t>(value);
        out[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
}

void copyDwords(const void* src, void* dest, uint16_t count) {
    const uint32_t bytes = uint32_t{count} * 4;
    chargeIfVideo(dest, bytes);
    const auto* in = static_cast<const uint8_t*>(src);
    auto* out = static_cast<uint8_t*>(dest);
    const auto from = reinterpret_cast<uintptr_t>(in);
    const auto to = reinterpret_cast<uintptr_t>(out);
    if (to <= from || to >= from + bytes) {
        std::memmove(out, in, bytes);
        return;
    }
    // The string move goes lowest address first, so a destination just above its source
    // repeats the source's first units; keep that unit by unit.
    for (uint32_t i = 0; i < count; ++i) {
        std::memmove(out + 4 * i, in + 4 * i, 4);
    }
}

void fillDwords(void* dest, uint16_t count, uint32_t value) {
    const uint32_t bytes = uint32_t{count} * 4;
    chargeIfVideo(dest, bytes);
    const uint8_t little[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                               static_cast<uint8_t>(value >> 16),
                               static_cast<uint8_t>(value >> 24)};
    auto* out = static_cast<uint8_t*>(dest);
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(out + 4 * i, little, 4);
    }
}

void fillBytes(void* dest, uint16_t count, uint8_t value) {
    const uint16_t doubled = static_cast<uint16_t>(value << 8 | value);
    const uint16_t words = count / 2;
    fillWords(dest, words, doubled);
    if (count % 2 != 0) {
        auto* last = static_cast<uint8_t*>(dest) + 2 * uint32_t{words};
        chargeIfVideo(last, 1);
        *last = value;
    }
}

void resetModuleState() {
    std::memset(rowOffset320, 0, sizeof rowOffset320);
    resetFontState();
}

}  // namespace gfx
