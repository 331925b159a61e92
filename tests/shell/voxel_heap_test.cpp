// SPDX-License-Identifier: MIT
// The whole part under a conventional-memory limit too small for the voxel window's height map:
// the run ends in order with the heap-overflow code.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "shell/heap.h"
#include "shell/main.h"
#include "shell/sync.h"
#include "support/test_machine.h"
#include "windows/voxel_internal.h"

namespace {

constexpr uint8_t TIMER_VECTOR = 8;
constexpr uint8_t KEYBOARD_VECTOR = 9;
constexpr uint16_t PIC_COMMAND_PORT = 0x20;
constexpr uint8_t END_OF_INTERRUPT = 0x20;
constexpr uint8_t TEXT_MODE = 0x03;
// Runs of the host's handler (about 18 a second) after which it lets the part end normally, so
// that a part that never runs out of memory fails the test instead of running for ever.
constexpr uint32_t GIVE_UP_CALLS = 20000;

uint32_t hostCalls = 0;

void writeWord(uint16_t offset, uint16_t value) {
    uint8_t* window = pc::videoWindow();
    window[offset] = static_cast<uint8_t>(value);
    window[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// A host that keeps the music at the voxel window's first position.
void testHostHandler() {
    ++hostCalls;
    const bool giveUp = hostCalls > GIVE_UP_CALLS;
    writeWord(shell::SYNC_ORDER_OFFSET, giveUp ? shell::END_ORDER : shell::VOXEL_START_ORDER);
    writeWord(shell::SYNC_ROW_OFFSET, giveUp ? shell::FINALE_END_ROW : 0);
    pc::outb(PIC_COMMAND_PORT, END_OF_INTERRUPT);
}

int hostedPart(const std::vector<std::string>& args) {
    pc::dosSetVector(TIMER_VECTOR, testHostHandler);
    return shell::programMain(args);
}

TEST(VoxelHeapEndToEnd, MissingHeightMapEndsThePartWith203InTextModeWithTheVectorsBack) {
    auto config = testing_support::testConfig();
    config.conventionalMemoryKB = 256;  // what DOS, the host and the part leave: under one map
    platform::Machine machine(config);
    hostCalls = 0;
    const pc::InterruptProc keyboardBefore = machine.vector(KEYBOARD_VECTOR);

    const int code = machine.exec(hostedPart, {});

    EXPECT_EQ(code, shell::HEAP_OVERFLOW_EXIT_CODE);
    EXPECT_LE(hostCalls, GIVE_UP_CALLS);
    EXPECT_EQ(machine.videoMode(), TEXT_MODE);
    EXPECT_EQ(machine.vector(TIMER_VECTOR), testHostHandler);
    EXPECT_EQ(machine.vector(KEYBOARD_VECTOR), keyboardBefore);
    EXPECT_EQ(machine.pitDivisor(), 65536u);
    // It ran out at the first terrain step, where the height map is taken.
    EXPECT_EQ(windows::voxel::currentStage, windows::voxel::voxelTerrainStage);
    EXPECT_EQ(windows::voxel::voxelCounter, 0);
    EXPECT_EQ(windows::voxel::heightMap, nullptr);
}

}  // namespace
