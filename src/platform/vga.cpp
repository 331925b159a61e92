// SPDX-License-Identifier: MIT
// The VGA's register files: miscellaneous output (written at 3C2h, read at 3CCh), sequencer
// 3C4h/3C5h, CRT controller 3D4h/3D5h (3B4h/3B5h with mono addressing), graphics controller
// 3CEh/3CFh, attribute controller 3C0h/3C1h, and input status 1 at 3DAh, whose bits follow the
// beam through the frame timing that the registers describe.
#include "platform/machine_impl.h"

namespace platform {

namespace {

constexpr uint16_t PORT_AC = 0x3C0;
constexpr uint16_t PORT_AC_READ = 0x3C1;
constexpr uint16_t PORT_MISC_WRITE = 0x3C2;  // reads give input status 0
constexpr uint16_t PORT_SEQ_INDEX = 0x3C4;
constexpr uint16_t PORT_SEQ_DATA = 0x3C5;
constexpr uint16_t PORT_FEATURE_READ = 0x3CA;
constexpr uint16_t PORT_MISC_READ = 0x3CC;
constexpr uint16_t PORT_GC_INDEX = 0x3CE;
constexpr uint16_t PORT_GC_DATA = 0x3CF;
constexpr uint16_t PORT_MONO_CRTC_INDEX = 0x3B4;
constexpr uint16_t PORT_MONO_CRTC_DATA = 0x3B5;
constexpr uint16_t PORT_MONO_STATUS = 0x3BA;
constexpr uint16_t PORT_COLOUR_CRTC_INDEX = 0x3D4;
constexpr uint16_t PORT_COLOUR_CRTC_DATA = 0x3D5;
constexpr uint16_t PORT_COLOUR_STATUS = 0x3DA;

constexpr uint8_t MISC_COLOUR_ADDRESSES = 0x01;  // CRTC and status at 3Dxh, else 3Bxh
constexpr uint8_t CRTC_OVERFLOW = 0x07;
constexpr uint8_t CRTC_RETRACE_END = 0x11;
constexpr uint8_t CRTC_PROTECT = 0x80;             // 11h bit 7: 00h..07h read-only
constexpr uint8_t OVERFLOW_LINE_COMPARE_8 = 0x10;  // 07h bit 4 stays writable
constexpr uint8_t LAST_PROTECTED = 0x07;
constexpr uint8_t SEQ_CLOCKING_MODE = 0x01;
constexpr uint8_t STATUS_DISPLAY_OFF = 0x01;  // in horizontal or vertical blanking
constexpr uint8_t STATUS_RETRACE = 0x08;      // in the vertical retrace
constexpr uint64_t NS_PER_SECOND = 1'000'000'000;

bool colourAddressing(const Machine::Impl& m) {
    return m.vga.misc & MISC_COLOUR_ADDRESSES;
}

// Whether a CRTC port is live under the current addressing.
bool crtcPortLive(const Machine::Impl& m, uint16_t port) {
    bool colourPort = (port & 0xF0) == 0xD0;
    return colourPort == colourAddressing(m);
}

bool timingRegister(uint8_t crtcIndex) {
    return crtcIndex <= 0x07 || crtcIndex == 0x09 || (crtcIndex >= 0x10 && crtcIndex <= 0x12);
}

bool sameTiming(const VgaGeometry& a, const VgaGeometry& b) {
    return a.dotClockHz == b.dotClockHz && a.dotsPerLine == b.dotsPerLine &&
           a.displayDots == b.displayDots && a.totalLines == b.totalLines &&
           a.displayLines == b.displayLines && a.retraceStart == b.retraceStart &&
           a.retraceEnd == b.retraceEnd;
}

// Emulated time at which dot `dot` of the timing's frames begins.
uint64_t nsOfDot(const VgaState& vga, uint64_t dot) {
    unsigned __int128 scaled = static_cast<unsigned __int128>(dot) * NS_PER_SECOND;
    return vga.timingEpochNs +
           static_cast<uint64_t>((scaled + vga.timing.dotClockHz - 1) / vga.timing.dotClockHz);
}

void scheduleRetrace(Machine::Impl& m) {
    const VgaState& vga = m.vga;
    if (!vga.timing.hasRetrace()) {
        m.events.cancel(EventKind::VerticalRetrace);
        return;
    }
    uint64_t dot = vga.nextRetraceFrame * vga.timing.dotsPerFrame() +
                   uint64_t{vga.timing.retraceStart} * vga.timing.dotsPerLine;
    m.events.schedule(EventKind::VerticalRetrace, nsOfDot(vga, dot));
}

uint8_t readAcIndex(Machine::Impl& m, uint16_t) {
    return m.vga.acIndex;
}

void writeAc(Machine::Impl& m, uint16_t, uint8_t value) {
    VgaState& vga = m.vga;
    if (vga.acExpectData)
        vga.ac[vga.acIndex % AC_REGISTERS] = value;
    else
        vga.acIndex = value & 0x3F;
    vga.acExpectData = !vga.acExpectData;
}

uint8_t readAcData(Machine::Impl& m, uint16_t) {
    return m.vga.ac[m.vga.acIndex % AC_REGISTERS];
}

uint8_t readStatus0(Machine::Impl&, uint16_t) {
    return 0;
}

void writeMisc(Machine::Impl& m, uint16_t, uint8_t value) {
    runDueEvents(m);  // the dot clock may change: the old timing holds up to now
    m.vga.misc = value;
    vgaRetimeIfChanged(m);
}

uint8_t readMisc(Machine::Impl& m, uint16_t) {
    return m.vga.misc;
}
uint8_t readFeature(Machine::Impl&, uint16_t) {
    return 0;
}

uint8_t readSeqIndex(Machine::Impl& m, uint16_t) {
    return m.vga.seqIndex;
}
void writeSeqIndex(Machine::Impl& m, uint16_t, uint8_t value) {
    m.vga.seqIndex = value;
}
uint8_t readSeqData(Machine::Impl& m, uint16_t) {
    return m.vga.seq[m.vga.seqIndex % SEQ_REGISTERS];
}

void writeSeqData(Machine::Impl& m, uint16_t, uint8_t value) {
    uint8_t index = m.vga.seqIndex % SEQ_REGISTERS;
    if (index == SEQ_CLOCKING_MODE) runDueEvents(m);
    m.vga.seq[index] = value;
    if (index == SEQ_CLOCKING_MODE) vgaRetimeIfChanged(m);
}

uint8_t readGcIndex(Machine::Impl& m, uint16_t) {
    return m.vga.gcIndex;
}
void writeGcIndex(Machine::Impl& m, uint16_t, uint8_t value) {
    m.vga.gcIndex = value;
}
uint8_t readGcData(Machine::Impl& m, uint16_t) {
    return m.vga.gc[m.vga.gcIndex % GC_REGISTERS];
}
void writeGcData(Machine::Impl& m, uint16_t, uint8_t value) {
    m.vga.gc[m.vga.gcIndex % GC_REGISTERS] = value;
}

uint8_t readCrtcIndex(Machine::Impl& m, uint16_t port) {
    return crtcPortLive(m, port) ? m.vga.crtcIndex : 0xFF;
}

void writeCrtcIndex(Machine::Impl& m, uint16_t port, uint8_t value) {
    if (crtcPortLive(m, port)) m.vga.crtcIndex = value;
}

uint8_t readCrtcData(Machine::Impl& m, uint16_t port) {
    if (!crtcPortLive(m, port)) return 0xFF;
    return m.vga.crtc[m.vga.crtcIndex % CRTC_REGISTERS];
}

void writeCrtcData(Machine::Impl& m, uint16_t port, uint8_t value) {
    if (!crtcPortLive(m, port)) return;
    VgaState& vga = m.vga;
    uint8_t index = vga.crtcIndex % CRTC_REGISTERS;
    bool timing = timingRegister(index);
    if (timing) runDueEvents(m);
    uint8_t& reg = vga.crtc[index];
    if (index <= LAST_PROTECTED && (vga.crtc[CRTC_RETRACE_END] & CRTC_PROTECT)) {
        // Protected, except the line compare's bit 8 in the overflow register.
        if (index == CRTC_OVERFLOW)
            reg = static_cast<uint8_t>((reg & ~OVERFLOW_LINE_COMPARE_8) |
                                       (value & OVERFLOW_LINE_COMPARE_8));
    } else {
        reg = value;
    }
    if (timing) vgaRetimeIfChanged(m);
}

uint8_t readStatus1(Machine::Impl& m, uint16_t port) {
    if (!crtcPortLive(m, port)) return 0xFF;
    VgaState& vga = m.vga;
    vga.acExpectData = false;  // reading input status 1 resets the attribute flip-flop
    const VgaGeometry& t = vga.timing;
    if (!t.hasRetrace()) return 0;
    uint64_t elapsed = clockNow(m) - vga.timingEpochNs;
    unsigned __int128 dots = static_cast<unsigned __int128>(elapsed) * t.dotClockHz / NS_PER_SECOND;
    auto dotInFrame = static_cast<uint64_t>(dots % t.dotsPerFrame());
    uint64_t line = dotInFrame / t.dotsPerLine;
    uint64_t dotInLine = dotInFrame % t.dotsPerLine;
    uint8_t status = 0;
    // The retrace may run past the vertical total into the next frame's first lines.
    uint64_t sinceRetraceStart = (line + t.totalLines - t.retraceStart) % t.totalLines;
    if (sinceRetraceStart < t.retraceEnd - t.retraceStart) status |= STATUS_RETRACE;
    if (line >= t.displayLines || dotInLine >= t.displayDots) status |= STATUS_DISPLAY_OFF;
    return status;
}

void writeFeature(Machine::Impl&, uint16_t, uint8_t) {}

}  // namespace

void vgaInit(Machine::Impl& m) {
    m.vga = VgaState{};
    mapPorts(m, PORT_AC, PORT_AC, {readAcIndex, writeAc});
    mapPorts(m, PORT_AC_READ, PORT_AC_READ, {readAcData, nullptr});
    mapPorts(m, PORT_MISC_WRITE, PORT_MISC_WRITE, {readStatus0, writeMisc});
    mapPorts(m, PORT_SEQ_INDEX, PORT_SEQ_INDEX, {readSeqIndex, writeSeqIndex});
    mapPorts(m, PORT_SEQ_DATA, PORT_SEQ_DATA, {readSeqData, writeSeqData});
    mapPorts(m, PORT_FEATURE_READ, PORT_FEATURE_READ, {readFeature, nullptr});
    mapPorts(m, PORT_MISC_READ, PORT_MISC_READ, {readMisc, nullptr});
    mapPorts(m, PORT_GC_INDEX, PORT_GC_INDEX, {readGcIndex, writeGcIndex});
    mapPorts(m, PORT_GC_DATA, PORT_GC_DATA, {readGcData, writeGcData});
    for (uint16_t base : {PORT_MONO_CRTC_INDEX, PORT_COLOUR_CRTC_INDEX}) {
        mapPorts(m, base, base, {readCrtcIndex, writeCrtcIndex});
    }
    for (uint16_t base : {PORT_MONO_CRTC_DATA, PORT_COLOUR_CRTC_DATA}) {
        mapPorts(m, base, base, {readCrtcData, writeCrtcData});
    }
    for (uint16_t base : {PORT_MONO_STATUS, PORT_COLOUR_STATUS}) {
        mapPorts(m, base, base, {readStatus1, writeFeature});
    }
}

void vgaRetimeIfChanged(Machine::Impl& m) {
    VgaState& vga = m.vga;
    VgaGeometry timing = vgaDecode(vga);
    if (sameTiming(timing, vga.timing)) return;
    // A new timing starts a new frame at once; the monitor resynchronises.
    vga.timing = timing;
    vga.timingEpochNs = clockNow(m);
    // The first retrace comes strictly after the change, so that a sequence of register
    // writes at one instant never shows its passing states as frames.
    vga.nextRetraceFrame = timing.retraceStart == 0 ? 1 : 0;
    scheduleRetrace(m);
}

void vgaOnRetrace(Machine::Impl& m) {
    ++m.vga.nextRetraceFrame;
    scheduleRetrace(m);
    uint64_t refresh = ++m.refreshCount;
    if (m.refreshListener) m.refreshListener(m.machine, refresh);
}

}  // namespace platform
