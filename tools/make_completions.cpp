// SPDX-License-Identifier: MIT
// make_completions: makes mazepart's shell completions for bash, zsh and fish from one list of its
// options (data/completions/options), so that an option is added in one place.
//   make_completions LIST OUT_DIR
// writes OUT_DIR/mazepart (bash), OUT_DIR/_mazepart (zsh) and OUT_DIR/mazepart.fish.
// A line of the list: NAMES KIND [VALUES] DESCRIPTION, where NAMES is "--long" or "-s,--long",
// KIND is flag, word (VALUES: A|B|...), file (VALUES: EXT|EXT|... or *), dir or text (VALUES: a
// hint such as ORDER:ROW); "(module)" as NAMES is the word without an option.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns one option list into three shell scripts: the list is read into a vector of Entry, and
// that same vector is rendered as bash, zsh and fish text, each written to its own file. Names,
// words and extensions are checked while parsing, so the generators paste them into shell code as
// they are, while descriptions and hints are free text and go through the quoting helpers. For
// each shell, one helper maps an entry's kind to that shell's way of offering values, and the
// generator builds the script around it. Bad input and failed writes are thrown as Failure and end
// in main.
const std::string PROGRAM = "mazepart";
const std::string POSITIONAL = "(module)";
const std::string ANY_FILE = "*";
// Appears only in the header comments of the scripts; the list that is read comes from the command
// line.
const std::string LIST_NAME = "data/completions/options";

enum class Kind { Flag, Word, File, Dir, Text };

// A line "-o,--out file png|jpg Where to write" becomes names {-o, --out}, kind File, values {png,
// jpg} and the rest as description. The generators recognise the positional word by its empty
// names. Text holds exactly one value, which zshAction relies on.
struct Entry {
    std::vector<std::string> names;  // empty for the positional word
    Kind kind = Kind::Flag;
    std::vector<std::string> values;  // words, extensions (none: any file) or the hint
    std::string description;
};

// Not derived from std::exception, so a handler for that type would not catch it.
struct Failure {
    std::string message;
};

// Empty text gives no pieces and a trailing separator adds none, but "a||b" gives an empty middle
// piece, which the callers' character checks reject.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::istringstream in(text);
    for (std::string piece; std::getline(in, piece, separator);) pieces.push_back(piece);
    return pieces;
}

std::string join(const std::vector<std::string>& pieces, const std::string& separator) {
    std::string out;
    for (const std::string& piece : pieces) {
        if (!out.empty()) out += separator;
        out += piece;
    }
    return out;
}

// Names, words and extensions are plain tokens, so the scripts need no quoting for them.
void check(bool ok, const std::string& where, const std::string& what) {
    if (!ok) throw Failure{where + ": " + what};
}

const std::string LOWER_AND_DIGITS = "abcdefghijklmnopqrstuvwxyz0123456789";
// Must stay below LOWER_AND_DIGITS, since globals in one file are initialised in order. It has no
// blank, quote or '|', the characters that would break a joined list in the scripts.
const std::string WORD_CHARACTERS = LOWER_AND_DIGITS + "ABCDEFGHIJKLMNOPQRSTUVWXYZ._+-";

// Empty text fails, which is how empty pieces from split are refused.
bool madeOf(const std::string& text, const std::string& characters) {
    return !text.empty() && text.find_first_not_of(characters) == std::string::npos;
}

// "-x" or "--name": a dash or two, then lower-case letters, digits and inner dashes.
bool isOptionName(const std::string& text) {
    // The double dash is tested first, because "--name" also starts with a single one.
    const size_t dashes = text.starts_with("--") ? 2 : text.starts_with("-") ? 1 : 0;
    const std::string name = text.substr(dashes);
    // madeOf has to come before front(): for a bare "--" the name is empty and the test stops
    // there. "---x" leaves "-x" and fails on the last condition.
    return dashes > 0 && madeOf(name, LOWER_AND_DIGITS + "-") && name.front() != '-';
}

// Fields are read up to the next blank, so names and values cannot contain one; only the
// description, taken last as the rest of the line, can. `where` is the path and line number that
// open each message.
Entry parseLine(const std::string& line, const std::string& where) {
    std::istringstream in(line);
    std::string names;
    std::string kind;
    in >> names >> kind;
    Entry entry;
    if (names != POSITIONAL) {
        entry.names = split(names, ',');
        for (const std::string& name : entry.names) {
            check(isOptionName(name), where, "'" + name + "' is not an option");
        }
    }
    std::string values;
    if (kind == "flag") {
        entry.kind = Kind::Flag;
    } else if (kind == "dir") {
        entry.kind = Kind::Dir;
    } else if (kind == "word" || kind == "file" || kind == "text") {
        // Only these kinds read a values field. For flag and dir the next word already belongs to
        // the description.
        entry.kind = kind == "word" ? Kind::Word : kind == "file" ? Kind::File : Kind::Text;
        in >> values;
        check(!values.empty(), where, kind + " needs its values");
    } else {
        throw Failure{where + ": unknown kind '" + kind + "' (flag, word, file, dir, text)"};
    }
    // For a file entry "*" leaves the values empty, which the generators take as any file.
    // Extensions are lower-case only; the zsh and fish patterns match them in any case.
    if (entry.kind == Kind::Word || (entry.kind == Kind::File && values != ANY_FILE)) {
        entry.values = split(values, '|');
        for (const std::string& value : entry.values) {
            check(madeOf(value, entry.kind == Kind::Word ? WORD_CHARACTERS : LOWER_AND_DIGITS),
                  where,
                  "'" + value + "' is not a plain " +
                      (entry.kind == Kind::Word ? "word" : "extension"));
        }
    } else if (entry.kind == Kind::Text) {
        // The hint is kept whole and its characters are not checked, so it needs quoting wherever
        // it is written.
        entry.values = {values};
    }
    // If nothing but blanks is left, the read fails, the description stays empty and the next
    // check reports it.
    std::getline(in >> std::ws, entry.description);
    check(!entry.description.empty(), where, "no description");
    // zshAction is called for the positional word whatever its kind, and its default branch reads
    // values.front(), which a flag does not have.
    check(!entry.names.empty() || entry.kind != Kind::Flag, where, POSITIONAL + " takes a value");
    return entry;
}

std::vector<Entry> readList(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw Failure{path + ": cannot open for reading"};
    std::vector<Entry> entries;
    std::set<std::string> seen;
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before the skip below, so messages give the line's real place in the file.
        ++lineNumber;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const std::string where = path + ":" + std::to_string(lineNumber);
        Entry entry = parseLine(line, where);
        // The positional word is recorded under its own placeholder, so a second one is caught as
        // a duplicate and bash() can keep a single pointer. The loop has to run before the entry
        // is moved into the vector.
        for (const std::string& name :
             entry.names.empty() ? std::vector{POSITIONAL} : entry.names) {
            check(seen.insert(name).second, where, name + " is listed twice");
        }
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) throw Failure{path + ": no options"};
    return entries;
}

// ---- bash (bash-completion's helpers) ----

const std::string BASH_NOTHING = ":";

// The returned text is also the key by which bash() groups options, so two entries complete alike
// exactly when their texts are equal.
std::string bashAction(const Entry& entry) {
    switch (entry.kind) {
        case Kind::Word:
            return "COMPREPLY=($(compgen -W '" + join(entry.values, " ") + "' -- \"$cur\"))";
        case Kind::File:
            return entry.values.empty() ? "_filedir"
                                        : "_filedir '@(" + join(entry.values, "|") + ")'";
        case Kind::Dir:
            return "_filedir -d";
        default:
            return BASH_NOTHING;  // a value to type
    }
}

std::string bash(const std::vector<Entry>& entries) {
    std::ostringstream out;
    std::vector<std::string> options;
    const Entry* positional = nullptr;
    out << "# bash completion for " << PROGRAM << "                          -*- shell-script -*-\n"
        << "# Made at build time from " << LIST_NAME << ".\n\n"
        << "_" << PROGRAM << "()\n{\n"
        << "    local cur prev words cword split\n"
        << "    _init_completion -s || return\n\n"
        << "    case $prev in\n";
    // One case for the options that complete alike, in the order of the list.
    std::vector<std::pair<std::string, std::vector<std::string>>> cases;
    for (const Entry& entry : entries) {
        if (entry.names.empty()) {
            positional = &entry;
            continue;
        }
        options.insert(options.end(), entry.names.begin(), entry.names.end());
        // A flag is offered among the options but gets no case: the word after it is not its
        // value.
        if (entry.kind == Kind::Flag) continue;
        const std::string action = bashAction(entry);
        auto same = std::find_if(cases.begin(), cases.end(),
                                 [&](const auto& c) { return c.first == action; });
        // insert returns an iterator to the new element, so `same` stays usable even if the vector
        // reallocates.
        if (same == cases.end()) same = cases.insert(cases.end(), {action, {}});
        same->second.insert(same->second.end(), entry.names.begin(), entry.names.end());
    }
    for (const auto& [action, names] : cases) {
        out << "        " << join(names, " | ") << ")\n";
        // An option with a value to type still gets its case, with only the return, so that
        // neither options nor the positional word are offered in place of its value.
        if (action != BASH_NOTHING) out << "            " << action << "\n";
        out << "            return\n"
            << "            ;;\n";
    }
    // _init_completion -s sets split when it has cut "--name=value" in two. If no case above
    // handled the name, the value must not be completed as a new word.
    out << "    esac\n"
        << "    $split && return\n\n"
        << "    # The words after -- go to the part.\n"
        << "    local i\n"
        << "    for ((i = 1; i < cword; i++)); do\n"
        << "        [[ ${words[i]} == -- ]] && return\n"
        << "    done\n\n"
        << "    if [[ $cur == -* ]]; then\n"
        << "        COMPREPLY=($(compgen -W '" << join(options, " ") << "' -- \"$cur\"))\n"
        << "        return\n"
        << "    fi\n";
    // Reached only when the current word does not start with a dash. For a text entry this writes
    // ":", a command that does nothing.
    if (positional != nullptr) out << "    " << bashAction(*positional) << "\n";
    out << "} &&\n"
        << "    complete -F _" << PROGRAM << " " << PROGRAM << "\n\n"
        << "# ex: filetype=sh\n";
    return out.str();
}

// ---- zsh (_arguments) ----

// Inside a single-quoted _arguments description: the quote itself, and what _arguments reads.
std::string zshQuoted(const std::string& text, const std::string& special) {
    // With "[]" as special, "it's [x]" becomes "it'\''s \[x\]": the quote closes the string, adds
    // an escaped quote and reopens it.
    std::string out;
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
            continue;
        }
        if (c == '\\' || special.find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// Builds the ":message:action" part of a spec: words a and b described as "Pick" give ":Pick:(a
// b)". For text the hint is the message, with ORDER:ROW written as ORDER\:ROW so its colon does
// not end the field, and the single space as action shows the message without offering matches.
std::string zshAction(const Entry& entry) {
    const std::string& message = entry.description;
    std::string action;
    switch (entry.kind) {
        case Kind::Word:
            action = "(" + join(entry.values, " ") + ")";
            break;
        case Kind::File:
            // (#i) ignores case, and (-.) keeps regular files, links to them included.
            action = entry.values.empty()
                         ? "_files"
                         : "_files -g \"*.(#i)(" + join(entry.values, "|") + ")(-.)\"";
            break;
        case Kind::Dir:
            action = "_files -/";
            break;
        default:
            return ":" + zshQuoted(entry.values.front(), ":") + ": ";
    }
    return ":" + zshQuoted(message, ":") + ":" + action;
}

std::string zsh(const std::vector<Entry>& entries) {
    std::ostringstream out;
    out << "#compdef " << PROGRAM << "\n"
        << "# zsh completion for " << PROGRAM << ", made at build time from " << LIST_NAME
        << ".\n\n"
        << "# The words after -- go to the part.\n"
        << "if (( ${words[(I)--]} > 0 && ${words[(I)--]} < CURRENT )); then\n"
        << "  _message 'argument for the part'\n"
        << "  return\n"
        << "fi\n\n"
        << "_arguments -s -S";
    for (const Entry& entry : entries) {
        // The continuation is written before each entry, not after it, so the last line ends
        // without a backslash.
        out << " \\\n  ";
        if (entry.names.empty()) {
            out << "'1" << zshAction(entry) << "'";
            continue;
        }
        // The "=" lets the value follow in the same word after an equals sign or as the next word.
        const std::string takes = entry.kind == Kind::Flag ? "" : "=";
        const std::string rest = "[" + zshQuoted(entry.description, "[]") + "]" +
                                 (entry.kind == Kind::Flag ? "" : zshAction(entry));
        // One name is written plainly because braces around a single item do not expand. With two,
        // '(-s --long)'{-s,--long}'...' leaves the braces outside the quotes, so the shell makes
        // one spec per name, and the list in parentheses stops either from being offered once one
        // is given.
        if (entry.names.size() == 1) {
            out << "'" << entry.names.front() << takes << rest << "'";
        } else {
            out << "'(" << join(entry.names, " ") << ")'{" << join(entry.names, ",") << "}'"
                << takes << rest << "'";
        }
    }
    out << "\n";
    return out.str();
}

// ---- fish ----

std::string fishQuoted(const std::string& text) {
    // Within fish single quotes only the backslash and the quote need escaping.
    std::string out = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

// The values offered (fish's -a), or none.
std::string fishValues(const Entry& entry) {
    switch (entry.kind) {
        case Kind::Word:
            return fishQuoted(join(entry.values, " "));
        case Kind::File:
            // The parentheses are a command substitution inside quotes, so the helper runs at
            // completion time and not when the script is loaded. An empty result covers both any
            // file and a value to type; fish() tells them apart by kind.
            return entry.values.empty()
                       ? ""
                       : fishQuoted("(__" + PROGRAM + "_files " + join(entry.values, " ") + ")");
        case Kind::Dir:
            return "'(__fish_complete_directories)'";
        default:
            return "";
    }
}

std::string fish(const std::vector<Entry>& entries) {
    std::ostringstream out;
    // The helper completes the current token for a command name that does not exist, to get plain
    // paths, then filters them: png and jpg give the pattern \.(png|jpg)$. The final -f turns file
    // names off for the whole program, so entries that want them must ask with -F.
    out << "# fish completion for " << PROGRAM << ", made at build time from " << LIST_NAME
        << ".\n\n"
        << "# Directories, and the files whose extension is one of those given, in any case.\n"
        << "function __" << PROGRAM << "_files\n"
        << "    set -l pattern '\\.('(string join '|' -- $argv)')$'\n"
        << "    for path in (complete -C\"__" << PROGRAM
        << "_no_such_command \"(commandline -ct))\n"
        << "        if string match -qr -- '/$' $path; or string match -qri -- $pattern $path\n"
        << "            printf '%s\\n' $path\n"
        << "        end\n"
        << "    end\n"
        << "end\n\n"
        << "complete -c " << PROGRAM << " -f\n";
    for (const Entry& entry : entries) {
        const std::string values = fishValues(entry);
        out << "complete -c " << PROGRAM;
        if (entry.names.empty()) {
            // Not after --: those words go to the part.
            out << " -n 'not contains -- -- (commandline -opc)'"
                << (values.empty() ? " -F" : " -a " + values);
        } else {
            for (const std::string& name : entry.names) {
                out << (name.starts_with("--") ? " -l " + name.substr(2) : " -s " + name.substr(1));
            }
            // -r demands a value and -F brings file names back. The other kinds with a value use
            // -x, which demands one and keeps file names out.
            if (entry.kind == Kind::File && values.empty()) {
                out << " -r -F";
            } else if (entry.kind != Kind::Flag) {
                out << " -x" << (values.empty() ? "" : " -a " + values);
            }
        }
        out << " -d " << fishQuoted(entry.description) << "\n";
    }
    return out.str();
}

// Whole or not at all: a temporary beside the file, renamed into place.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    // In the same directory as the target, so the rename does not cross file systems.
    const std::filesystem::path temp = path.string() + ".tmp";
    {
        // The enclosing block closes the stream before the rename. Binary mode keeps line ends as
        // "\n" on every platform.
        std::ofstream out(temp, std::ios::binary);
        out << text;
        // Also catches a failed open, as the stream stays in its failed state. The reason is
        // copied first because the removal may change errno.
        if (!out.flush()) {
            const std::string reason = std::strerror(errno);
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            throw Failure{"cannot write " + path.string() + ": " + reason};
        }
    }
    std::error_code error;
    std::filesystem::rename(temp, path, error);
    if (error) {
        std::filesystem::remove(temp, error);
        throw Failure{"cannot write " + path.string() + ": " + error.message()};
    }
}

}  // namespace

// Returns 2 for wrong usage and 1 for a Failure. The list is parsed in full before anything is
// written, so a bad line leaves existing scripts alone. OUT_DIR must already exist, and the three
// files are replaced one by one: a failure on the second leaves the first one new.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_completions LIST OUT_DIR\n";
        return 2;
    }
    try {
        const std::vector<Entry> entries = readList(argv[1]);
        const std::filesystem::path dir = argv[2];
        writeFile(dir / PROGRAM, bash(entries));
        writeFile(dir / ("_" + PROGRAM), zsh(entries));
        writeFile(dir / (PROGRAM + ".fish"), fish(entries));
    } catch (const Failure& failure) {
        std::cerr << "make_completions: " << failure.message << "\n";
        return 1;
    }
    return 0;
}
