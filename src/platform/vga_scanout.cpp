// SPDX-License-Identifier: MIT
// What the monitor shows: timing and geometry decoded from the register files alone (never
// from a mode number), and the picture read out of the video window through that geometry.
#include <algorithm>
#include <cstring>

#include "platform/machine_impl.h"

namespace platform {

namespace {

constexpr uint32_t DOT_CLOCK_25_MHZ = 25'175'000;
constexpr uint32_t DOT_CLOCK_28_MHZ = 28'322'000;
constexpr double VISIBLE_DOTS_AT_25_MHZ = 640;  // what a VGA monitor spreads over its width

// Sync polarity (misc bits 6-7) tells the monitor how many lines to spread over its height.
constexpr uint32_t MONITOR_LINES_350 = 350;
constexpr uint32_t MONITOR_LINES_400 = 400;
constexpr uint32_t MONITOR_LINES_480 = 480;
constexpr double SCREEN_HEIGHT_UNITS = 3;  // a 4:3 tube
constexpr double SCREEN_WIDTH_UNITS = 4;

uint32_t bit(uint8_t value, int n) {
    return (value >> n) & 1u;
}

uint32_t dotClock(const VgaState& vga) {
    uint32_t select = (vga.misc >> 2) & 3;
    uint32_t hz = select == 1 ? DOT_CLOCK_28_MHZ : DOT_CLOCK_25_MHZ;
    if (vga.seq[0x01] & 0x08) hz /= 2;  // clocking mode: dot clock divided by 2
    return hz;
}

uint32_t monitorLines(const VgaState& vga, uint32_t displayLines) {
    switch (vga.misc >> 6) {
        case 1:
            return MONITOR_LINES_400;
        case 2:
            return MONITOR_LINES_350;
        case 3:
            return MONITOR_LINES_480;
        default:
            return std::max<uint32_t>(displayLines, 1);  // reserved: take what is shown
    }
}

// Bytes of the chained video window per step of the CRTC's address counter.
uint32_t addressUnit(const VgaState& vga) {
    if (vga.crtc[0x14] & 0x40) return 4;  // doubleword mode
    if (vga.crtc[0x17] & 0x40) return 1;  // byte mode
    return 2;                             // word mode
}

}  // namespace

VgaGeometry vgaDecode(const VgaState& vga) {
    const auto& crtc = vga.crtc;
    uint8_t overflow = crtc[0x07];
    uint8_t maxScan = crtc[0x09];
    VgaGeometry g;
    g.textMode = (vga.gc[0x06] & 0x01) == 0;
    g.dotClockHz = dotClock(vga);
    g.dotsPerChar = (vga.seq[0x01] & 0x01) ? 8 : 9;
    g.dotsPerLine = (crtc[0x00] + 5u) * g.dotsPerChar;
    g.displayDots = (crtc[0x01] + 1u) * g.dotsPerChar;
    g.totalLines = (crtc[0x06] | bit(overflow, 0) << 8 | bit(overflow, 5) << 9) + 2u;
    g.displayLines = (crtc[0x12] | bit(overflow, 1) << 8 | bit(overflow, 6) << 9) + 1u;
    g.retraceStart = crtc[0x10] | bit(overflow, 2) << 8 | bit(overflow, 7) << 9;
    // The retrace ends at the first line whose low four bits match 11h's.
    uint32_t span = ((crtc[0x11] & 0x0Fu) - g.retraceStart) & 0x0Fu;
    g.retraceEnd = g.retraceStart + (span == 0 ? 16 : span);
    g.lineCompare = crtc[0x18] | bit(overflow, 4) << 8 | bit(maxScan, 6) << 9;

    uint32_t doubleScan = (maxScan & 0x80) ? 2 : 1;
    uint32_t linesPerCharRow = (maxScan & 0x1Fu) + 1;
    bool shift256 = (vga.gc[0x05] & 0x40) != 0;
    g.dotsPerPixel = (!g.textMode && shift256) ? 2 : 1;
    g.scanLinesPerRow = g.textMode ? doubleScan : linesPerCharRow * doubleScan;
    g.width = g.displayDots / g.dotsPerPixel;
    g.height = g.displayLines / g.scanLinesPerRow;
    uint32_t unit = addressUnit(vga);
    g.pitch = crtc[0x13] * 2u * unit;
    g.startOffset = ((uint32_t{crtc[0x0C]} << 8) | crtc[0x0D]) * unit;

    g.monitorLines = monitorLines(vga, g.displayLines);
    if (g.dotsPerLine != 0 && g.totalLines != 0)
        g.refreshHz =
            static_cast<double>(g.dotClockHz) / (static_cast<double>(g.dotsPerLine) * g.totalLines);
    double visibleDots = VISIBLE_DOTS_AT_25_MHZ * g.dotClockHz / DOT_CLOCK_25_MHZ;
    double pixelHeight = g.scanLinesPerRow * SCREEN_HEIGHT_UNITS / g.monitorLines;
    double pixelWidth = g.dotsPerPixel * SCREEN_WIDTH_UNITS / visibleDots;
    g.pixelAspect = pixelHeight / pixelWidth;
    return g;
}

namespace {

void describe(const Machine::Impl& m, const VgaGeometry& g, ScanFrame& out) {
    out.width = static_cast<uint16_t>(g.width);
    out.height = static_cast<uint16_t>(g.height);
    out.textMode = g.textMode;
    out.refreshHz = g.refreshHz;
    out.pixelAspect = g.pixelAspect;
    out.dac = m.dac.rgb;
}

}  // namespace

const uint8_t* vgaScanOutInPlace(const Machine::Impl& m, ScanFrame& out) {
    const VgaGeometry g = vgaDecode(m.vga);
    const uint32_t bytes = g.width * g.height;
    const bool split = g.height > 0 && (g.height - 1) * g.scanLinesPerRow > g.lineCompare;
    if (g.textMode || split || g.pitch != g.width ||
        g.startOffset + bytes > pc::VIDEO_WINDOW_SIZE) {
        return nullptr;
    }
    describe(m, g, out);
    return &m.video[g.startOffset];
}

void vgaScanOut(const Machine::Impl& m, ScanFrame& out) {
    VgaGeometry g = vgaDecode(m.vga);
    describe(m, g, out);
    // Text lives outside the graphics window: the text picture stays a black screen.
    if (g.textMode) {
        out.pixels.assign(size_t{g.width} * g.height, 0);
        return;
    }
    out.pixels.resize(size_t{g.width} * g.height);  // every pixel is written below
    for (uint32_t y = 0; y < g.height; ++y) {
        uint32_t scanLine = y * g.scanLinesPerRow;
        // Below the line compare the address counter starts again at 0 (the split screen).
        uint32_t rowAddress = scanLine > g.lineCompare
                                  ? (scanLine - g.lineCompare - 1) / g.scanLinesPerRow * g.pitch
                                  : g.startOffset + y * g.pitch;
        uint8_t* row = out.pixels.data() + size_t{y} * g.width;
        const uint32_t start = rowAddress & (pc::VIDEO_WINDOW_SIZE - 1);
        if (start + g.width <= pc::VIDEO_WINDOW_SIZE) {
            std::memcpy(row, &m.video[start], g.width);  // a row that does not wrap round
            continue;
        }
        for (uint32_t x = 0; x < g.width; ++x)
            row[x] = m.video[(rowAddress + x) & (pc::VIDEO_WINDOW_SIZE - 1)];
    }
}

}  // namespace platform
