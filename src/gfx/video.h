// SPDX-License-Identifier: MIT
// The graphics toolkit's base: mode and palette primitives, block fills and copies, small integer
// helpers and the row-offset table of the 320-byte-wide screen.
#pragma once

#include <cstdint>

#include "platform/machine_local.h"
#include "platform/pc.h"

namespace gfx {

constexpr uint16_t SCREEN_WIDTH = 320;
constexpr uint16_t SCREEN_HEIGHT = 200;

// The 64 KiB video window at A000:0000; pixel (x, y) of mode 13h is byte y * 320 + x.
inline uint8_t* framebuffer() {
    return pc::videoWindow();
}

// y * 320 for y = 0..199, filled by initRowTables.
extern MACHINE_LOCAL constinit uint16_t rowOffset320[SCREEN_HEIGHT];

void initRowTables();

void setMode13h();
void setTextMode();
void setDacColour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void waitVerticalRetrace();

// Fills take the destination, the count, then the value; the copy takes the source, the
// destination, then the count. Counts are in units of the operation's width.
void fillWords(void* dest, uint16_t count, uint16_t value);
void copyDwords(const void* src, void* dest, uint16_t count);
void fillDwords(void* dest, uint16_t count, uint32_t value);
void fillBytes(void* dest, uint16_t count, uint8_t value);

// Inline: the effects call them per pixel.
inline int16_t minInt(int16_t a, int16_t b) {
    return a < b ? a : b;
}

inline int16_t maxInt(int16_t a, int16_t b) {
    return a > b ? a : b;
}

inline int16_t clampInt(int16_t lo, int16_t x, int16_t hi) {
    const int16_t m = lo > x ? lo : x;
    return m < hi ? m : hi;
}

void resetModuleState();  // back to program-start (zero) state

}  // namespace gfx
