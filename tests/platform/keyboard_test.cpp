// SPDX-License-Identifier: MIT
// The keyboard: queued bytes arrive one at a time through IRQ1, port 60h and the port 61h
// acknowledge.
#include <vector>

#include "platform_fixture.h"

using namespace platform_test;

namespace {

constexpr uint8_t KEYBOARD_VECTOR = 9;

std::vector<uint8_t> received;
std::vector<uint8_t> portBWrites;

// What the part's handler does: read, acknowledge through port B bit 7, end-of-interrupt.
void acknowledgingHandler() {
    received.push_back(pc::inb(0x60));
    uint8_t portB = pc::inb(0x61);
    pc::outb(0x61, portB | 0x80);
    portBWrites.push_back(pc::inb(0x61));
    pc::outb(0x61, portB);
    pc::outb(0x20, 0x20);
}

// Sends the end-of-interrupt but never takes the byte.
void ignoringHandler() {
    received.push_back(0xEE);
    pc::outb(0x20, 0x20);
}

class KeyboardTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        received.clear();
        portBWrites.clear();
    }
};

}  // namespace

TEST_F(KeyboardTest, BytesArriveInTurnThroughIrq1) {
    pc::dosSetVector(KEYBOARD_VECTOR, acknowledgingHandler);
    for (uint8_t code : {0x01, 0x81, 0x1C, 0x9C}) machine->pressKey(code);
    EXPECT_TRUE(received.empty());  // nothing happens before a catch-up
    runFor(20 * platform_test::MS);
    EXPECT_EQ(received, (std::vector<uint8_t>{0x01, 0x81, 0x1C, 0x9C}));
    ASSERT_EQ(portBWrites.size(), 4u);
    EXPECT_TRUE(portBWrites[0] & 0x80);  // port B reads back what was written
    EXPECT_FALSE(pc::inb(0x61) & 0x80);
    EXPECT_EQ(pc::inb(0x64) & 0x01, 0);  // output buffer empty
}

TEST_F(KeyboardTest, NextByteWaitsUntilTheLatchIsTaken) {
    pc::dosSetVector(KEYBOARD_VECTOR, ignoringHandler);
    machine->pressKey(0x1E);
    machine->pressKey(0x9E);
    runFor(20 * platform_test::MS);
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(pc::inb(0x64) & 0x01, 1);
    EXPECT_EQ(pc::inb(0x60), 0x1E);  // taking it lets the second one come
    runFor(20 * platform_test::MS);
    EXPECT_EQ(received.size(), 2u);
    EXPECT_EQ(pc::inb(0x60), 0x9E);
}

TEST_F(KeyboardTest, BiosHandlerConsumesKeys) {
    // Keys pressed while the BIOS owns vector 9 are taken and dropped; none waits for the next
    // owner of the vector.
    machine->pressKey(0x01);
    machine->pressKey(0x81);
    runFor(20 * platform_test::MS);
    EXPECT_EQ(pc::inb(0x64) & 0x01, 0);
    pc::dosSetVector(KEYBOARD_VECTOR, acknowledgingHandler);
    runFor(20 * platform_test::MS);
    EXPECT_TRUE(received.empty());
    machine->pressKey(0x39);
    runFor(20 * platform_test::MS);
    EXPECT_EQ(received, (std::vector<uint8_t>{0x39}));
}
