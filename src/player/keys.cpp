/*
 * Looks up key bindings and formats them as text or JSON, all from one constant table. A lookup
 * matches code, modifier and frontend and yields a pointer into the table, while the formatters
 * walk it from top to bottom and build new strings. The order of the rows is therefore the order
 * of display, and a new row reaches the lists, the help and the JSON through its own flags.
 * Nothing here changes after compilation, so calls may come in any order.
 */
#include "player/keys.h"

namespace player {

namespace {

using KA = KeyAction;
using KM = KeyModifier;

// Neighbouring listed rows share an overlay line, so inserting or moving one shifts the pairs
// after it. An action with two keys has two rows with the same command, the second with listed
// false: F11 and Alt+Enter, Ctrl+Q and Alt+F4.
constexpr PlayerKey KEYS[] = {
    {"Space", KM::None, "Space", KA::TogglePause, "togglePause", "pause/play",
     "pause and play on (the sound too)", false, true, IN_BOTH},
    {"Period", KM::None, ".", KA::Step, "step", "frame on",
     "one frame forward while paused (held: at the display rate)", true, true, IN_BOTH},
    {"Comma", KM::None, ",", KA::StepBack, "stepBack", "frame back",
     "one frame back, paused (held: at the display rate)", true, true, IN_BOTH},
    {"PageUp", KM::None, "PgUp", KA::PreviousOrder, "previousOrder", "order back",
     "row 0 of this order (in its first rows, the previous one)", false, true, IN_BOTH},
    {"PageDown", KM::None, "PgDn", KA::NextOrder, "nextOrder", "order on",
     "row 0 of the next order", false, true, IN_BOTH},
    {"Home", KM::None, "Home", KA::Start, "start", "start", "back to the start", false, true,
     IN_BOTH},
    {"BracketLeft", KM::None, "[", KA::Slower, "slower", "slower",
     "half the speed, down to 1/8 (the sound keeps its pitch)", false, true, IN_BOTH},
    {"BracketRight", KM::None, "]", KA::Faster, "faster", "faster",
     "twice the speed, up to 8 times", false, true, IN_BOTH},
    {"Backspace", KM::None, "Bksp", KA::NormalRate, "normalRate", "speed 1x",
     "back to real time (Backspace)", false, true, IN_BOTH},
    {"KeyM", KM::None, "m", KA::Mute, "mute", "mute", "mute and unmute the sound", false, true,
     IN_BOTH},
    {"Digit9", KM::None, "9", KA::VolumeDown, "volumeDown", "quieter", "the sound quieter", true,
     true, IN_BOTH},
    {"Digit0", KM::None, "0", KA::VolumeUp, "volumeUp", "louder", "the sound louder", true, true,
     IN_BOTH},
    {"KeyC", KM::None, "c", KA::CopyMoment, "copyMoment", "copy moment",
     "copy the command line that opens this moment (and print it)", false, true, IN_WINDOW},
    {"F12", KM::None, "F12", KA::Screenshot, "screenshot", "screenshot",
     "screenshot: mazepart-ORDER-ROW.png in --out, as a headless snapshot", false, true, IN_WINDOW},
    {"Tab", KM::None, "Tab", KA::Overlay, "overlay", "overlay",
     "overlay: position, frame, speed, the windows' stages, the keys", false, true, IN_BOTH},
    {"F11", KM::None, "F11", KA::Fullscreen, "fullscreen", "full screen",
     "full screen (also Alt+Enter)", false, true, IN_BOTH},
    {"Enter", KM::Alt, "Alt+Enter", KA::Fullscreen, "fullscreen", "full screen", "full screen",
     false, false, IN_BOTH},
    {"KeyQ", KM::Ctrl, "Ctrl+Q", KA::Quit, "quit", "quit",
     "quit at once (also Alt+F4 or closing the window)", false, true, IN_WINDOW},
    {"F4", KM::Alt, "Alt+F4", KA::Quit, "quit", "quit", "quit", false, false, IN_WINDOW},
    {"Escape", KM::None, "Esc", KA::EndTheMaze, "escape", "to the finale",
     "the part's own key: it ends the maze and the finale plays", false, true, IN_BOTH},
};

constexpr int NAME_COLUMN = 6;   // the overlay's key names, padded
constexpr int DOES_COLUMN = 14;  // and what they do
constexpr int HELP_COLUMN = 13;  // --help's key names

// Text that fills the column still gets one space, so it never runs into what follows: "Ctrl+Q" at
// width 6 becomes 7 characters. The size test also keeps the unsigned subtraction from wrapping.
std::string padded(const std::string& text, size_t width) {
    return text.size() >= width ? text + ' ' : text + std::string(width - text.size(), ' ');
}

// Escapes quotes and backslashes only, so the text must be non-null and free of control
// characters, which JSON does not allow raw in a string.
std::string jsonString(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') out += '\\';
        out += *c;
    }
    return out + '"';
}

const char* modifierName(KeyModifier modifier) {
    switch (modifier) {
        case KM::Ctrl:
            return "ctrl";
        case KM::Alt:
            return "alt";
        case KM::None:
            break;
    }
    return "";
}

}  // namespace

std::span<const PlayerKey> playerKeys() {
    return KEYS;
}

// The modifier must match exactly: Enter without Alt finds nothing. The frontend is tested as a
// bit mask, so IN_BOTH accepts a key bound in either one. The pointer refers to the static table
// and stays valid.
const PlayerKey* findPlayerKey(std::string_view code, KeyModifier modifier, KeyFrontends frontend) {
    for (const PlayerKey& key : KEYS) {
        if (code == key.code && key.modifier == modifier && (key.frontends & frontend) != 0) {
            return &key;
        }
    }
    return nullptr;
}

std::vector<std::string> keyLines(KeyFrontends frontend) {
    std::vector<std::string> lines;
    std::string line;
    bool second = false;
    for (const PlayerKey& key : KEYS) {
        if (!key.listed || (key.frontends & frontend) == 0) continue;
        const std::string entry = padded(key.name, NAME_COLUMN) + key.does;
        if (second) {
            lines.push_back(line + entry);
        } else {
            // The left entry is padded to 14 + 6 = 20 characters, where the right one starts:
            // "Space pause/play" has 16 and gets 4 spaces.
            line = padded(entry, DOES_COLUMN + NAME_COLUMN);
        }
        // Rows skipped above do not get here, so a hidden key leaves no gap in the pairs.
        second = !second;
    }
    // An odd number of keys leaves a left entry not yet stored. The page has 15 listed keys, so
    // Esc stands alone on the eighth line, without its padding.
    if (second) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string keyHelp() {
    std::string help;
    for (const PlayerKey& key : KEYS) {
        if (!key.listed || (key.frontends & IN_WINDOW) == 0) continue;
        help += "  " + padded(key.name, HELP_COLUMN) + key.help + "\n";
    }
    return help;
}

// Unlisted and window-only rows are included too, with flags to tell them apart, since a second
// key such as Alt+Enter must still be bound.
std::string keyTableJson() {
    std::string json = "[";
    for (const PlayerKey& key : KEYS) {
        // Only the opening bracket is there before the first object, so the comma goes before each
        // later one and none trails.
        if (json.size() > 1) json += ",";
        json += "{\"code\":" + jsonString(key.code) +
                ",\"modifier\":" + jsonString(modifierName(key.modifier)) +
                ",\"name\":" + jsonString(key.name) + ",\"command\":" + jsonString(key.command) +
                ",\"does\":" + jsonString(key.does) +
                ",\"repeats\":" + (key.repeats ? "true" : "false") +
                ",\"listed\":" + (key.listed ? "true" : "false") +
                ",\"window\":" + ((key.frontends & IN_WINDOW) != 0 ? "true" : "false") +
                ",\"page\":" + ((key.frontends & IN_PAGE) != 0 ? "true" : "false") + "}";
    }
    return json + "]";
}

}  // namespace player
