/*
 * Turns indexed screen pictures into video samples and GIF pixels, works out how many video frames
 * a picture fills, and picks a recorder from a file name. The compose functions convert the
 * palette, then fit the picture to the output, leaving a blank screen when its pixel count does
 * not match its size. HeldPicture keeps the current picture and asks videoFramesBefore how many
 * frames it must fill before the next one replaces it, so times have to arrive in rising order.
 * For names, framePatternFile decides what counts as numbered frames; frameDirectory,
 * recordFormatOf and Recorder::open build on its answer in turn.
 */
#include "frontend/headless_video.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "frontend/headless_output.h"
#include "frontend/headless_recorders.h"
#include "frontend/png_writer.h"

namespace frontend {

namespace {

constexpr uint64_t NS_PER_SECOND = 1'000'000'000;
constexpr double CANVAS_PIXEL_ASPECT =
    static_cast<double>(SAMPLE_ASPECT_HEIGHT) / SAMPLE_ASPECT_WIDTH;  // 1.2
constexpr size_t CANVAS_SAMPLES = size_t{CANVAS_WIDTH} * CANVAS_HEIGHT;
constexpr int FRAME_NUMBER_DIGITS = 6;  // DIR/000000.png: a run of up to 3.9 hours in order
constexpr size_t MAX_PATTERN_WIDTH_DIGITS = 2;

// BT.601 with the studio range, as YUV4MPEG2 readers assume.
uint8_t lumaOf(int r, int g, int b) {
    // The weights add up to 220, so white gives (220 * 255 + 128) >> 8 = 219, plus 16 is 235, and
    // black gives 16. The result fits a byte without a clamp.
    return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
uint8_t blueDifferenceOf(int r, int g, int b) {
    // The weights cancel out, so a grey gives exactly 128. The sum may be negative, which is why
    // 128 is added after the shift: full yellow gives -28432 >> 8 = -112, hence 16, and full blue
    // gives 240.
    return static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
uint8_t redDifferenceOf(int r, int g, int b) {
    return static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// (sum + count/2) / count, the mean rounded, without a division for the few pixels a sample
// covers: for sums of 8-bit values the 24-bit reciprocal gives the quotient exactly.
constexpr uint32_t EXACT_BELOW = 256;  // counts whose reciprocal is exact for these sums
constexpr int RECIPROCAL_SHIFT = 24;
constexpr std::array<uint64_t, EXACT_BELOW> RECIPROCALS = [] {
    std::array<uint64_t, EXACT_BELOW> table{};
    for (uint32_t count = 1; count < EXACT_BELOW; ++count) {
        // Rounded up, since a reciprocal rounded down would leave exact quotients one short. For
        // count 3 the entry is 5592406, and a sum of 510 gives (511 * 5592406) >> 24 = 170. Entry
        // 0 stays zero.
        table[count] = ((uint64_t{1} << RECIPROCAL_SHIFT) + count - 1) / count;
    }
    return table;
}();

uint8_t roundedMean(uint32_t sum, uint32_t count) {
    // Only strong reductions get here: a 5120x3200 picture at aspect 1.2 puts 16 x 16 = 256 pixels
    // into one sample, the first count that is divided.
    if (count >= EXACT_BELOW) return static_cast<uint8_t>((sum + count / 2) / count);
    return static_cast<uint8_t>((uint64_t{sum + count / 2} * RECIPROCALS[count]) >>
                                RECIPROCAL_SHIFT);
}

// Colour i takes bytes 3i to 3i + 2, so an 8-bit pixel index stays within the 768 bytes.
std::array<uint8_t, 768> paletteOf(const platform::ScanFrame& frame) {
    std::array<uint8_t, 768> palette;
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = dacTo8Bit(frame.dac[i]);
    return palette;
}

// The compose functions index the pixels by width and height with no further check, so this must
// hold before they read one.
bool wellFormed(const platform::ScanFrame& frame) {
    return frame.width > 0 && frame.height > 0 &&
           frame.pixels.size() == size_t{frame.width} * frame.height;
}

// The size alone does not decide it: 320x200 with square pixels has a flatter displayed shape and
// must be fitted. The aspect is a computed fraction, hence the tolerance.
bool isCanvasShape(const platform::ScanFrame& frame) {
    return frame.width == CANVAS_WIDTH && frame.height == CANVAS_HEIGHT &&
           std::abs(frame.pixelAspect - CANVAS_PIXEL_ASPECT) < 1e-6;
}

std::string lowerExtension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    // std::tolower is undefined for negative values other than EOF, which a plain char may hold
    // for a byte outside ASCII; hence the unsigned parameter.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// "%d" or "%0Nd" (N of one or two digits) at `at` in `name`: the width (0 for plain %d) and the
// length of the conversion, or nullopt for anything else.
std::optional<std::pair<int, size_t>> numberConversion(const std::string& name, size_t at) {
    size_t i = at + 1;
    int width = 0;
    // A width counts only after a zero, so "%5d" fails at the test for 'd' below.
    if (i < name.size() && name[i] == '0') {
        const size_t start = ++i;
        while (i < name.size() && i - start < MAX_PATTERN_WIDTH_DIGITS &&
               std::isdigit(static_cast<unsigned char>(name[i]))) {
            width = width * 10 + (name[i++] - '0');
        }
        // "%0d" has a zero but no width and is refused.
        if (i == start) return std::nullopt;
    }
    if (i >= name.size() || name[i] != 'd') return std::nullopt;
    // The length includes the percent sign: "%05d" gives width 5 and length 4, which the caller
    // skips.
    return std::pair{width, i + 1 - at};
}

}  // namespace

uint64_t videoFramesBefore(uint64_t ns, uint64_t numerator, uint64_t denominator) {
    // Frames k with (k + 1/2) / rate < ns / 1e9, counted in integers.
    const uint64_t twice = 2 * ns * numerator;
    const uint64_t unit = NS_PER_SECOND * denominator;
    // The condition becomes (2k + 1) * unit < twice, and this is the count of such k, rounded up.
    // At 50 frames a second frame 0 stands at 10 ms: ns = 10000000 still gives 0, ns = 10000001
    // gives 1. With the refresh's numerator, twice fits 64 bits up to about 20 hours.
    return (twice + unit - 1) / (2 * unit);
}

void composeCanvas(const platform::ScanFrame& frame, std::vector<uint8_t>& rgb) {
    const std::array<uint8_t, 768> palette = paletteOf(frame);
    // Cleared before the check, so a malformed frame yields a black canvas; the same black remains
    // as the margins of a fitted picture.
    rgb.assign(CANVAS_SAMPLES * 3, 0);
    if (!wellFormed(frame)) return;
    if (isCanvasShape(frame)) {
        for (size_t i = 0; i < CANVAS_SAMPLES; ++i) {
            std::memcpy(&rgb[i * 3], &palette[frame.pixels[i] * 3], 3);
        }
        return;
    }
    // Fit the displayed shape (in widths of one picture pixel) into the screen's 320 x 240.
    const double shownWidth = frame.width;
    // An aspect of zero or less counts as square pixels.
    const double shownHeight = frame.height * (frame.pixelAspect > 0 ? frame.pixelAspect : 1.0);
    // The tighter direction decides. 320x200 with square pixels gives min(1, 240 / 200) = 1, so it
    // keeps its width and is 200 / 1.2 = 167 rows high, with 16 black rows above and 17 below.
    const double scale =
        std::min(CANVAS_WIDTH / shownWidth, CANVAS_HEIGHT * CANVAS_PIXEL_ASPECT / shownHeight);
    const int width =
        std::clamp(static_cast<int>(std::lround(shownWidth * scale)), 1, CANVAS_WIDTH);
    const int height = std::clamp(
        static_cast<int>(std::lround(shownHeight * scale / CANVAS_PIXEL_ASPECT)), 1, CANVAS_HEIGHT);
    const int left = (CANVAS_WIDTH - width) / 2;
    const int top = (CANVAS_HEIGHT - height) / 2;
    // The pixels each column of samples covers, found once.
    std::vector<uint32_t> firstColumn(width), columnEnd(width);
    for (int x = 0; x < width; ++x) {
        firstColumn[x] = uint32_t(x) * frame.width / width;
        // An enlarged picture can have a span that rounds to nothing; the maximum keeps one pixel
        // in it, so the mean never divides by zero. The end never passes frame.width.
        columnEnd[x] = std::max(firstColumn[x] + 1, uint32_t(x + 1) * frame.width / width);
    }
    for (int y = 0; y < height; ++y) {
        const uint32_t y0 = uint32_t(y) * frame.height / height;
        // Spans may differ in size: 480 rows on 200 give rows 0-1, 2-3, then 4-6, so the count is
        // worked out for each sample.
        const uint32_t y1 = std::max(y0 + 1, uint32_t(y + 1) * frame.height / height);
        for (int x = 0; x < width; ++x) {
            const uint32_t x0 = firstColumn[x], x1 = columnEnd[x];
            uint32_t sum[3] = {0, 0, 0};
            for (uint32_t sy = y0; sy < y1; ++sy) {
                for (uint32_t sx = x0; sx < x1; ++sx) {
                    const uint8_t* c = &palette[frame.pixels[sy * frame.width + sx] * 3];
                    sum[0] += c[0];
                    sum[1] += c[1];
                    sum[2] += c[2];
                }
            }
            const uint32_t count = (y1 - y0) * (x1 - x0);
            uint8_t* out = &rgb[(size_t(top + y) * CANVAS_WIDTH + left + x) * 3];
            for (int i = 0; i < 3; ++i) out[i] = roundedMean(sum[i], count);
        }
    }
}

bool mapsOneToOne(const platform::ScanFrame& frame) {
    return wellFormed(frame) && isCanvasShape(frame);
}

PlaneColours planeColours(const platform::ScanFrame& frame) {
    PlaneColours colours;
    const std::array<uint8_t, 768> palette = paletteOf(frame);
    for (int i = 0; i < 256; ++i) {
        const int r = palette[i * 3], g = palette[i * 3 + 1], b = palette[i * 3 + 2];
        colours.luma[i] = lumaOf(r, g, b);
        colours.blue[i] = blueDifferenceOf(r, g, b);
        colours.red[i] = redDifferenceOf(r, g, b);
    }
    return colours;
}

// Each plane needs room for CANVAS_SAMPLES bytes, as the colour planes are not subsampled.
void composePlanes(const platform::ScanFrame& frame, uint8_t* y, uint8_t* u, uint8_t* v) {
    if (mapsOneToOne(frame)) {
        // The 256 colours once; then every sample is three lookups.
        const PlaneColours colours = planeColours(frame);
        const uint8_t* pixels = frame.pixels.data();
        for (size_t i = 0; i < CANVAS_SAMPLES; ++i) y[i] = colours.luma[pixels[i]];
        for (size_t i = 0; i < CANVAS_SAMPLES; ++i) u[i] = colours.blue[pixels[i]];
        for (size_t i = 0; i < CANVAS_SAMPLES; ++i) v[i] = colours.red[pixels[i]];
        return;
    }
    // Any other shape averages colours: through the canvas, sample by sample.
    std::vector<uint8_t> rgb;
    // A malformed frame also comes this way and turns out black: 16, 128, 128 in the planes.
    composeCanvas(frame, rgb);
    for (size_t i = 0; i < CANVAS_SAMPLES; ++i) {
        const int r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
        y[i] = lumaOf(r, g, b);
        u[i] = blueDifferenceOf(r, g, b);
        v[i] = redDifferenceOf(r, g, b);
    }
}

void composeGifFrame(const platform::ScanFrame& frame, std::vector<uint8_t>& indices,
                     std::array<uint8_t, 768>& palette) {
    palette = paletteOf(frame);
    int darkest = 0;
    for (int i = 1; i < 256; ++i) {
        const auto sum = [&](int e) {
            return palette[e * 3] + palette[e * 3 + 1] + palette[e * 3 + 2];
        };
        // The strict comparison keeps the lowest index among equally dark colours.
        if (sum(i) < sum(darkest)) darkest = i;
    }
    // The margins need an index, not a colour, and the palette may hold no true black. A malformed
    // frame ends as this fill alone.
    indices.assign(size_t{GIF_WIDTH} * GIF_HEIGHT, static_cast<uint8_t>(darkest));
    if (!wellFormed(frame)) return;
    // The displayed shape fitted into the square pixels, sampled at each pixel's centre.
    const double shownWidth = frame.width;
    const double shownHeight = frame.height * (frame.pixelAspect > 0 ? frame.pixelAspect : 1.0);
    const double scale = std::min(GIF_WIDTH / shownWidth, GIF_HEIGHT / shownHeight);
    const int width = std::clamp(static_cast<int>(std::lround(shownWidth * scale)), 1, GIF_WIDTH);
    const int height =
        std::clamp(static_cast<int>(std::lround(shownHeight * scale)), 1, GIF_HEIGHT);
    const int left = (GIF_WIDTH - width) / 2;
    const int top = (GIF_HEIGHT - height) / 2;
    const bool sameWidth = width == frame.width;  // mode 13h: only rows are repeated
    std::vector<uint32_t> columns(sameWidth ? 0 : width);
    for (size_t x = 0; x < columns.size(); ++x) {
        // The centre of pixel x is (x + 1/2) / width of the way across, doubled to stay in
        // integers: 640 columns on 320 take columns 1, 3, 5 and so on.
        columns[x] = uint32_t(2 * x + 1) * frame.width / (2 * width);
    }
    for (int y = 0; y < height; ++y) {
        // 200 rows on 240 give 0, 1, 2, 2, 3, 4: every fifth group of source rows fills six. The
        // result stays below frame.height.
        const uint32_t sy = uint32_t(2 * y + 1) * frame.height / (2 * height);
        const uint8_t* source = &frame.pixels[size_t{sy} * frame.width];
        uint8_t* row = &indices[size_t(top + y) * GIF_WIDTH + left];
        if (sameWidth) {
            std::memcpy(row, source, width);
        } else {
            for (int x = 0; x < width; ++x) row[x] = source[columns[x]];
        }
    }
}

RecordFormat recordFormatOf(const std::filesystem::path& file) {
    if (isStandardOutput(file)) return RecordFormat::Y4m;
    // Asked before the extensions, because a folder has none; a .png name without a number falls
    // through to Unknown.
    if (frameDirectory(file) != std::filesystem::path()) return RecordFormat::PngFrames;
    const std::string ext = lowerExtension(file);
    if (ext == ".y4m") return RecordFormat::Y4m;
    if (ext == ".mp4") return RecordFormat::Mp4;
    if (ext == ".mkv") return RecordFormat::Mkv;
    if (ext == ".gif") return RecordFormat::Gif;
    if (ext == ".wav") return RecordFormat::Wav;
    if (ext == ".flac") return RecordFormat::Flac;
    return RecordFormat::Unknown;
}

bool needsFfmpeg(RecordFormat format) {
    return format == RecordFormat::Mp4 || format == RecordFormat::Mkv;
}

bool ffmpegInstalled() {
    const char* path = std::getenv("PATH");
    // An unset PATH reads as an empty list, so the answer is false.
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry is the current directory. (Not assigned to `dir`: GCC 12 at -O3 takes
        // that assignment for an overlapping copy.)
        const std::filesystem::path base =
            dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir);
        if (access((base / "ffmpeg").c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::optional<std::filesystem::path> framePatternFile(const std::filesystem::path& pattern,
                                                      uint64_t number) {
    const std::string text = pattern.string();
    if (!text.empty() && text.back() == '/') {
        std::string digits = std::to_string(number);
        // Longer numbers are kept whole: 42 becomes 000042.png, 1000000 becomes 1000000.png.
        if (digits.size() < FRAME_NUMBER_DIGITS) {
            digits.insert(0, FRAME_NUMBER_DIGITS - digits.size(), '0');
        }
        return pattern / (digits + ".png");
    }
    if (lowerExtension(pattern) != ".png") return std::nullopt;
    // The pattern is read here, never handed to printf: one number, "%%" for a percent sign.
    const std::string name = pattern.filename().string();
    std::string out;
    bool numbered = false;
    for (size_t i = 0; i < name.size();) {
        if (name[i] != '%') {
            out += name[i++];
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        const auto conversion = numberConversion(name, i);
        // A second number or an unknown conversion refuses the whole name. "a%%_%03d.png" with
        // number 7 becomes "a%_007.png".
        if (!conversion || numbered) return std::nullopt;
        std::string digits = std::to_string(number);
        if (digits.size() < size_t(conversion->first)) {
            digits.insert(0, conversion->first - digits.size(), '0');
        }
        out += digits;
        numbered = true;
        i += conversion->second;
    }
    // Without a number every frame would get the same file name.
    if (!numbered) return std::nullopt;
    return pattern.parent_path() / out;
}

std::filesystem::path frameDirectory(const std::filesystem::path& pattern) {
    if (!framePatternFile(pattern, 0)) return {};
    const std::string text = pattern.string();
    if (!text.empty() && text.back() == '/') return pattern;
    // An empty path means "no pattern" to recordFormatOf, so a bare "%05d.png" must answer "."
    // here.
    return pattern.parent_path().empty() ? std::filesystem::path(".") : pattern.parent_path();
}

std::unique_ptr<Recorder> Recorder::open(const std::filesystem::path& file, RunSound* sound,
                                         std::string& error) {
    const RecordFormat format = recordFormatOf(file);
    switch (format) {
        case RecordFormat::Y4m:
            return openY4m(file, error);
        case RecordFormat::Mp4:
        case RecordFormat::Mkv:
            return openFfmpeg(file, format, sound, error);
        case RecordFormat::Gif:
            return openGif(file, error);
        case RecordFormat::PngFrames:
            return openPngFrames(file, error);
        case RecordFormat::Wav:
        case RecordFormat::Flac:
            return openSoundAlone(file, format, sound, error);
        case RecordFormat::Unknown:
            break;
    }
    // The openers get `error` to fill themselves; this text is for unrecognised names alone.
    error = file.string() +
            ": the name must end in .y4m, .mp4, .mkv, .gif, .wav or .flac, or be a folder for "
            "PNG frames (DIR/ or a pattern such as frames/%05d.png)";
    return nullptr;
}

}  // namespace frontend

namespace frontend {

HeldPicture::HeldPicture(uint64_t rateNumerator, uint64_t rateDenominator, Emit emit)
    : numerator_(rateNumerator), denominator_(rateDenominator), emit_(std::move(emit)) {}

void HeldPicture::emitUntil(uint64_t ns) {
    const uint64_t due = videoFramesBefore(ns, numerator_, denominator_);
    // Nothing new is due when pictures come faster than frames, so emit_ is never called with a
    // count of zero. At 50 frames a second, pictures shown at 14.3 and 28.5 ms both find one frame
    // due, and the first of them is never emitted.
    if (due <= frames_) return;
    // frames_ is still the number of the first frame to write, so it is raised only after the
    // call.
    emit_(held_, frames_, due - frames_);
    frames_ = due;
}

void HeldPicture::show(uint64_t ns, platform::ScanFrame& frame) {
    // Must come before the swap: the frames up to `ns` belong to the old picture. The swap then
    // hands that picture's buffers back to the caller.
    emitUntil(ns);
    std::swap(held_, frame);
}

void HeldPicture::end(uint64_t ns) {
    // The last picture fills the time up to the end; without this call its frames would be
    // missing.
    emitUntil(ns);
}

}  // namespace frontend
