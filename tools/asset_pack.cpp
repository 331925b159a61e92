// SPDX-License-Identifier: MIT
// asset_pack: turns the artwork's text sources in assets/ into C++ arrays at build time, and
// renders them to PNG for a look at what was drawn.
//
// Picture source:                         Font source:
//   ; comment lines start with ';'          ; comment
//   size 68 76                               ink #
//   colour . 0                               paper .
//   colour # 226                             glyph A
//   rows                                     .#..
//   ####...  (exactly `height` rows of       #.#.
//   `width` legend characters)               ###.
//                                            #.#.
//                                            glyph space
//                                            ...
// A glyph block has four rows as wide as the glyph's width; the last column is all paper.
#include <png.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The font is one flat block: 256 width bytes indexed by character code, then 16 bytes per code as
// four rows of four. That makes 256 + 256 * 16 = 4352 bytes, and the glyph for code c starts at
// 256 + 16 * c, so 'A' (65) starts at 1296.
constexpr int GLYPH_COUNT = 256;
constexpr int GLYPH_ROWS = 4;
constexpr int GLYPH_ROW_BYTES = 4;
constexpr int GLYPH_BYTES = GLYPH_ROWS * GLYPH_ROW_BYTES;
constexpr int FONT_SIZE = GLYPH_COUNT + GLYPH_COUNT * GLYPH_BYTES;  // widths, then glyphs
constexpr uint8_t FONT_INK = 226;
constexpr uint8_t FONT_PAPER = 193;
constexpr int DEFAULT_WIDTH = 4;

// The glyphs that have artwork, and the widths that differ from DEFAULT_WIDTH.
const std::string DRAWN_CHARACTERS = " -.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Widths count the closing paper column, so '.' at 2 has a single column left for ink. parseFont
// requires each glyph row to match its width exactly, so a change here also needs the font source
// redrawn.
const std::map<char, int> NARROW_WIDTHS = {{'-', 3}, {'.', 2}, {'1', 3}, {'2', 3}, {'5', 3},
                                           {'F', 3}, {'I', 2}, {'J', 3}, {'L', 3}, {'S', 3}};

// Scene palette at full brightness: the grey ramp 128 + k is (63 * k) div 128 of 63.
constexpr int SCENE_BRIGHTNESS = 63;
constexpr uint8_t GREY_RAMP_START = 128;

// A rejected source: the message already names the file and line.
struct Failure {
    // Not derived from std::exception, so it is caught only where Failure is named, as main does
    // to print the message and return 1.
    std::string message;
};

// Lines are held without their line endings and indexed from 0; fail adds 1 to give the number an
// editor shows.
struct Source {
    std::string path;
    std::vector<std::string> lines;
};

// Being [[noreturn]], it lets the parsers use a checked value straight after the call. The index
// is only printed, never used to read a line, so it may be one past the end when a row is missing.
[[noreturn]] void fail(const Source& src, size_t lineIndex, const std::string& what) {
    throw Failure{src.path + ":" + std::to_string(lineIndex + 1) + ": " + what};
}

Source readSource(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{path + ": cannot open for reading"};
    Source src{path, {}};
    std::string line;
    while (std::getline(in, line)) {
        // The file is opened in binary mode, so a CR LF ending leaves its CR here. Row lengths are
        // compared exactly, and a leftover CR would count as one more character.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        src.lines.push_back(line);
    }
    return src;
}

// The parsers ask this only outside pixel and glyph rows. Inside those rows a ';' is data, so it
// can serve as a legend, ink or paper character.
bool isBlankOrComment(const std::string& line) {
    const auto first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == ';';
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Accepts plain decimal digits only, so a sign or a decimal point gives nullopt, while leading
// zeros pass. The limit of five characters keeps the value at 99999 or less, so the sum cannot
// overflow an int before the range check.
std::optional<int> parseNumber(const std::string& text, int lo, int hi) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    int value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

std::string quoted(char ch) {
    return std::string("'") + ch + "'";
}

// ---- Pictures ----------------------------------------------------------------------------

struct Picture {
    // The pixel in column x of row y is pixels[y * width + x], and its value is a palette index,
    // not a colour.
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // row after row
};

// Works in three passes over one shared line index i: the header up to 'rows', exactly height
// pixel rows, then a check that nothing follows. Size and colour lines may come in either order,
// and a repeated size line replaces the earlier one.
Picture parsePicture(const Source& src) {
    Picture pic;
    std::map<char, uint8_t> legend;
    size_t i = 0;
    bool sized = false;
    for (; i < src.lines.size(); ++i) {
        const auto& line = src.lines[i];
        if (isBlankOrComment(line)) continue;
        const auto w = words(line);
        if (w[0] == "rows" && w.size() == 1) {
            // The break skips the loop's own increment, so i is moved by hand to the first pixel
            // row.
            ++i;
            break;
        }
        if (w[0] == "size") {
            if (w.size() != 3) fail(src, i, "expected 'size WIDTH HEIGHT'");
            const auto width = parseNumber(w[1], 1, 320);
            const auto height = parseNumber(w[2], 1, 200);
            if (!width || !height) fail(src, i, "size must be 1..320 by 1..200");
            pic.width = *width;
            pic.height = *height;
            sized = true;
        } else if (w[0] == "colour") {
            // Words are split at white space and the character must be a single byte, so neither a
            // space nor a multi-byte UTF-8 character can be a legend entry.
            if (w.size() != 3 || w[1].size() != 1) {
                fail(src, i, "expected 'colour CHARACTER INDEX'");
            }
            const auto index = parseNumber(w[2], 0, 255);
            if (!index) fail(src, i, "palette index must be 0..255");
            // emplace leaves an existing entry alone and returns false in second, which is how a
            // repeated character is noticed.
            if (!legend.emplace(w[1][0], static_cast<uint8_t>(*index)).second) {
                fail(src, i, "character " + quoted(w[1][0]) + " is already in the legend");
            }
        } else {
            fail(src, i, "unknown line '" + w[0] + "' (expected size, colour or rows)");
        }
    }
    // The header loop also ends when the lines run out without a 'rows' line. These checks name no
    // line because the fault is an absence; if both pass, the missing pixel rows are reported
    // below.
    if (!sized) throw Failure{src.path + ": no 'size' line before 'rows'"};
    if (legend.empty()) throw Failure{src.path + ": no 'colour' lines before 'rows'"};
    for (int y = 0; y < pic.height; ++y, ++i) {
        if (i >= src.lines.size()) {
            fail(src, i, "missing row " + std::to_string(y) + " of " + std::to_string(pic.height));
        }
        const auto& row = src.lines[i];
        if (static_cast<int>(row.size()) != pic.width) {
            fail(src, i,
                 "row " + std::to_string(y) + " has " + std::to_string(row.size()) +
                     " characters, expected " + std::to_string(pic.width));
        }
        for (size_t x = 0; x < row.size(); ++x) {
            const auto found = legend.find(row[x]);
            if (found == legend.end()) {
                fail(src, i,
                     "character " + quoted(row[x]) + " at column " + std::to_string(x) +
                         " is not in the legend");
            }
            pic.pixels.push_back(found->second);
        }
    }
    // Only empty lines may follow the picture. Even a comment or a line of blanks is refused, so a
    // height that is too small shows up as an error instead of cutting off rows.
    for (; i < src.lines.size(); ++i) {
        if (!src.lines[i].empty()) fail(src, i, "text after the last row");
    }
    return pic;
}

// ---- Font --------------------------------------------------------------------------------

int expectedWidth(char ch) {
    const auto narrow = NARROW_WIDTHS.find(ch);
    return narrow == NARROW_WIDTHS.end() ? DEFAULT_WIDTH : narrow->second;
}

std::string glyphName(char ch) {
    return ch == ' ' ? "space" : std::string(1, ch);
}

// Reads the ink and paper characters, then glyph blocks in any order, copying each into its fixed
// place by character code. It returns only when every drawn character has appeared exactly once
// and the space is blank.
std::array<uint8_t, FONT_SIZE> parseFont(const Source& src) {
    std::array<uint8_t, FONT_SIZE> font{};
    for (int c = 0; c < GLYPH_COUNT; ++c) font[c] = DEFAULT_WIDTH;  // undrawn codes: black 4x4
    std::optional<char> ink, paper;
    std::map<char, size_t> seen;  // glyph -> line of its header
    for (size_t i = 0; i < src.lines.size(); ++i) {
        const auto& line = src.lines[i];
        if (isBlankOrComment(line)) continue;
        const auto w = words(line);
        // Ink and paper may be set again between glyphs; the new character applies to the blocks
        // after it. A malformed ink or paper line falls through to the general error below.
        if ((w[0] == "ink" || w[0] == "paper") && w.size() == 2 && w[1].size() == 1) {
            (w[0] == "ink" ? ink : paper) = w[1][0];
            if (ink && paper && *ink == *paper) fail(src, i, "ink and paper must differ");
            continue;
        }
        if (w[0] != "glyph" || w.size() != 2) {
            fail(src, i, "expected 'ink C', 'paper C' or 'glyph NAME'");
        }
        if (!ink || !paper) fail(src, i, "'ink' and 'paper' must come before the first glyph");
        // '\0' stands for a name that is neither "space" nor one byte long. Lower-case letters get
        // past this line but fail the lookup in DRAWN_CHARACTERS.
        const char ch = w[1] == "space" ? ' ' : (w[1].size() == 1 ? w[1][0] : '\0');
        if (ch == '\0' || DRAWN_CHARACTERS.find(ch) == std::string::npos) {
            fail(src, i, "'" + w[1] + "' is not one of the font's characters");
        }
        if (seen.count(ch) != 0) {
            fail(src, i,
                 "glyph " + glyphName(ch) + " already defined at line " +
                     std::to_string(seen[ch] + 1));
        }
        seen[ch] = i;
        const int width = expectedWidth(ch);
        const auto code = static_cast<uint8_t>(ch);
        font[code] = static_cast<uint8_t>(width);
        for (int r = 0; r < GLYPH_ROWS; ++r) {
            // The four rows must follow the header directly, since blank and comment lines are not
            // skipped inside a block.
            const size_t at = i + 1 + r;
            if (at >= src.lines.size()) fail(src, at, "glyph " + glyphName(ch) + " needs 4 rows");
            const auto& row = src.lines[at];
            if (static_cast<int>(row.size()) != width) {
                fail(src, at,
                     "glyph " + glyphName(ch) + " row has " + std::to_string(row.size()) +
                         " columns, its width is " + std::to_string(width));
            }
            for (int k = 0; k < width; ++k) {
                if (row[k] != *ink && row[k] != *paper) {
                    fail(src, at,
                         "glyph " + glyphName(ch) + " has " + quoted(row[k]) +
                             ", only ink and paper are allowed");
                }
                // The blank last column keeps neighbouring letters apart when glyphs are set side
                // by side by width, as fontSheet does.
                if (k == width - 1 && row[k] != *paper) {
                    fail(src, at, "glyph " + glyphName(ch) + " must end in a column of paper");
                }
                // For 'A' (65), row 1, column 2 goes to 256 + 16 * 65 + 4 * 1 + 2 = 1302. Rows
                // stay four bytes apart for narrow glyphs too, and their unused columns keep the
                // initial 0.
                font[GLYPH_COUNT + GLYPH_BYTES * code + GLYPH_ROW_BYTES * r + k] =
                    row[k] == *ink ? FONT_INK : FONT_PAPER;
            }
        }
        // Skips the four rows just read; the loop's increment then steps past the header line.
        i += GLYPH_ROWS;
    }
    // Has to run before the space check, which relies on seen[' '] holding a real header line.
    for (char ch : DRAWN_CHARACTERS) {
        if (seen.count(ch) == 0) throw Failure{src.path + ": glyph " + glyphName(ch) + " missing"};
    }
    const auto space = static_cast<uint8_t>(' ');
    // Tests all 16 bytes, which works because the space has the default width of 4. A narrower
    // space would leave zeros in its unused columns and fail here.
    for (int k = 0; k < GLYPH_BYTES; ++k) {
        if (font[GLYPH_COUNT + GLYPH_BYTES * space + k] != FONT_PAPER) {
            fail(src, seen[' '], "glyph space must be all paper");
        }
    }
    return font;
}

// ---- Output ------------------------------------------------------------------------------

// Writes next to the target first so that a failed run never leaves a half-written file.
void writeFileAtomically(const std::string& path, const std::string& content) {
    // The temporary file sits in the target's own directory, so the rename stays within one file
    // system.
    const std::string temp = path + ".tmp";
    {
        // The inner block closes the stream before the rename, because Windows can refuse to
        // rename a file that is still open.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush()) throw Failure{path + ": cannot write"};
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        throw Failure{path + ": cannot write (" + ec.message() + ")"};
    }
}

// Builds the whole text in memory before any file is touched. A const array at namespace scope has
// internal linkage unless an extern declaration precedes it, so the generated include must stay
// above the definition.
void writeArray(const std::string& path, const std::string& name, const std::string& sourcePath,
                const uint8_t* bytes, size_t size) {
    std::ostringstream out;
    out << "// Generated by asset_pack from "
        << std::filesystem::path(sourcePath).filename().string()
        << "; edit that file, not this one.\n"
        << "#include \"assets/assets.h\"\n\nnamespace assets {\n\n"
        << "const uint8_t " << name << "[" << size << "] = {";
    for (size_t i = 0; i < size; ++i) {
        // int{} makes the stream print a number; a uint8_t would come out as a raw character. A
        // new line starts every 20 values.
        out << (i % 20 == 0 ? "\n   " : "") << ' ' << int{bytes[i]} << ',';
    }
    out << "\n};\n\n}  // namespace assets\n";
    writeFileAtomically(path, out.str());
}

std::array<uint8_t, 3> scenePaletteColour(uint8_t index) {
    if (index < GREY_RAMP_START) {
        return {0, 0, 0};  // the floor (0) and the open floor (127) are black
    }
    // Integer division truncates at both steps. Index 226 gives 63 * 98 / 128 = 48, then 48 * 255
    // / 63 = 194; the top index 255 gives 62 and then 250, so full white is not reached.
    const int v6 = SCENE_BRIGHTNESS * (index - GREY_RAMP_START) / 128;
    const auto v8 = static_cast<uint8_t>(v6 * 255 / 63);
    return {v8, v8, v8};
}

// Enlarges by repeating pixels: at scale 4, output columns 0 to 3 all read source column 0. The
// scale must be at least 1 because it is a divisor, and main's option check limits it to 1..16.
void writePng(const std::string& path, const Picture& pic, int scale) {
    const int w = pic.width * scale;
    const int h = pic.height * scale;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto c = scenePaletteColour(pic.pixels[(y / scale) * pic.width + x / scale]);
            std::copy(c.begin(), c.end(), rgb.begin() + (static_cast<size_t>(y) * w + x) * 3);
        }
    }
    // libpng's simplified API expects the structure zeroed, with the version set, before the write
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB;
    // Rows are packed without padding, so the stride is w * 3. A zero return means failure, with
    // the reason left in image.message.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), w * 3, nullptr)) {
        throw Failure{path + ": cannot write PNG (" + image.message + ")"};
    }
}

// The font as a picture: every drawn glyph at its width, one row of glyphs per line of text.
Picture fontSheet(const std::array<uint8_t, FONT_SIZE>& font) {
    Picture pic;
    // The width starts at 1 and gains 1 at the end for a paper border on each side, as the height
    // does with its + 2. The 39 drawn glyphs total 144 columns, so the sheet is 146 by 6.
    pic.width = 1;
    for (char ch : DRAWN_CHARACTERS) pic.width += font[static_cast<uint8_t>(ch)];
    pic.height = GLYPH_ROWS + 2;
    pic.width += 1;
    pic.pixels.assign(static_cast<size_t>(pic.width) * pic.height, FONT_PAPER);
    int x = 1;
    for (char ch : DRAWN_CHARACTERS) {
        const auto code = static_cast<uint8_t>(ch);
        for (int r = 0; r < GLYPH_ROWS; ++r) {
            for (int k = 0; k < font[code]; ++k) {
                pic.pixels[(1 + r) * pic.width + x + k] =
                    font[GLYPH_COUNT + GLYPH_BYTES * code + GLYPH_ROW_BYTES * r + k];
            }
        }
        x += font[code];
    }
    return pic;
}

}  // namespace

// Returns 0 on success or help, 1 when a source is rejected or an output cannot be written, and 2
// for a bad command line.
int main(int argc, char** argv) {
    CLI::App app{"Converts the artwork's text sources to C++ arrays or PNG previews."};
    app.require_subcommand(1);
    // The subcommands bind to the same variables, which works because require_subcommand(1) lets
    // exactly one of them run.
    std::string name, input, output;
    int scale = 4;

    auto* picture = app.add_subcommand("picture", "text-art picture to a C++ array");
    picture->add_option("name", name, "array name in namespace assets")->required();
    picture->add_option("input", input, "picture source")->required();
    picture->add_option("output", output, "generated .cpp")->required();

    auto* font = app.add_subcommand("font", "font source to the C++ array fontData");
    font->add_option("input", input, "font source")->required();
    font->add_option("output", output, "generated .cpp")->required();

    auto* preview = app.add_subcommand("preview", "picture or font source to a PNG");
    preview->add_option("input", input, "picture or font source")->required();
    preview->add_option("output", output, "PNG file")->required();
    preview->add_option("--scale", scale, "pixels per source pixel")->check(CLI::Range(1, 16));

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::cerr << "asset_pack: " << error.what() << " (see --help)\n";
        return 2;
    }
    try {
        const Source src = readSource(input);
        if (picture->parsed()) {
            // Parsing finishes before anything is written, so a rejected source leaves an earlier
            // output file as it was.
            const Picture pic = parsePicture(src);
            writeArray(output, name, input, pic.pixels.data(), pic.pixels.size());
        } else if (font->parsed()) {
            const auto bytes = parseFont(src);
            writeArray(output, "fontData", input, bytes.data(), bytes.size());
        } else {
            // The first word of the first meaningful line decides the kind: ink or paper means a
            // font, anything else a picture. A font source that opens with a glyph line, or an
            // empty file, therefore gets the picture parser's error.
            bool isFont = false;
            for (const auto& line : src.lines) {
                if (isBlankOrComment(line)) continue;
                const auto w = words(line);
                isFont = w[0] == "ink" || w[0] == "paper";
                break;
            }
            writePng(output, isFont ? fontSheet(parseFont(src)) : parsePicture(src), scale);
        }
    } catch (const Failure& failure) {
        std::cerr << "asset_pack: " << failure.message << '\n';
        return 1;
    }
    return 0;
}
