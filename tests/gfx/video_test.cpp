// SPDX-License-Identifier: MIT
// The toolkit base: integer helpers, block fills and copies, the row table, the DAC and the
// retrace wait, on the emulated machine.
#include "gfx/video.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "support/test_machine.h"

namespace {

// Exercises the low-level gfx helpers, on plain buffers where memory is enough and on an emulated
// machine where video memory, the DAC or time matter. Buffer tests surround the target with a
// guard value to show where writing stops. Timing tests read the machine's own clock, so their
// results do not depend on the host's speed. The gfx tables are shared module state, which the
// fixture resets before each test.
constexpr uint8_t GUARD = 0xEE;  // fills and copies must leave bytes beyond their count alone

class VideoTest : public ::testing::Test {
  protected:
    void SetUp() override { gfx::resetModuleState(); }

    platform::Machine machine{testing_support::testConfig()};
};

// The helper has already run when the table is built; the loop only compares.
struct IntCase {
    const char* what;
    int16_t result;
    int16_t expected;
};

// clampInt takes the low bound, the value, then the high bound. When the bounds cross, the high
// one wins: with 5 and 3 the answer is 3 for both 0 and 9.
TEST_F(VideoTest, IntegerHelpersCompareSigned) {
    const IntCase cases[] = {
        {"clamp above", gfx::clampInt(0, 13, 7), 7},
        {"clamp below", gfx::clampInt(0, -2, 7), 0},
        {"clamp inside", gfx::clampInt(0, 5, 7), 5},
        {"clamp lo > hi gives hi", gfx::clampInt(5, 0, 3), 3},
        {"clamp lo > hi, x above both", gfx::clampInt(5, 9, 3), 3},
        {"max signed", gfx::maxInt(-1, 1), 1},
        {"min signed", gfx::minInt(-32768, 0), -32768},
        {"min equal", gfx::minInt(4, 4), 4},
        {"max extremes", gfx::maxInt(-32768, 32767), 32767},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST_F(VideoTest, FillBytesStoresExactlyCountBytes) {
    // 0 must store nothing, and 64000 is a full 320x200 screen; the buffer leaves one guard byte
    // on either side of that.
    for (uint16_t count : {0, 1, 2, 5, 64000}) {
        std::vector<uint8_t> buffer(64002, GUARD);
        gfx::fillBytes(buffer.data() + 1, count, 0x5A);
        EXPECT_EQ(buffer[0], GUARD) << count;
        for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(buffer[1 + i], 0x5A) << count << " @" << i;
        EXPECT_EQ(buffer[1 + count], GUARD) << count;
    }
}

TEST_F(VideoTest, FillWordsAndDwordsStoreLittleEndianUnits) {
    std::vector<uint8_t> buffer(4100, GUARD);
    // 2048 words are 4096 bytes. Both halves of 0x8080 are equal, so this checks the count only;
    // the byte order needs the 0x1234 below.
    gfx::fillWords(buffer.data(), 2048, 0x8080);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(buffer[i], 128) << i;
    EXPECT_EQ(buffer[4096], GUARD);

    std::fill(buffer.begin(), buffer.end(), GUARD);
    gfx::fillWords(buffer.data(), 2, 0x1234);
    EXPECT_EQ((std::vector<uint8_t>(buffer.begin(), buffer.begin() + 5)),
              (std::vector<uint8_t>{0x34, 0x12, 0x34, 0x12, GUARD}));

    std::fill(buffer.begin(), buffer.end(), GUARD);
    gfx::fillDwords(buffer.data(), 2, 0x11223344);
    EXPECT_EQ((std::vector<uint8_t>(buffer.begin(), buffer.begin() + 9)),
              (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11, GUARD}));
}

TEST_F(VideoTest, CopyDwordsMovesCountUnitsSourceFirst) {
    std::array<uint8_t, 80> src{};
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i + 1);
    std::array<uint8_t, 80> dest{};
    dest.fill(GUARD);
    // The source comes first, unlike in memcpy, and the count is in units of four bytes: 16 units
    // are 64 bytes.
    gfx::copyDwords(src.data(), dest.data(), 16);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(dest[i], i + 1) << i;
    EXPECT_EQ(dest[64], GUARD);
    EXPECT_EQ(src[0], 1);  // the source is read, never written
}

TEST_F(VideoTest, CopyDwordsOverlappingUpwardRepeatsTheFirstUnitLikeAStringMove) {
    std::array<uint8_t, 16> buffer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The target starts one unit after the source, so each unit is overwritten with 1, 2, 3, 4
    // just before it is read. A memmove would shift 1 to 12 up instead, so it cannot replace the
    // forward copy.
    gfx::copyDwords(buffer.data(), buffer.data() + 4, 3);
    EXPECT_EQ(buffer, (std::array<uint8_t, 16>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
}

TEST_F(VideoTest, OnlyWritesIntoVideoMemoryCostBusTime) {
    std::vector<uint8_t> ram(256);
    const uint64_t start = machine.now();
    // Plain memory must leave the emulated clock where it is, whether filled or copied.
    gfx::fillBytes(ram.data(), 255, 1);
    gfx::copyDwords(ram.data(), ram.data() + 128, 16);
    EXPECT_EQ(machine.now(), start);

    uint8_t* screen = gfx::framebuffer();
    // These five bytes set the price for the rest. All four writes come to 55 bytes, 11 times as
    // many, so a cost per call or per unit would break the exact match.
    gfx::fillBytes(screen, 5, 1);
    const uint64_t afterFive = machine.now();
    EXPECT_GT(afterFive, start);
    gfx::fillWords(screen, 5, 1);
    gfx::fillDwords(screen, 5, 1);
    gfx::copyDwords(ram.data(), screen, 5);
    // Cost goes by bytes: 5 + 10 + 20 + 20 bytes in all.
    EXPECT_EQ(machine.now() - start, (afterFive - start) * 11);
}

TEST_F(VideoTest, RowTableSpansTheScreenAndResets) {
    gfx::initRowTables();
    for (uint16_t y = 0; y < gfx::SCREEN_HEIGHT; ++y) ASSERT_EQ(gfx::rowOffset320[y], y * 320);
    // 199 * 320, the start of the last row.
    EXPECT_EQ(gfx::rowOffset320[199], 63680);
    gfx::resetModuleState();
    EXPECT_EQ(gfx::rowOffset320[199], 0);
}

TEST_F(VideoTest, FramebufferIsTheVideoWindow) {
    // Both must be the same pointer, since tests write through one and the machine shows the
    // other.
    EXPECT_EQ(gfx::framebuffer(), machine.videoWindow());
}

TEST_F(VideoTest, ModeSetsGoThroughTheBios) {
    gfx::setMode13h();
    EXPECT_EQ(machine.videoMode(), 0x13);
    gfx::setTextMode();
    EXPECT_EQ(machine.videoMode(), 0x03);
}

TEST_F(VideoTest, DacColoursLandInTheirEntries) {
    gfx::setMode13h();
    gfx::setDacColour(200, 1, 2, 3);
    // 63 is the top of a 6-bit DAC level. Entry 7 is set after 200 to show that each call picks
    // its own entry and does not continue from the last.
    gfx::setDacColour(7, 63, 0, 31);
    gfx::setDacColour(255, 10, 20, 30);
    EXPECT_EQ(machine.dacEntry(200), (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(machine.dacEntry(7), (std::array<uint8_t, 3>{63, 0, 31}));
    EXPECT_EQ(machine.dacEntry(255), (std::array<uint8_t, 3>{10, 20, 30}));
    EXPECT_EQ(machine.dacEntry(8), (std::array<uint8_t, 3>{21, 21, 21}));  // default left alone
}

TEST_F(VideoTest, RetraceWaitReturnsAtTheStartOfTheNextRetrace) {
    gfx::setMode13h();
    uint64_t refreshes = 0;
    uint64_t lastRefreshAt = 0;
    // Notes the emulated time of each refresh, the reference the wait is measured against.
    machine.setRefreshListener([&](platform::Machine& m, uint64_t) {
        ++refreshes;
        lastRefreshAt = m.now();
    });
    // The wait may return slightly after the retrace begins; 20000 ns is a small margin beside a
    // refresh of about 14.27 million ns.
    constexpr uint64_t FEW_PORT_READS_NS = 20000;
    constexpr double REFRESH_NS = 1e9 / 70.086;

    gfx::waitVerticalRetrace();
    // Only a baseline: the test asks for at least one refresh by now, and for exactly one more
    // after the second wait.
    const uint64_t first = refreshes;
    ASSERT_GE(first, 1u);
    EXPECT_LT(machine.now() - lastRefreshAt, FEW_PORT_READS_NS);
    const uint64_t firstAt = lastRefreshAt;

    // Called inside that retrace, the wait lets it end and returns at the next one.
    gfx::waitVerticalRetrace();
    EXPECT_EQ(refreshes, first + 1);
    EXPECT_LT(machine.now() - lastRefreshAt, FEW_PORT_READS_NS);
    // The two retraces must lie one refresh period apart, so a wait that returned within the same
    // retrace fails.
    EXPECT_NEAR(static_cast<double>(lastRefreshAt - firstAt), REFRESH_NS, FEW_PORT_READS_NS);
}

}  // namespace
