// SPDX-License-Identifier: MIT
// The 256x256 mode as the emulated VGA decodes it from the registers the table writes.
#include "gfx/mode256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "gfx/video.h"
#include "platform/machine.h"
#include "support/test_machine.h"

namespace {

constexpr double VGA_25MHZ = 25.175e6;
constexpr double VGA_28MHZ = 28.322e6;
constexpr double DOTS_PER_LINE = 800;  // 100 character clocks of 8 dots
constexpr double MODE256_HZ = VGA_25MHZ / (DOTS_PER_LINE * 549);
constexpr double MODE13H_HZ = VGA_25MHZ / (DOTS_PER_LINE * 449);
constexpr double HZ_TOLERANCE = 0.01;

constexpr uint16_t CRTC_INDEX = 0x3D4;
constexpr uint16_t CRTC_DATA = 0x3D5;

class Mode256Test : public ::testing::Test {
  protected:
    void SetUp() override { gfx::setMode13h(); }

    platform::ScanFrame scan() const {
        platform::ScanFrame frame;
        machine.scanOut(frame);
        return frame;
    }

    static void writeCrtc(uint8_t index, uint8_t value) {
        pc::outb(CRTC_INDEX, index);
        pc::outb(CRTC_DATA, value);
    }

    platform::Machine machine{testing_support::testConfig()};
};

TEST_F(Mode256Test, ShowsTheWholeWindowAs256RowsOf256InTheOldPalette) {
    uint8_t* window = gfx::framebuffer();
    for (uint32_t i = 0; i < pc::VIDEO_WINDOW_SIZE; ++i) {
        window[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    gfx::setDacColour(200, 1, 2, 3);
    std::array<std::array<uint8_t, 3>, 256> dacBefore;
    for (int i = 0; i < 256; ++i) dacBefore[i] = machine.dacEntry(static_cast<uint8_t>(i));

    gfx::setMode256x256();

    const platform::ScanFrame frame = scan();
    EXPECT_EQ(frame.width, 256);
    EXPECT_EQ(frame.height, 256);
    EXPECT_NEAR(frame.refreshHz, MODE256_HZ, HZ_TOLERANCE);
    EXPECT_DOUBLE_EQ(frame.pixelAspect, 1.0);
    EXPECT_FALSE(frame.textMode);
    EXPECT_EQ(machine.videoMode(), 0xFF);
    // Byte y * 256 + x is pixel (x, y), the sync words included (first pixels of row 255).
    ASSERT_EQ(frame.pixels.size(), pc::VIDEO_WINDOW_SIZE);
    EXPECT_TRUE(std::equal(frame.pixels.begin(), frame.pixels.end(), window));
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(machine.dacEntry(static_cast<uint8_t>(i)), dacBefore[i]) << "entry " << i;
    }
}

TEST_F(Mode256Test, LeavesTheHorizontalAndVerticalTimingWriteProtected) {
    gfx::setMode256x256();

    writeCrtc(0x01, 0x4F);  // horizontal display end for 320 pixels
    writeCrtc(0x06, 0x0D);  // a shorter vertical total
    platform::ScanFrame frame = scan();
    EXPECT_EQ(frame.width, 256);
    EXPECT_NEAR(frame.refreshHz, MODE256_HZ, HZ_TOLERANCE);

    // With the protection lifted the same writes take effect.
    pc::outb(CRTC_INDEX, 0x11);
    pc::outb(CRTC_DATA, static_cast<uint8_t>(pc::inb(CRTC_DATA) & 0x7F));
    writeCrtc(0x01, 0x4F);
    writeCrtc(0x06, 0x0D);
    frame = scan();
    EXPECT_EQ(frame.width, 320);
    EXPECT_NEAR(frame.refreshHz, VGA_25MHZ / (DOTS_PER_LINE * 527), HZ_TOLERANCE);
}

TEST_F(Mode256Test, BiosModeSetRestoresMode13h) {
    gfx::setMode256x256();
    gfx::setMode13h();
    const platform::ScanFrame frame = scan();
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 200);
    EXPECT_NEAR(frame.refreshHz, MODE13H_HZ, HZ_TOLERANCE);
    EXPECT_EQ(machine.videoMode(), 0x13);
}

// One value of the table changed: the picture the machine decodes changes with it.
struct ChangedWrite {
    const char* name;
    size_t step;  // 0-based entry of the table
    uint8_t value;
    uint16_t width;
    uint16_t height;
    double refreshHz;
};

class Mode256ChangedWriteTest : public Mode256Test,
                                public ::testing::WithParamInterface<ChangedWrite> {};

TEST_P(Mode256ChangedWriteTest, GivesItsOwnGeometry) {
    const ChangedWrite& change = GetParam();
    std::vector<gfx::RegisterWrite> writes(std::begin(gfx::mode256Registers),
                                           std::end(gfx::mode256Registers));
    ASSERT_LT(change.step, writes.size());
    writes[change.step].value = change.value;

    gfx::playRegisterWrites(writes);

    const platform::ScanFrame frame = scan();
    EXPECT_EQ(frame.width, change.width);
    EXPECT_EQ(frame.height, change.height);
    EXPECT_NEAR(frame.refreshHz, change.refreshHz, HZ_TOLERANCE);
}

INSTANTIATE_TEST_SUITE_P(
    OneValue, Mode256ChangedWriteTest,
    ::testing::Values(
        ChangedWrite{"DotClock28MHz", 1, 0xE7, 256, 256, VGA_28MHZ / (DOTS_PER_LINE * 549)},
        ChangedWrite{"DisplayEnd80Chars", 3, 0x4F, 320, 256, MODE256_HZ},
        ChangedWrite{"VerticalTotal527", 8, 0x0D, 256, 256, VGA_25MHZ / (DOTS_PER_LINE * 527)},
        ChangedWrite{"FourScanLinesARow", 11, 0x63, 256, 128, MODE256_HZ},
        ChangedWrite{"DisplayEnd384Lines", 14, 0x7F, 256, 192, MODE256_HZ}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Mode256Test, RowPitchComesFromTheOffsetRegister) {
    uint8_t* window = gfx::framebuffer();
    for (uint32_t i = 0; i < pc::VIDEO_WINDOW_SIZE; ++i) window[i] = static_cast<uint8_t>(i % 251);
    std::vector<gfx::RegisterWrite> writes(std::begin(gfx::mode256Registers),
                                           std::end(gfx::mode256Registers));
    writes[15].value = 0x28;  // 40 doublewords: 320 bytes a row

    gfx::playRegisterWrites(writes);

    const platform::ScanFrame frame = scan();
    ASSERT_EQ(frame.width, 256);
    ASSERT_GE(frame.pixels.size(), 2u * 256);
    EXPECT_EQ(frame.pixels[256], window[320]);  // pixel (0, 1)
    EXPECT_EQ(frame.pixels[256 + 5], window[325]);
}

}  // namespace
