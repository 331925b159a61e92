// SPDX-License-Identifier: MIT
// Keys that a frontend presses for the user, on a program that hooks the keyboard itself. A key
// pressed before the program has taken vector 9 would only reach the system's handler, which
// drops it; here it waits until the program listens and reaches it then. Once the program has
// listened, keys go out at once to whoever holds the vector, as a real key would (after the
// program gives the keyboard back, the system's handler).
#pragma once

#include <cstdint>
#include <deque>

#include "platform/machine.h"

namespace player {

class KeyFeed {
  public:
    static constexpr uint8_t KEYBOARD_VECTOR = 9;

    // Notes the system's handler; before the program runs.
    void attach(const platform::Machine& machine) {
        systemHandler_ = machine.vector(KEYBOARD_VECTOR);
        listened_ = false;
        waiting_.clear();
    }

    // Sends `scancode` now, or keeps it until the program listens.
    void press(platform::Machine& machine, uint8_t scancode) {
        waiting_.push_back(scancode);
        deliver(machine);
    }

    // At every refresh: sends what waits once the program has taken the keyboard.
    void deliver(platform::Machine& machine) {
        if (!listened_ && machine.vector(KEYBOARD_VECTOR) != systemHandler_) listened_ = true;
        if (!listened_) return;
        for (uint8_t scancode : waiting_) machine.pressKey(scancode);
        waiting_.clear();
    }

    bool waiting() const { return !waiting_.empty(); }

  private:
    pc::InterruptProc systemHandler_ = nullptr;  // on vector 9 when the run began
    bool listened_ = false;                      // the program has taken vector 9 once
    std::deque<uint8_t> waiting_;                // pressed before it did
};

}  // namespace player
