// SPDX-License-Identifier: MIT
// The VGA: DAC ports, the BIOS modes and their palette, the register decoder's geometry and
// timing, the retrace bit and the CRTC write protection.
#include <cmath>
#include <numeric>
#include <string_view>

#include "platform_fixture.h"

using namespace platform_test;

namespace {

// One register write as data, so that a mode or a test case can be a table that play() sends to
// the ports in order.
struct PortWrite {
    uint16_t indexPort;  // 0 for a plain register
    uint8_t index;
    uint8_t value;
};

// The 24 writes that turn mode 13h into the 256x256 mode (the step that reads and clears 11h
// bit 7 is done by applyMode256).
constexpr PortWrite MODE_256X256[] = {
    {0, 0, 0xE3},        {0x3D4, 0x00, 0x5F}, {0x3D4, 0x01, 0x3F}, {0x3D4, 0x02, 0x40},
    {0x3D4, 0x03, 0x82}, {0x3D4, 0x04, 0x4A}, {0x3D4, 0x05, 0x9A}, {0x3D4, 0x06, 0x23},
    {0x3D4, 0x07, 0xB2}, {0x3D4, 0x08, 0x00}, {0x3D4, 0x09, 0x61}, {0x3D4, 0x10, 0x0A},
    {0x3D4, 0x11, 0xAC}, {0x3D4, 0x12, 0xFF}, {0x3D4, 0x13, 0x20}, {0x3D4, 0x14, 0x40},
    {0x3D4, 0x15, 0x07}, {0x3D4, 0x16, 0x1A}, {0x3D4, 0x17, 0xA3}, {0x3C4, 0x01, 0x01},
    {0x3C4, 0x04, 0x0E}, {0x3CE, 0x05, 0x40}, {0x3CE, 0x06, 0x05},
};

// An indexed register has its data port one above its index port, as 3D4h and 3D5h. An entry
// without an index port goes to 3C2h, so the table can hold no other plain register.
void play(const PortWrite& w) {
    if (w.indexPort == 0) {
        pc::outb(0x3C2, w.value);
    } else {
        pc::outb(w.indexPort, w.index);
        pc::outb(w.indexPort + 1, w.value);
    }
}

// Expects mode 13h to be set already. That mode leaves 11h bit 7 on, which blocks CRTC registers
// 00h to 07h, so the bit has to be cleared before the table is played. The table's own write of
// ACh to 11h turns the protection on again, and must stay after the entries for 00h to 07h.
void applyMode256() {
    writeCrtc(0x11, readCrtc(0x11) & 0x7F);
    for (const PortWrite& w : MODE_256X256) play(w);
}

platform::ScanFrame scan(const platform::Machine& machine) {
    platform::ScanFrame frame;
    machine.scanOut(frame);
    return frame;
}

// The row count comes from the included file; the static_assert in the palette test holds it at
// 256.
constexpr uint8_t DEFAULT_PALETTE[][3] = {
#include "platform/vga_default_palette.inc"
};

}  // namespace

TEST_F(MachineTest, DacIndexAdvancesAfterBlue) {
    pc::outb(0x3C8, 254);
    for (uint8_t v : {1, 2, 3, 4, 5, 0xFF, 7, 8, 9}) pc::outb(0x3C9, v);  // 254, 255, then 0
    EXPECT_EQ(machine->dacEntry(254), (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(machine->dacEntry(255), (std::array<uint8_t, 3>{4, 5, 63}));  // six bits kept
    EXPECT_EQ(machine->dacEntry(0), (std::array<uint8_t, 3>{7, 8, 9}));
    // Nine bytes make three entries, so the index has gone 254, 255, 0 and now stands at 1.
    EXPECT_EQ(pc::inb(0x3C8), 1);
    // An entry changes only when its blue arrives.
    auto before = machine->dacEntry(20);
    pc::outb(0x3C8, 20);
    pc::outb(0x3C9, 11);
    pc::outb(0x3C9, 12);
    EXPECT_EQ(machine->dacEntry(20), before);
    // Starts a read at entry 254. The two components left over from entry 20 must not shift the
    // sequence: the first byte read is 254's red. The FFh written earlier comes back as 63.
    pc::outb(0x3C7, 254);
    std::vector<uint8_t> read;
    for (int i = 0; i < 9; ++i) read.push_back(pc::inb(0x3C9));
    EXPECT_EQ(read, (std::vector<uint8_t>{1, 2, 3, 4, 5, 63, 7, 8, 9}));
}

TEST_F(MachineTest, ModeSetLoadsTheDefaultPaletteAndClearsTheWindow) {
    static_assert(sizeof(DEFAULT_PALETTE) / sizeof(DEFAULT_PALETTE[0]) == 256);
    // Dirties the window, and the next lines blacken entry 9, so that the mode set has something
    // to clear and something to reload.
    std::fill_n(machine->videoWindow(), pc::VIDEO_WINDOW_SIZE, 0xAA);
    pc::outb(0x3C8, 9);
    for (int i = 0; i < 3; ++i) pc::outb(0x3C9, 0);
    pc::biosSetVideoMode(0x13);
    EXPECT_EQ(machine->videoMode(), 0x13);
    const uint8_t* window = machine->videoWindow();
    EXPECT_TRUE(
        std::all_of(window, window + pc::VIDEO_WINDOW_SIZE, [](uint8_t b) { return b == 0; }));
    // Literal values, so these three entries are checked without relying on the included table.
    EXPECT_EQ(machine->dacEntry(8), (std::array<uint8_t, 3>{21, 21, 21}));
    EXPECT_EQ(machine->dacEntry(9), (std::array<uint8_t, 3>{21, 21, 63}));
    EXPECT_EQ(machine->dacEntry(10), (std::array<uint8_t, 3>{21, 63, 21}));
    for (int i = 0; i < 256; ++i) {
        auto entry = machine->dacEntry(static_cast<uint8_t>(i));
        EXPECT_EQ(entry, (std::array<uint8_t, 3>{DEFAULT_PALETTE[i][0], DEFAULT_PALETTE[i][1],
                                                 DEFAULT_PALETTE[i][2]}))
            << "entry " << i;
    }
    // Bit 7 of the mode number keeps the memory.
    machine->videoWindow()[100] = 7;
    // 93h is 13h with bit 7 set, so the byte stored at offset 100 survives the mode set.
    pc::biosSetVideoMode(0x93);
    EXPECT_EQ(machine->videoWindow()[100], 7);
    pc::biosSetVideoMode(0x03);
    EXPECT_EQ(machine->videoMode(), 0x03);
}

TEST_F(MachineTest, GeometryOfTheThreeModes) {
    struct Case {
        const char* name;
        void (*enter)();
        uint16_t width, height;
        double refreshHz;
        double pixelAspect;
        bool textMode;
        uint8_t videoMode;
    };
    // The refresh rate is the dot clock over dots per line and lines per frame. For 256x256, 00h =
    // 5Fh gives 95 + 5 = 100 characters of 8 dots, and 06h with its high bits in 07h gives 547 + 2
    // = 549 lines: 25.175 MHz / 800 / 549 = 57.32 Hz. Mode 13h has 449 lines, hence 70.086 Hz. FFh
    // is the mode number expected once the registers no longer match a BIOS mode.
    const Case cases[] = {
        {"13h", [] { pc::biosSetVideoMode(0x13); }, 320, 200, 70.086, 1.2, false, 0x13},
        {"03h", [] { pc::biosSetVideoMode(0x03); }, 720, 400, 70.087, 1.35, true, 0x03},
        {"256x256",
         [] {
             pc::biosSetVideoMode(0x13);
             applyMode256();
         },
         256, 256, 57.32, 1.0, false, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.enter();
        platform::ScanFrame frame = scan(*machine);
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        EXPECT_NEAR(frame.refreshHz, c.refreshHz, 0.001);
        EXPECT_NEAR(frame.pixelAspect, c.pixelAspect, 0.001);
        EXPECT_EQ(frame.textMode, c.textMode);
        EXPECT_EQ(machine->videoMode(), c.videoMode);
        EXPECT_EQ(frame.pixels.size(), size_t{c.width} * c.height);
    }
}

TEST_F(MachineTest, PixelsComeFromTheWindowThroughThePitch) {
    uint8_t* window = machine->videoWindow();
    pc::biosSetVideoMode(0x13);
    // The high byte of the offset is added because i * 7 alone repeats every 256 bytes; all rows
    // of the 256-wide mode would then look alike and a wrong pitch would pass. The fill comes
    // after the mode set, which clears the window.
    for (uint32_t i = 0; i < pc::VIDEO_WINDOW_SIZE; ++i)
        window[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    platform::ScanFrame frame = scan(*machine);
    EXPECT_TRUE(std::equal(frame.pixels.begin(), frame.pixels.end(), window));
    // The frame's palette is flat, three bytes an entry: index 29 is the blue of entry 9.
    EXPECT_EQ(frame.dac[9 * 3 + 2], 63);
    // The 256x256 mode shows the whole window, old contents and the sync words included.
    applyMode256();
    frame = scan(*machine);
    ASSERT_EQ(frame.pixels.size(), pc::VIDEO_WINDOW_SIZE);
    EXPECT_TRUE(std::equal(frame.pixels.begin(), frame.pixels.end(), window));
    EXPECT_EQ(frame.pixels[255 * 256 + 1], window[0xFF01]);
}

TEST_F(MachineTest, DecoderFollowsTheRegisters) {
    struct Case {
        const char* name;
        PortWrite write;
        uint16_t width, height;
        double refreshHz;
        uint32_t secondRowOffset;  // window offset of pixel (0, 1)
    };
    // Each case changes mode 13h by one write. Its row offset register is 28h = 40, counted in
    // units of 8 bytes, which gives 320; word mode makes that 40 * 4 = 160 and byte mode 40 * 2 =
    // 80. The start address counts in fours, so 100 moves the picture by 400 bytes. None of these
    // registers lies in the protected range, so no unlocking is needed.
    const Case cases[] = {
        {"offset 20h", {0x3D4, 0x13, 0x20}, 320, 200, 70.086, 256},
        {"no scan doubling", {0x3D4, 0x09, 0x40}, 320, 400, 70.086, 320},
        {"double scan bit", {0x3D4, 0x09, 0xC1}, 320, 100, 70.086, 320},
        {"28 MHz clock", {0, 0, 0x67}, 320, 200, 78.847, 320},
        {"9-dot characters", {0x3C4, 0x01, 0x00}, 360, 200, 62.299, 320},
        {"word mode", {0x3D4, 0x14, 0x00}, 320, 200, 70.086, 160},
        {"byte mode", {0x3D4, 0x14, 0x00}, 320, 200, 70.086, 80},
        {"start address 100", {0x3D4, 0x0D, 100}, 320, 200, 70.086, 400 + 320},
    };
    uint8_t* window = machine->videoWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the mode again undoes the previous case's register write. It also clears the
        // window, so the pattern has to be written afterwards.
        pc::biosSetVideoMode(0x13);
        for (uint32_t i = 0; i < pc::VIDEO_WINDOW_SIZE; ++i)
            window[i] = static_cast<uint8_t>(i ^ (i >> 8));
        // Byte mode needs a second register, so this case is picked out by its name; renaming it
        // in the table would turn it into a repeat of the word mode case.
        if (std::string_view(c.name) == "byte mode") writeCrtc(0x17, 0xE3);
        play(c.write);
        platform::ScanFrame frame = scan(*machine);
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        EXPECT_NEAR(frame.refreshHz, c.refreshHz, 0.001);
        // Guards the index below: pixel number c.width is the first one of the second row.
        ASSERT_GE(frame.pixels.size(), size_t{c.width} + 1);
        EXPECT_EQ(frame.pixels[c.width], window[c.secondRowOffset]);
        // Moving the start address alone still counts as mode 13h; the other writes make the mode
        // unknown.
        EXPECT_EQ(machine->videoMode(), c.write.index == 0x0D ? 0x13 : 0xFF);
    }
}

TEST_F(MachineTest, CrtcTimingRegistersAreWriteProtected) {
    pc::biosSetVideoMode(0x13);  // leaves 11h = 8Eh: protected
    writeCrtc(0x01, 0x3F);
    writeCrtc(0x06, 0x00);
    writeCrtc(0x07, 0x00);
    writeCrtc(0x13, 0x20);  // outside the protected range
    EXPECT_EQ(readCrtc(0x01), 0x4F);
    EXPECT_EQ(readCrtc(0x06), 0xBF);
    // The write of 0 turns 1Fh into 0Fh: bit 4 is cleared and the other bits hold.
    EXPECT_EQ(readCrtc(0x07), 0x0F);  // only the line compare's bit 8 went through
    EXPECT_EQ(readCrtc(0x13), 0x20);
    EXPECT_EQ(scan(*machine).width, 320);
    writeCrtc(0x11, 0x0E);
    writeCrtc(0x01, 0x3F);
    EXPECT_EQ(readCrtc(0x01), 0x3F);
    // 3Fh means 64 characters of 8 dots, and two dots make a pixel here: 256.
    EXPECT_EQ(scan(*machine).width, 256);
    // After the 256x256 sequence the protection is back on.
    pc::biosSetVideoMode(0x13);
    applyMode256();
    writeCrtc(0x00, 0x11);
    EXPECT_EQ(readCrtc(0x00), 0x5F);
    // The registers answer at 3Bxh only with mono addressing.
    pc::outb(0x3B4, 0x13);
    // The mode uses colour addressing, so nothing answers at this port and the read gives FFh.
    EXPECT_EQ(pc::inb(0x3B5), 0xFF);
}

TEST_F(MachineTest, RetraceBitPeriodAndDuration) {
    pc::biosSetVideoMode(0x13);
    std::vector<uint64_t> rises, falls;
    // Taken before the loop so that polling which begins inside a retrace is not counted as a
    // rise.
    bool inRetrace = (pc::inb(0x3DA) & 0x08) != 0;
    bool displayOffInRetrace = true;
    // Only the status reads move the clock in this loop; it ends because each of them lets
    // emulated time pass.
    while (rises.size() < 6) {
        uint8_t status = pc::inb(0x3DA);
        bool now = (status & 0x08) != 0;
        if (now) displayOffInRetrace = displayOffInRetrace && (status & 0x01);
        if (now && !inRetrace) rises.push_back(machine->now());
        // A fall counts only after the first rise, so falls[i] always closes the retrace that
        // rises[i] opened. Stopping at the sixth rise leaves five falls.
        if (!now && inRetrace && !rises.empty()) falls.push_back(machine->now());
        inRetrace = now;
    }
    const double frameNs = 1e9 / 70.086;
    const double retraceNs = 2 * 800 * 1e9 / 25.175e6;  // lines 412 and 413
    // An edge is seen only at the next poll, so a measured interval can be off by up to one step
    // either way.
    const double step = 3500;                           // one catch-up
    for (size_t i = 1; i < rises.size(); ++i)
        EXPECT_NEAR(static_cast<double>(rises[i] - rises[i - 1]), frameNs, step + 1);
    for (size_t i = 0; i < falls.size(); ++i)
        EXPECT_NEAR(static_cast<double>(falls[i] - rises[i]), retraceNs, step + 1);
    EXPECT_TRUE(displayOffInRetrace);
}

TEST_F(MachineTest, RefreshesAtEveryRetraceStart) {
    std::vector<uint64_t> refreshes, times;
    machine->setRefreshListener([&](platform::Machine& m, uint64_t refresh) {
        refreshes.push_back(refresh);
        times.push_back(m.now());
    });
    uint64_t start = machine->now();  // the new timing's first frame begins at the mode set
    pc::biosSetVideoMode(0x13);
    runFor(SECOND);
    // The first refresh comes 412 lines in, at about 13.09 ms, and the others follow every 14.27
    // ms. The 70th falls near 997.6 ms and the 71st after the second is over.
    ASSERT_EQ(refreshes.size(), 70u);  // 70.086 Hz
    EXPECT_EQ(refreshes.front() + 69, refreshes.back());
    const double lineNs = 800 * 1e9 / 25.175e6;
    EXPECT_NEAR(static_cast<double>(times[0] - start), 412 * lineNs, 3501);
    // Checks 69 periods at once with the tolerance of a single catch-up, so an error that grew
    // with each frame would show.
    EXPECT_NEAR(static_cast<double>(times[69] - times[0]), 69e9 / 70.086, 3501);
    // The 256x256 mode refreshes at its own rate.
    applyMode256();
    // Emptied after the switch, so that only refreshes at the new rate are counted. The listener
    // itself stays installed across the mode change.
    refreshes.clear();
    runFor(SECOND);
    EXPECT_EQ(refreshes.size(), 57u);
}

TEST_F(MachineTest, ListenerAbortLeavesExec) {
    static int calls;
    // The static outlives the test body, so it is reset here for a repeated run in the same
    // process.
    calls = 0;
    machine->setRefreshListener([](platform::Machine&, uint64_t) {
        if (++calls == 3) throw platform::MachineAbort{};
    });
    // The program never returns by itself: the third refresh throws inside catchUp, and the
    // exception has to pass through exec to the caller. A dosExit, in contrast, becomes exec's
    // return value.
    EXPECT_THROW(machine->exec(
                     [](const std::vector<std::string>&) {
                         for (;;) pc::catchUp();
                         // Never reached; it gives the lambda its int return type.
                         return 0;
                     },
                     {}),
                 platform::MachineAbort);
}
