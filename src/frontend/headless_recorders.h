// SPDX-License-Identifier: MIT
// The recorders behind Recorder::open, one file each, and what they share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "frontend/headless_video.h"
#include "platform/machine.h"

namespace frontend {

class RunSound;

std::unique_ptr<Recorder> openY4m(const std::filesystem::path& file, std::string& error);
std::unique_ptr<Recorder> openFfmpeg(const std::filesystem::path& file, RecordFormat format,
                                     RunSound* sound, std::string& error);
std::unique_ptr<Recorder> openGif(const std::filesystem::path& file, std::string& error);
std::unique_ptr<Recorder> openPngFrames(const std::filesystem::path& pattern, std::string& error);
std::unique_ptr<Recorder> openSoundAlone(const std::filesystem::path& file, RecordFormat format,
                                         RunSound* sound, std::string& error);

// The picture a file's frames show, held from one refresh to the next: at each refresh the frames
// due before it (at the file's rate) go out showing the picture held so far.
class HeldPicture {
  public:
    // `emit` gets the picture (it may take its contents), the number of the first frame that
    // shows it and how many do.
    using Emit = std::function<void(platform::ScanFrame& picture, uint64_t first, uint64_t count)>;
    HeldPicture(uint64_t rateNumerator, uint64_t rateDenominator, Emit emit);

    void show(uint64_t ns, platform::ScanFrame& frame);  // takes its contents
    void end(uint64_t ns);                               // the frames up to the run's end
    uint64_t frames() const { return frames_; }

  private:
    void emitUntil(uint64_t ns);

    uint64_t numerator_;
    uint64_t denominator_;
    Emit emit_;
    platform::ScanFrame held_;  // black until the first refresh
    uint64_t frames_ = 0;       // frames emitted
};

}  // namespace frontend
