/*
 * Checks both ways a key press can go: to the emulated PC keyboard as set 1 scan code bytes, or to
 * the player as one of its own actions. The byte tests compare a few known keys, then sweep all of
 * SDL's scancodes for the rules that tie make and break codes together. The last test starts from
 * the player's key table, looks each window key up as SDL would report it, and then tries presses
 * near those bindings.
 */
#include "frontend/sdl_keyboard.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(SDL_Scancode key, bool pressed) {
    const frontend::KeyBytes k = frontend::setOneBytes(key, pressed);
    EXPECT_LE(k.count, std::size(k.bytes)) << SDL_GetScancodeName(key);
    // The count is clamped as well as checked, because EXPECT_LE lets the function run on and a
    // count too large would read past the array.
    return {k.bytes, k.bytes + std::min<size_t>(k.count, std::size(k.bytes))};
}

TEST(SdlKeyboard, KeysSendSetOneMakeAndBreakCodes) {
    struct Case {
        SDL_Scancode key;
        std::vector<uint8_t> make, release;
    };
    // Releasing a key sets bit 7 of its last byte: Up is E0 48 down and E0 C8 up. The E0 prefix is
    // all that separates the keypad's Enter from the main one, as both send 1C.
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, {0x01}, {0x81}},
        {SDL_SCANCODE_A, {0x1E}, {0x9E}},
        {SDL_SCANCODE_SPACE, {0x39}, {0xB9}},
        {SDL_SCANCODE_RETURN, {0x1C}, {0x9C}},
        {SDL_SCANCODE_F12, {0x58}, {0xD8}},
        {SDL_SCANCODE_KP_5, {0x4C}, {0xCC}},
        {SDL_SCANCODE_UP, {0xE0, 0x48}, {0xE0, 0xC8}},
        {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
        {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}},
        {SDL_SCANCODE_APPLICATION, {}, {}},  // not on the PC keyboard
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytesOf(c.key, true), c.make) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(bytesOf(c.key, false), c.release) << SDL_GetScancodeName(c.key);
    }
}

TEST(SdlKeyboard, NoTwoKeysShareCodesAndMakeCodesHaveBitSevenClear) {
    std::set<std::vector<uint8_t>> seen;
    int mapped = 0;
    for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
        const auto key = static_cast<SDL_Scancode>(k);
        const std::vector<uint8_t> make = bytesOf(key, true);
        // A scancode without a place on the PC keyboard gives no bytes. Skipping it here also
        // keeps back() below from being called on an empty vector.
        if (make.empty()) continue;
        ++mapped;
        EXPECT_EQ(make.back() & frontend::BREAK_BIT, 0) << SDL_GetScancodeName(key);
        // The break code is the make code with bit 7 set on its last byte, prefix and all.
        std::vector<uint8_t> release = make;
        release.back() |= frontend::BREAK_BIT;
        EXPECT_EQ(bytesOf(key, false), release) << SDL_GetScancodeName(key);
        EXPECT_TRUE(seen.insert(make).second) << SDL_GetScancodeName(key);
    }
    EXPECT_EQ(mapped, 100);  // the 101-key layout less Pause and Print Screen, plus the 102nd key
}

// The window binds every key of the player's table that is the window's, by its scan code, with
// its modifier; the rest go to the emulated keyboard.
TEST(SdlKeyboard, TheWindowBindsThePlayersKeysAndTheirModifiers) {
    for (const player::PlayerKey& key : player::playerKeys()) {
        if ((key.frontends & player::IN_WINDOW) == 0) continue;
        const SDL_Scancode scancode = frontend::scancodeOf(key.code);
        ASSERT_NE(scancode, SDL_SCANCODE_UNKNOWN) << key.code;
        // The table says just Alt or Ctrl while SDL reports left and right apart, so one side of
        // each is tried here; Ctrl's other side comes in the cases below.
        const uint16_t modifiers = key.modifier == player::KeyModifier::Alt    ? KMOD_LALT
                                   : key.modifier == player::KeyModifier::Ctrl ? KMOD_RCTRL
                                                                               : KMOD_NONE;
        const player::PlayerKey* bound = frontend::playerKeyFor(scancode, modifiers);
        ASSERT_NE(bound, nullptr) << key.name;
        // The action is compared rather than the entry's address, so two entries that do the same
        // thing may stand in for each other.
        EXPECT_EQ(bound->action, key.action) << key.name;
    }
    struct Case {
        SDL_Scancode key;
        uint16_t modifiers;
        bool players;
    };
    // Return and Q without their modifiers belong to the program. Space and the period stay the
    // player's even with a Ctrl or Shift held.
    const Case cases[] = {
        {SDL_SCANCODE_RETURN, KMOD_NONE, false}, {SDL_SCANCODE_Q, KMOD_NONE, false},
        {SDL_SCANCODE_F4, KMOD_NONE, false},     {SDL_SCANCODE_A, KMOD_NONE, false},
        {SDL_SCANCODE_SPACE, KMOD_LCTRL, true},  {SDL_SCANCODE_PERIOD, KMOD_LSHIFT, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frontend::playerKeyFor(c.key, c.modifiers) != nullptr, c.players)
            << SDL_GetScancodeName(c.key) << " with modifiers " << c.modifiers;
    }
}

}  // namespace
