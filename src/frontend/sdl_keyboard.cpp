/*
 * Looks SDL scancodes up in two fixed tables: one gives the set-1 bytes for the emulated keyboard,
 * the other links the player's keys with their names. playerKeyFor says whether a key belongs to
 * the player, and setOneBytes gives the bytes for one bound for the emulated machine. Neither
 * calls the other, so the caller decides which to ask first. The lookups are linear scans that
 * keep nothing between calls, so press state and modifiers have to be passed in.
 */
#include "frontend/sdl_keyboard.h"

#include <array>

namespace frontend {

namespace {

// The make code alone does not identify a key: Enter and keypad Enter share 0x1C, Left and Right
// Ctrl share 0x1D, and only the extended flag tells them apart. Every make code in the table is
// below 0x80, which leaves bit 7 free to mark a release.
struct KeyCode {
    SDL_Scancode key;
    uint8_t make;   // set-1 make code
    bool extended;  // preceded by E0h
};

// The 101-key layout. Pause and Print Screen send longer sequences and are left out.
constexpr std::array KEY_CODES{
    KeyCode{SDL_SCANCODE_ESCAPE, 0x01, false},
    KeyCode{SDL_SCANCODE_1, 0x02, false},
    KeyCode{SDL_SCANCODE_2, 0x03, false},
    KeyCode{SDL_SCANCODE_3, 0x04, false},
    KeyCode{SDL_SCANCODE_4, 0x05, false},
    KeyCode{SDL_SCANCODE_5, 0x06, false},
    KeyCode{SDL_SCANCODE_6, 0x07, false},
    KeyCode{SDL_SCANCODE_7, 0x08, false},
    KeyCode{SDL_SCANCODE_8, 0x09, false},
    KeyCode{SDL_SCANCODE_9, 0x0A, false},
    KeyCode{SDL_SCANCODE_0, 0x0B, false},
    KeyCode{SDL_SCANCODE_MINUS, 0x0C, false},
    KeyCode{SDL_SCANCODE_EQUALS, 0x0D, false},
    KeyCode{SDL_SCANCODE_BACKSPACE, 0x0E, false},
    KeyCode{SDL_SCANCODE_TAB, 0x0F, false},
    KeyCode{SDL_SCANCODE_Q, 0x10, false},
    KeyCode{SDL_SCANCODE_W, 0x11, false},
    KeyCode{SDL_SCANCODE_E, 0x12, false},
    KeyCode{SDL_SCANCODE_R, 0x13, false},
    KeyCode{SDL_SCANCODE_T, 0x14, false},
    KeyCode{SDL_SCANCODE_Y, 0x15, false},
    KeyCode{SDL_SCANCODE_U, 0x16, false},
    KeyCode{SDL_SCANCODE_I, 0x17, false},
    KeyCode{SDL_SCANCODE_O, 0x18, false},
    KeyCode{SDL_SCANCODE_P, 0x19, false},
    KeyCode{SDL_SCANCODE_LEFTBRACKET, 0x1A, false},
    KeyCode{SDL_SCANCODE_RIGHTBRACKET, 0x1B, false},
    KeyCode{SDL_SCANCODE_RETURN, 0x1C, false},
    KeyCode{SDL_SCANCODE_LCTRL, 0x1D, false},
    KeyCode{SDL_SCANCODE_A, 0x1E, false},
    KeyCode{SDL_SCANCODE_S, 0x1F, false},
    KeyCode{SDL_SCANCODE_D, 0x20, false},
    KeyCode{SDL_SCANCODE_F, 0x21, false},
    KeyCode{SDL_SCANCODE_G, 0x22, false},
    KeyCode{SDL_SCANCODE_H, 0x23, false},
    KeyCode{SDL_SCANCODE_J, 0x24, false},
    KeyCode{SDL_SCANCODE_K, 0x25, false},
    KeyCode{SDL_SCANCODE_L, 0x26, false},
    KeyCode{SDL_SCANCODE_SEMICOLON, 0x27, false},
    KeyCode{SDL_SCANCODE_APOSTROPHE, 0x28, false},
    KeyCode{SDL_SCANCODE_GRAVE, 0x29, false},
    KeyCode{SDL_SCANCODE_LSHIFT, 0x2A, false},
    KeyCode{SDL_SCANCODE_BACKSLASH, 0x2B, false},
    KeyCode{SDL_SCANCODE_Z, 0x2C, false},
    KeyCode{SDL_SCANCODE_X, 0x2D, false},
    KeyCode{SDL_SCANCODE_C, 0x2E, false},
    KeyCode{SDL_SCANCODE_V, 0x2F, false},
    KeyCode{SDL_SCANCODE_B, 0x30, false},
    KeyCode{SDL_SCANCODE_N, 0x31, false},
    KeyCode{SDL_SCANCODE_M, 0x32, false},
    KeyCode{SDL_SCANCODE_COMMA, 0x33, false},
    KeyCode{SDL_SCANCODE_PERIOD, 0x34, false},
    KeyCode{SDL_SCANCODE_SLASH, 0x35, false},
    KeyCode{SDL_SCANCODE_RSHIFT, 0x36, false},
    KeyCode{SDL_SCANCODE_KP_MULTIPLY, 0x37, false},
    KeyCode{SDL_SCANCODE_LALT, 0x38, false},
    KeyCode{SDL_SCANCODE_SPACE, 0x39, false},
    KeyCode{SDL_SCANCODE_CAPSLOCK, 0x3A, false},
    KeyCode{SDL_SCANCODE_F1, 0x3B, false},
    KeyCode{SDL_SCANCODE_F2, 0x3C, false},
    KeyCode{SDL_SCANCODE_F3, 0x3D, false},
    KeyCode{SDL_SCANCODE_F4, 0x3E, false},
    KeyCode{SDL_SCANCODE_F5, 0x3F, false},
    KeyCode{SDL_SCANCODE_F6, 0x40, false},
    KeyCode{SDL_SCANCODE_F7, 0x41, false},
    KeyCode{SDL_SCANCODE_F8, 0x42, false},
    KeyCode{SDL_SCANCODE_F9, 0x43, false},
    KeyCode{SDL_SCANCODE_F10, 0x44, false},
    KeyCode{SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false},
    KeyCode{SDL_SCANCODE_SCROLLLOCK, 0x46, false},
    KeyCode{SDL_SCANCODE_KP_7, 0x47, false},
    KeyCode{SDL_SCANCODE_KP_8, 0x48, false},
    KeyCode{SDL_SCANCODE_KP_9, 0x49, false},
    KeyCode{SDL_SCANCODE_KP_MINUS, 0x4A, false},
    KeyCode{SDL_SCANCODE_KP_4, 0x4B, false},
    KeyCode{SDL_SCANCODE_KP_5, 0x4C, false},
    KeyCode{SDL_SCANCODE_KP_6, 0x4D, false},
    KeyCode{SDL_SCANCODE_KP_PLUS, 0x4E, false},
    KeyCode{SDL_SCANCODE_KP_1, 0x4F, false},
    KeyCode{SDL_SCANCODE_KP_2, 0x50, false},
    KeyCode{SDL_SCANCODE_KP_3, 0x51, false},
    KeyCode{SDL_SCANCODE_KP_0, 0x52, false},
    KeyCode{SDL_SCANCODE_KP_PERIOD, 0x53, false},
    KeyCode{SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},
    KeyCode{SDL_SCANCODE_F11, 0x57, false},
    KeyCode{SDL_SCANCODE_F12, 0x58, false},
    KeyCode{SDL_SCANCODE_KP_ENTER, 0x1C, true},
    KeyCode{SDL_SCANCODE_RCTRL, 0x1D, true},
    KeyCode{SDL_SCANCODE_KP_DIVIDE, 0x35, true},
    KeyCode{SDL_SCANCODE_RALT, 0x38, true},
    KeyCode{SDL_SCANCODE_HOME, 0x47, true},
    KeyCode{SDL_SCANCODE_UP, 0x48, true},
    KeyCode{SDL_SCANCODE_PAGEUP, 0x49, true},
    KeyCode{SDL_SCANCODE_LEFT, 0x4B, true},
    KeyCode{SDL_SCANCODE_RIGHT, 0x4D, true},
    KeyCode{SDL_SCANCODE_END, 0x4F, true},
    KeyCode{SDL_SCANCODE_DOWN, 0x50, true},
    KeyCode{SDL_SCANCODE_PAGEDOWN, 0x51, true},
    KeyCode{SDL_SCANCODE_INSERT, 0x52, true},
    KeyCode{SDL_SCANCODE_DELETE, 0x53, true},
};

// The keys of the player's table by their KeyboardEvent.code (player/keys.h).
struct KeyName {
    SDL_Scancode key;
    const char* code;
};
// Read in both directions, name to key and key to name, so each key and each name stands here
// once. A key without a row never reaches findPlayerKey, because playerKeyFor returns nullptr for
// it first.
constexpr KeyName KEY_NAMES[] = {
    {SDL_SCANCODE_SPACE, "Space"},
    {SDL_SCANCODE_PERIOD, "Period"},
    {SDL_SCANCODE_COMMA, "Comma"},
    {SDL_SCANCODE_PAGEUP, "PageUp"},
    {SDL_SCANCODE_PAGEDOWN, "PageDown"},
    {SDL_SCANCODE_HOME, "Home"},
    {SDL_SCANCODE_LEFTBRACKET, "BracketLeft"},
    {SDL_SCANCODE_RIGHTBRACKET, "BracketRight"},
    {SDL_SCANCODE_BACKSPACE, "Backspace"},
    {SDL_SCANCODE_M, "KeyM"},
    {SDL_SCANCODE_9, "Digit9"},
    {SDL_SCANCODE_0, "Digit0"},
    {SDL_SCANCODE_C, "KeyC"},
    {SDL_SCANCODE_F12, "F12"},
    {SDL_SCANCODE_TAB, "Tab"},
    {SDL_SCANCODE_F11, "F11"},
    {SDL_SCANCODE_RETURN, "Enter"},
    {SDL_SCANCODE_Q, "KeyQ"},
    {SDL_SCANCODE_F4, "F4"},
    {SDL_SCANCODE_ESCAPE, "Escape"},
};

}  // namespace

// Builds the bytes in sending order, prefix first. Pressing A gives 1E and releasing it 9E (1E |
// 80); Right Ctrl gives E0 1D, then E0 9D, as the prefix goes with the release too. A key without
// a row, such as Pause, leaves count at 0.
KeyBytes setOneBytes(SDL_Scancode key, bool pressed) {
    KeyBytes out;
    for (const KeyCode& code : KEY_CODES) {
        if (code.key != key) continue;
        if (code.extended) out.bytes[out.count++] = EXTENDED_PREFIX;
        out.bytes[out.count++] = pressed ? code.make : static_cast<uint8_t>(code.make | BREAK_BIT);
        // KeyBytes has room for one prefix and one code, so only a single row may be written out;
        // a second extended match would run past the array.
        break;
    }
    return out;
}

SDL_Scancode scancodeOf(std::string_view code) {
    for (const KeyName& name : KEY_NAMES) {
        // Compares characters, not pointers, since code is a string_view; case counts, so "space"
        // does not match "Space".
        if (code == name.code) return name.key;
    }
    return SDL_SCANCODE_UNKNOWN;
}

const player::PlayerKey* playerKeyFor(SDL_Scancode key, uint16_t modifiers) {
    const char* code = nullptr;
    for (const KeyName& name : KEY_NAMES) {
        if (name.key == key) code = name.code;
    }
    // A key outside the name table, such as A, stops here whatever modifiers are held.
    if (code == nullptr) return nullptr;
    player::KeyModifier modifier = player::KeyModifier::None;
    // Alt is tested first, so Ctrl+Alt counts as Alt. The KMOD masks cover the left and right keys
    // alike. Shift and the lock keys are not looked at and leave the modifier at None.
    if ((modifiers & KMOD_ALT) != 0) {
        modifier = player::KeyModifier::Alt;
    } else if ((modifiers & KMOD_CTRL) != 0) {
        modifier = player::KeyModifier::Ctrl;
    }
    const player::PlayerKey* found = player::findPlayerKey(code, modifier, player::IN_WINDOW);
    // Ctrl with a key that has no Ctrl entry is tried again as the plain key. Alt gets no second
    // try, so an Alt combination absent from the table returns nullptr instead of setting off the
    // plain key's action.
    if (found == nullptr && modifier != player::KeyModifier::Alt) {
        found = player::findPlayerKey(code, player::KeyModifier::None, player::IN_WINDOW);
    }
    return found;
}

}  // namespace frontend
