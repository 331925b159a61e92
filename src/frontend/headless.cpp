#include "frontend/headless.h"

#include <cstring>
#include <fstream>
#include <utility>

#include "frontend/headless_hashes.h"
#include "frontend/png_writer.h"
#include "frontend/wav_writer.h"
#include "platform/pc.h"
#include "shell/sync.h"

namespace frontend {

std::string positionName(const host::MusicPosition& position) {
    return std::to_string(position.order) + "-" + std::to_string(position.row);
}

host::MusicPosition syncWordsPosition(const platform::Machine& machine) {
    return {machine.readWord(shell::SYNC_ORDER_OFFSET), machine.readWord(shell::SYNC_ROW_OFFSET)};
}

std::vector<uint8_t> snapshotDump(platform::Machine& machine, const platform::ScanFrame& frame) {
    std::vector<uint8_t> dump(pc::VIDEO_WINDOW_SIZE + frame.dac.size());
    std::memcpy(dump.data(), machine.videoWindow(), pc::VIDEO_WINDOW_SIZE);
    std::memcpy(dump.data() + pc::VIDEO_WINDOW_SIZE, frame.dac.data(), frame.dac.size());
    return dump;
}

HeadlessFrontend::HeadlessFrontend(HeadlessOptions options)
    : options_(std::move(options)), snapshotDone_(options_.snapshotAt.size(), false) {}

HeadlessFrontend::~HeadlessFrontend() = default;

uint64_t HeadlessFrontend::videoFrames() const {
    return recorder_ ? recorder_->framesWritten() : 0;
}

void HeadlessFrontend::attach(platform::Machine& machine) {
    if (options_.recordFile) {
        std::string error;
        recorder_ = VideoRecorder::open(*options_.recordFile, error, options_.music != nullptr);
        if (!recorder_) problems_.push_back(error);
    }
    if (options_.frameHashesFile) {
        hashes_.open(*options_.frameHashesFile);
        if (!hashes_) problems_.push_back("cannot write " + options_.frameHashesFile->string());
    }
    if (options_.progressOut) {
        progress_ = std::make_unique<ProgressLine>(options_.progressOut, options_.progressFirst,
                                                   options_.progressLast);
    }
    machine.setRefreshListener(
        [this](platform::Machine& m, uint64_t /*refresh*/) { onRefresh(m); });
}

void HeadlessFrontend::detach(platform::Machine& machine, int /*exitCode*/) {
    machine.setRefreshListener({});
    if (recorder_) {
        std::string error;
        if (!recorder_->finish(machine.now(), error)) {
            problems_.push_back(error);
            recorder_.reset();  // nothing to add sound to
        }
    }
    finishSound(machine);
    if (hashes_.is_open()) {
        hashes_.close();
        if (!hashes_)
            problems_.push_back("writing " + options_.frameHashesFile->string() + " failed");
    }
    if (progress_) {
        progress_->finish(options_.position(machine), machine.now(),
                          recorder_ ? recorder_->framesWritten() : refreshes_);
    }
    for (size_t i = 0; i < options_.snapshotAt.size(); ++i) {
        if (snapshotDone_[i]) continue;
        problems_.push_back("snapshot " + positionName(options_.snapshotAt[i]) +
                            " not written: the run ended at " + positionName(lastPosition_));
    }
}

void HeadlessFrontend::finishSound(platform::Machine& machine) {
    if (!options_.music) return;
    const bool intoVideo = recorder_ && recorder_->takesSound();
    const bool besideVideo =
        recorder_ && options_.recordFile && videoFormatOf(*options_.recordFile) == VideoFormat::Y4m;
    std::filesystem::path wav;
    if (options_.wavFile) {
        wav = *options_.wavFile;
    } else if (besideVideo) {
        wav = std::filesystem::path(*options_.recordFile).replace_extension(".wav");
    } else if (intoVideo) {
        wav = std::filesystem::path(*options_.recordFile).replace_extension(".sound.wav");
    } else {
        return;
    }
    const uint64_t musicNs = options_.musicClock ? options_.musicClock(machine) : machine.now();
    const uint64_t frames = framesForDuration(musicNs, options_.music->sampleRate());
    std::string error;
    if (!writeMusicWav(*options_.music, frames, wav, error)) {
        problems_.push_back(error);
        return;
    }
    if (options_.wavFile || besideVideo) written_.push_back(wav);
    if (intoVideo) {
        if (!recorder_->addSound(wav, error)) problems_.push_back(error);
        if (!options_.wavFile) std::filesystem::remove(wav);
    }
}

void HeadlessFrontend::onRefresh(platform::Machine& machine) {
    const host::MusicPosition now = options_.position(machine);
    lastPosition_ = now;
    if (recorder_ || hashes_.is_open()) {
        machine.scanOut(frame_);
        if (recorder_) recorder_->show(machine.now(), frame_);
        if (hashes_.is_open()) hashes_ << frameHashLine(refreshes_, now, frame_) << '\n';
    }
    ++refreshes_;
    if (progress_) {
        progress_->update(now, machine.now(), recorder_ ? recorder_->framesWritten() : refreshes_);
    }
    for (size_t i = 0; i < options_.snapshotAt.size(); ++i) {
        if (snapshotDone_[i] || !reached(now, options_.snapshotAt[i])) continue;
        snapshotDone_[i] = true;
        writeSnapshot(machine, options_.snapshotAt[i]);
    }
    // The break code goes one refresh after the make, so that the keyboard handler sees both.
    if (escStage_ == 1) {
        machine.pressKey(SCANCODE_ESC_BREAK);
        escStage_ = 2;
    } else if (escStage_ == 0 && options_.escAt && reached(now, *options_.escAt)) {
        machine.pressKey(SCANCODE_ESC_MAKE);
        escStage_ = 1;
    }
}

void HeadlessFrontend::writeSnapshot(platform::Machine& machine,
                                     const host::MusicPosition& target) {
    platform::ScanFrame frame;
    machine.scanOut(frame);
    const std::filesystem::path base = options_.outDir / positionName(target);

    std::string error;
    std::filesystem::path png = base;
    png += ".png";
    if (writeDisplayedPng(frame, png, error)) {
        written_.push_back(png);
    } else {
        problems_.push_back("cannot write " + png.string() + ": " + error);
    }

    std::filesystem::path dumpFile = base;
    dumpFile += ".dump";
    const std::vector<uint8_t> dump = snapshotDump(machine, frame);
    std::ofstream out(dumpFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(dump.data()),
              static_cast<std::streamsize>(dump.size()));
    out.close();
    if (out) {
        written_.push_back(dumpFile);
    } else {
        problems_.push_back("cannot write " + dumpFile.string());
    }
}

}  // namespace frontend
