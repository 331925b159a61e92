/*
 * Builds a one-line shell command that starts a run with a given seed, position and rate.
 * momentCommandLine joins the pieces in order, and shellQuoted wraps a value in quotes only when
 * plain turns down one of its characters.
 */
#include "frontend/share_command.h"

#include <cstdio>

namespace frontend {

namespace {

// Characters no POSIX shell gives a meaning to anywhere in a word.
bool plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == '/' || c == ':' || c == ',' || c == '+' || c == '=' ||
           c == '@' || c == '%';
}

// The option's name goes in unquoted, so it must be a plain literal; only the value is quoted.
std::string word(const std::string& option, const std::string& value) {
    return " " + option + " " + shellQuoted(value);
}

}  // namespace

std::string shellQuoted(const std::string& text) {
    // Empty text needs quotes too, or the shell would drop the argument.
    bool quote = text.empty();
    for (const char c : text) quote = quote || !plain(c);
    if (!quote) return text;
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote, opens them again: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string momentCommandLine(const MomentCommand& command, uint32_t seed,
                              const host::MusicPosition& at, double rate) {
    char position[16];
    std::snprintf(position, sizeof position, "%u:%u", unsigned{at.order}, unsigned{at.row});
    std::string line = shellQuoted(command.program) + word("--seed", std::to_string(seed)) +
                       word("--at", position) + word("--pause-at", position);
    for (const std::string& option : command.options) line += " " + shellQuoted(option);
    // Rate 1 is left out; %g writes 0.5 or 2 without trailing zeros.
    if (rate != 1) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", rate);
        line += word("--rate", text);
    }
    if (!command.partArgs.empty()) {
        line += " --";
        for (const std::string& arg : command.partArgs) line += " " + shellQuoted(arg);
    }
    return line;
}

}  // namespace frontend
