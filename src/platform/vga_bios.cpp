// SPDX-License-Identifier: MIT
// The BIOS video service, int 10h function 00h: plays the standard register tables of a mode
// through the VGA's ports, loads the default palette and clears the video window.
#include <cstring>

#include "platform/machine_impl.h"

namespace platform {

namespace {

struct VgaModeTable {
    uint8_t mode;
    uint8_t misc;
    std::array<uint8_t, 5> seq;    // 00h..04h
    std::array<uint8_t, 25> crtc;  // 00h..18h
    std::array<uint8_t, 9> gc;     // 00h..08h
    std::array<uint8_t, 21> ac;    // 00h..14h
};

// The IBM VGA's parameter tables for the two modes the programs use.
constexpr VgaModeTable MODE_TABLES[] = {
    {0x03,
     0x67,
     {0x03, 0x00, 0x03, 0x00, 0x02},
     {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
      0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00}},
    {0x13,
     0x63,
     {0x03, 0x01, 0x0F, 0x00, 0x0E},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
      0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00}},
};

constexpr uint8_t DEFAULT_PALETTE[256][3] = {
#include "platform/vga_default_palette.inc"
};

constexpr uint8_t MODE_KEEP_MEMORY = 0x80;  // AL bit 7: do not clear video memory
constexpr uint8_t CRTC_RETRACE_END = 0x11;
constexpr uint8_t CRTC_PROTECT = 0x80;
constexpr uint8_t SEQ_SYNC_RESET = 0x01;  // sequencer reset register value during the load
constexpr uint8_t AC_SCREEN_ON = 0x20;    // palette address source: the AC drives the display

const VgaModeTable* findMode(uint8_t mode) {
    for (const VgaModeTable& table : MODE_TABLES)
        if (table.mode == mode) return &table;
    return nullptr;
}

void writeIndexed(Machine::Impl& m, uint16_t indexPort, uint8_t index, uint8_t value) {
    busWrite(m, indexPort, index);
    busWrite(m, indexPort + 1, value);
}

void loadRegisters(Machine::Impl& m, const VgaModeTable& t) {
    writeIndexed(m, 0x3C4, 0x00, SEQ_SYNC_RESET);
    busWrite(m, 0x3C2, t.misc);
    for (uint8_t i = 1; i < t.seq.size(); ++i) writeIndexed(m, 0x3C4, i, t.seq[i]);
    writeIndexed(m, 0x3C4, 0x00, t.seq[0]);
    // Lift the protection of 00h..07h first; the table's 11h sets it again.
    busWrite(m, 0x3D4, CRTC_RETRACE_END);
    busWrite(m, 0x3D5, m.vga.crtc[CRTC_RETRACE_END] & ~CRTC_PROTECT);
    for (uint8_t i = 0; i < t.crtc.size(); ++i) writeIndexed(m, 0x3D4, i, t.crtc[i]);
    for (uint8_t i = 0; i < t.gc.size(); ++i) writeIndexed(m, 0x3CE, i, t.gc[i]);
    (void)busRead(m, 0x3DA);  // the attribute flip-flop to "index"
    for (uint8_t i = 0; i < t.ac.size(); ++i) {
        busWrite(m, 0x3C0, i);
        busWrite(m, 0x3C0, t.ac[i]);
    }
    busWrite(m, 0x3C0, AC_SCREEN_ON);
}

void loadDefaultPalette(Machine::Impl& m) {
    busWrite(m, 0x3C6, 0xFF);
    busWrite(m, 0x3C8, 0);
    for (const auto& entry : DEFAULT_PALETTE)
        for (uint8_t component : entry) busWrite(m, 0x3C9, component);
}

void setMode(Machine::Impl& m, uint8_t request, bool charge) {
    uint8_t mode = request & static_cast<uint8_t>(~MODE_KEEP_MEMORY);
    const VgaModeTable* table = findMode(mode);
    if (table == nullptr) return;  // the BIOS ignores modes it does not know
    runDueEvents(m);               // the old timing holds up to the mode change
    loadRegisters(m, *table);
    loadDefaultPalette(m);
    if (!(request & MODE_KEEP_MEMORY)) {
        std::memset(m.video.data(), 0, m.video.size());
        if (charge)
            clockCharge(m, uint64_t{pc::VIDEO_WINDOW_SIZE} * periodMachine(m).videoByteCostNs);
    }
    m.vga.biosMode = mode;
}

}  // namespace

void biosInit(Machine::Impl& m) {
    setMode(m, 0x03, false);
}

void biosSetMode(Machine::Impl& m, uint8_t mode) {
    setMode(m, mode, true);
}

bool vgaMatchesBiosMode(const VgaState& vga, uint8_t mode) {
    const VgaModeTable* t = findMode(mode);
    if (t == nullptr) return false;
    if (vga.misc != t->misc || vga.seq[1] != t->seq[1] || vga.seq[4] != t->seq[4]) return false;
    if (vga.gc[5] != t->gc[5] || vga.gc[6] != t->gc[6]) return false;
    for (uint8_t i = 0; i < t->crtc.size(); ++i) {
        // Start address and cursor may move within a mode; 11h's high bits are control bits.
        if (i >= 0x0A && i <= 0x0F) continue;
        uint8_t mask = i == CRTC_RETRACE_END ? 0x0F : 0xFF;
        if ((vga.crtc[i] & mask) != (t->crtc[i] & mask)) return false;
    }
    return true;
}

}  // namespace platform

namespace pc {

void biosSetVideoMode(uint8_t mode) {
    platform::biosSetMode(platform::currentImpl(), mode);
}

}  // namespace pc
