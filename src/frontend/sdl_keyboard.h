// SPDX-License-Identifier: MIT
// Host keys as the emulated PC/AT keyboard sends them: scan code set 1.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <string_view>

#include "player/keys.h"

namespace frontend {

constexpr uint8_t EXTENDED_PREFIX = 0xE0;  // sent before the code of an extended key
constexpr uint8_t BREAK_BIT = 0x80;        // a release is the make code with bit 7 set

struct KeyBytes {
    uint8_t count = 0;  // 0 for a key the PC keyboard does not have
    uint8_t bytes[2] = {0, 0};
};

// The bytes the keyboard sends when `key` goes down (pressed) or up.
KeyBytes setOneBytes(SDL_Scancode key, bool pressed);

// The player's key for `key` held with `modifiers`, from the one table of keys (player/keys.h),
// or nullptr for a key that goes to the emulated keyboard. A key that the table has only without
// a modifier takes it with Shift or Ctrl held too (Ctrl+Space pauses).
const player::PlayerKey* playerKeyFor(SDL_Scancode key, uint16_t modifiers);

// The scan code of a key of the player's table by its KeyboardEvent.code; SDL_SCANCODE_UNKNOWN
// for a code the window does not know.
SDL_Scancode scancodeOf(std::string_view code);

}  // namespace frontend
