// SPDX-License-Identifier: MIT
// Every key the player takes, in one table that every frontend binds: the window (through its
// scan codes), the web page (by KeyboardEvent.code, from the same table compiled in), and the
// lists of keys in the overlay and in --help. A key not in the table goes to the emulated
// keyboard.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace player {

enum class KeyAction : uint8_t {
    TogglePause,
    Step,
    StepBack,
    NextOrder,
    PreviousOrder,
    Start,
    Slower,
    Faster,
    NormalRate,
    Mute,
    VolumeDown,
    VolumeUp,
    CopyMoment,
    Screenshot,
    Overlay,
    Fullscreen,
    Quit,
    EndTheMaze,  // Esc: the part's own key, listed for the user; the player passes it on
};

enum class KeyModifier : uint8_t { None, Ctrl, Alt };

// Which frontends bind a key.
enum KeyFrontends : uint8_t {
    IN_WINDOW = 1,
    IN_PAGE = 2,
    IN_BOTH = IN_WINDOW | IN_PAGE,
};

struct PlayerKey {
    const char* code;      // KeyboardEvent.code of the key: a place on the keyboard, not a letter
    KeyModifier modifier;  // held with it
    const char* name;      // as the lists of keys show it
    KeyAction action;
    const char* command;  // the action's name, as a page's controls call it
    const char* does;     // for the overlay, a dozen characters at most
    const char* help;     // for --help
    bool repeats;         // held down, it acts again at every display refresh
    bool listed;          // in the lists (not the second key of an action)
    uint8_t frontends;    // KeyFrontends
};

std::span<const PlayerKey> playerKeys();

// The key bound to `code` with `modifier` in `frontend`, if any.
const PlayerKey* findPlayerKey(std::string_view code, KeyModifier modifier, KeyFrontends frontend);

// The overlay's list of a frontend's keys, two a line.
std::vector<std::string> keyLines(KeyFrontends frontend);
// --help's list of the window's keys, one a line, indented.
std::string keyHelp();
// The whole table as JSON, an object a key: what a web page binds its keys from.
std::string keyTableJson();

}  // namespace player
