// SPDX-License-Identifier: MIT
// The recorder: the run as a video at the mode-13h refresh rate, the 4:3 screen as 320x200
// samples of aspect 5:6 (YUV4MPEG2 written here, H.264 in .mp4 or .mkv through ffmpeg with the
// sound in the same pass), as a GIF with each frame's own palette, as numbered PNG frames, or its
// sound alone.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace frontend {

class RunSound;

// Frames a second: 25.175 MHz / (800 x 449), the refresh of mode 13h, as a fraction.
constexpr uint64_t VIDEO_RATE_NUMERATOR = 125875;
constexpr uint64_t VIDEO_RATE_DENOMINATOR = 1796;
constexpr int CANVAS_WIDTH = 320;  // samples across the whole 4:3 screen
constexpr int CANVAS_HEIGHT = 200;
constexpr int SAMPLE_ASPECT_WIDTH = 5;  // a sample is 5 wide for 6 high
constexpr int SAMPLE_ASPECT_HEIGHT = 6;

// A GIF counts its delays in hundredths of a second: 50 frames a second is its exact rate nearest
// to the refresh. Its pixels are square: the 4:3 screen is 320x240.
constexpr uint64_t GIF_RATE = 50;
constexpr int GIF_WIDTH = 320;
constexpr int GIF_HEIGHT = 240;

// Frames of a video at numerator / denominator frames a second that lie before emulated time
// `ns`: frame k stands for the moment (k + 1/2) / rate, so a run of t seconds has round(t * rate)
// frames. By default the rate is the refresh's.
uint64_t videoFramesBefore(uint64_t ns, uint64_t numerator = VIDEO_RATE_NUMERATOR,
                           uint64_t denominator = VIDEO_RATE_DENOMINATOR);

// The screen as the canvas shows it, 3 bytes per sample: 320x200 at pixel aspect 1.2 maps one
// to one; any other picture is fitted by its displayed shape, centred, averaged over the pixels
// each sample covers.
void composeCanvas(const platform::ScanFrame& frame, std::vector<uint8_t>& rgb);
// The same as YUV4MPEG2's three planes (BT.601, studio range): the 256 colours converted once,
// each sample looked up.
void composePlanes(const platform::ScanFrame& frame, uint8_t* y, uint8_t* u, uint8_t* v);
// Whether a 320x200 picture maps sample for sample onto the canvas (the planes are its pixels
// looked up), and the three plane values of each of its colours.
bool mapsOneToOne(const platform::ScanFrame& frame);
struct PlaneColours {
    std::array<uint8_t, 256> luma, blue, red;
};
PlaneColours planeColours(const platform::ScanFrame& frame);

// The screen in a GIF's 320x240 square pixels, each pixel an index of the frame's own palette
// (the DAC in 8 bits): nearest pixels, never a blend, so that every colour is exact. Beside a
// picture narrower than the screen is the darkest colour of its palette.
void composeGifFrame(const platform::ScanFrame& frame, std::vector<uint8_t>& indices,
                     std::array<uint8_t, 768>& palette);

// What `--record FILE` writes, from its name.
enum class RecordFormat { Y4m, Mp4, Mkv, Gif, PngFrames, Wav, Flac, Unknown };
RecordFormat recordFormatOf(const std::filesystem::path& file);
bool needsFfmpeg(RecordFormat format);
bool ffmpegInstalled();

// PNG frames: "DIR/" is DIR/%06d.png; a name with one %d (%05d and the like) is that pattern.
// The file of frame `number`, or nullopt when `pattern` is none of these.
std::optional<std::filesystem::path> framePatternFile(const std::filesystem::path& pattern,
                                                      uint64_t number);
// The name of the first frame, for the checks before the run.
std::filesystem::path frameDirectory(const std::filesystem::path& pattern);

class Recorder {
  public:
    // Starts writing `file` ("-": a .y4m stream on standard output): created now, so that a
    // name that cannot be written is known before the run. The sound of an .mp4 or .mkv comes
    // from `sound` (a pipe it is given), none when null. nullptr and the reason in `error` when
    // it cannot start.
    static std::unique_ptr<Recorder> open(const std::filesystem::path& file, RunSound* sound,
                                          std::string& error);
    virtual ~Recorder() = default;  // an unfinished recording is abandoned

    // A refresh at emulated time `ns` shows `frame`: the frames due before it keep the picture
    // shown so far, then `frame` becomes the picture shown. The recorder may take its contents
    // (`frame` is left with a picture's worth of room for the next scan-out).
    virtual void show(uint64_t ns, platform::ScanFrame& frame) = 0;
    // The run ended at `ns`: every frame is written and the encoder's input closed.
    virtual void endPictures(uint64_t ns) = 0;
    // After endPictures (and once the sound is done): the file is put in place. On failure
    // nothing of it is left and `error` says why.
    virtual bool finish(std::string& error) = 0;
    // The run was stopped: nothing of the file is left; an encoder is ended and waited for.
    virtual void abandon() = 0;

    // Frames in the file: at the refresh rate, at GIF_RATE for a GIF, one per refresh for PNG
    // frames.
    virtual uint64_t framesWritten() const = 0;
    virtual bool takesPictures() const { return true; }  // false for the sound alone
    virtual bool readerGone() const { return false; }    // standard output's reader has gone
    virtual std::string writeError() const { return {}; }
    // What the run's last line says it wrote: "run.mp4 (5378 frames)".
    virtual std::string summary() const = 0;
};

}  // namespace frontend
