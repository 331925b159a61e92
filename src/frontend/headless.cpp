#include "frontend/headless.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "frontend/headless_hashes.h"
#include "frontend/headless_signals.h"
#include "frontend/png_writer.h"
#include "frontend/wav_writer.h"
#include "platform/pc.h"
#include "shell/sync.h"

namespace frontend {

namespace {

// Unreached snapshots named in the line, the rest counted.
constexpr size_t MAX_NAMED_SNAPSHOTS = 3;

std::vector<host::MusicPosition> inOrderOnce(std::vector<host::MusicPosition> positions) {
    std::sort(positions.begin(), positions.end(), frontend::operator<);
    positions.erase(std::unique(positions.begin(), positions.end(), frontend::operator==),
                    positions.end());
    return positions;
}

}  // namespace

host::MusicPosition syncWordsPosition(const platform::Machine& machine) {
    return {machine.readWord(shell::SYNC_ORDER_OFFSET), machine.readWord(shell::SYNC_ROW_OFFSET)};
}

std::vector<uint8_t> snapshotDump(platform::Machine& machine, const platform::ScanFrame& frame) {
    std::vector<uint8_t> dump(pc::VIDEO_WINDOW_SIZE + frame.dac.size());
    std::memcpy(dump.data(), machine.videoWindow(), pc::VIDEO_WINDOW_SIZE);
    std::memcpy(dump.data() + pc::VIDEO_WINDOW_SIZE, frame.dac.data(), frame.dac.size());
    return dump;
}

std::optional<std::filesystem::path> soundBesideVideo(const std::filesystem::path& video) {
    if (recordFormatOf(video) != RecordFormat::Y4m || isStandardOutput(video)) return std::nullopt;
    return std::filesystem::path(video).replace_extension(".wav");
}

std::vector<PlannedOutput> plannedOutputs(const HeadlessOptions& options, bool withSound) {
    std::vector<PlannedOutput> planned;
    for (const host::MusicPosition& position : inOrderOnce(options.snapshotAt)) {
        const std::string name = positionName(position);
        for (const char* extension : {".png", ".dump"}) {
            planned.push_back(
                {"the snapshot at " + positionText(position), options.outDir / (name + extension)});
        }
    }
    if (withSound && options.wavFile) planned.push_back({"the run's sound", *options.wavFile});
    if (options.recordFile) {
        const std::filesystem::path& file = *options.recordFile;
        const std::filesystem::path frames = frameDirectory(file);
        planned.push_back({frames.empty() ? "--record" : "the frames of --record",
                           frames.empty() ? file : frames});
        const auto beside = soundBesideVideo(file);
        // The same sound twice on one path is written once.
        if (withSound && beside && !(options.wavFile && samePath(*beside, *options.wavFile))) {
            planned.push_back({"the sound of --record", *beside});
        }
    }
    if (options.frameHashesFile) planned.push_back({"--frame-hashes", *options.frameHashesFile});
    return planned;
}

HeadlessFrontend::HeadlessFrontend(HeadlessOptions options) : options_(std::move(options)) {
    // A position asked for twice is one snapshot.
    options_.snapshotAt = inOrderOnce(std::move(options_.snapshotAt));
}

HeadlessFrontend::~HeadlessFrontend() {
    abandonOutputs();
}

uint64_t HeadlessFrontend::videoFrames() const {
    return recorder_ ? recorder_->framesWritten() : 0;
}

bool HeadlessFrontend::openOutputs() {
    if (opened_) return problems_.empty();
    opened_ = true;
    // The first that cannot be opened is said, and the run does not start.
    const auto fail = [this](std::string problem) {
        problems_.push_back(std::move(problem));
        abandonOutputs();
        return false;
    };
    std::string error;
    if (options_.music) sound_ = std::make_unique<RunSound>(*options_.music);
    if (options_.recordFile) {
        recorder_ = Recorder::open(*options_.recordFile, sound_.get(), error);
        if (!recorder_) return fail(error);
    }
    if (options_.frameHashesFile && !hashes_.open(*options_.frameHashesFile)) {
        return fail(hashes_.error());
    }
    if (sound_) {
        const auto beside =
            options_.recordFile ? soundBesideVideo(*options_.recordFile) : std::nullopt;
        if (beside && !(options_.wavFile && samePath(*beside, *options_.wavFile)) &&
            !sound_->addWav(*beside, error)) {
            return fail(error);
        }
        if (options_.wavFile && !sound_->addWav(*options_.wavFile, error)) return fail(error);
    }
    return true;
}

void HeadlessFrontend::attach(platform::Machine& machine) {
    openOutputs();
    if (options_.progressOut) {
        progress_ = std::make_unique<ProgressLine>(options_.progressOut, options_.progressFirst,
                                                   options_.progressLast);
    }
    keys_.attach(machine);
    machine.setRefreshListener(
        [this](platform::Machine& m, uint64_t /*refresh*/) { onRefresh(m); });
}

void HeadlessFrontend::detach(platform::Machine& machine, int /*exitCode*/) {
    machine.setRefreshListener({});
    if (!stopRequested()) finishOutputs(machine);
    if (stopRequested()) {
        // Whatever is not complete goes; the snapshots written stay.
        signalled_ = true;
        abandonOutputs();
        return;
    }
    if (progress_) {
        progress_->finish(options_.position(machine), machine.now(),
                          recorder_ ? recorder_->framesWritten() : refreshes_);
    }
    if (stopped_) return;
    const std::string lastPicture = "the run's last picture is at " + positionText(lastPosition_);
    const size_t unreached = options_.snapshotAt.size() - nextSnapshot_;
    if (unreached > 0) {
        // A few by name, the rest counted: ten thousand positions make one line.
        std::string names;
        const size_t named = unreached > MAX_NAMED_SNAPSHOTS ? MAX_NAMED_SNAPSHOTS - 1 : unreached;
        for (size_t i = 0; i < named; ++i) {
            if (i > 0) names += i + 1 == unreached ? " and " : ", ";
            names += positionText(options_.snapshotAt[nextSnapshot_ + i]);
        }
        if (named < unreached) {
            char more[48];
            std::snprintf(more, sizeof more, " and %zu more", unreached - named);
            names += more;
        }
        problems_.push_back((unreached == 1 ? "snapshot " : "snapshots ") + names +
                            " not written: " + lastPicture);
    }
    if (options_.escAt && escStage_ == 0) {
        problems_.push_back("--esc-at " + positionText(*options_.escAt) +
                            " was never reached: " + lastPicture);
    }
}

// The pictures end first (an encoder then sees the end of them), the sound is rendered to the
// end beside them, then each file is put in place.
void HeadlessFrontend::finishOutputs(platform::Machine& machine) {
    const uint64_t musicNs = options_.musicClock ? options_.musicClock(machine) : machine.now();
    if (sound_) sound_->end(machine.now(), musicNs);
    if (recorder_) recorder_->endPictures(machine.now());
    if (sound_) {
        sound_->join();
        for (const std::filesystem::path& file : sound_->written()) written_.push_back(file);
        for (const std::string& problem : sound_->problems()) problems_.push_back(problem);
    }
    if (recorder_) {
        std::string error;
        if (recorder_->finish(error)) {
            recordingWritten_ = recorder_->summary();
        } else {
            report(error, recorder_->readerGone());
        }
    }
    if (hashes_.isOpen() && !hashes_.finish()) report(hashes_.error(), hashes_.readerGone());
}

void HeadlessFrontend::abandonOutputs() {
    if (recorder_) recorder_->abandon();  // first: an encoder ended closes the sound's pipe
    if (sound_) sound_->abandon();
    hashes_.abandon();
}

// A run stopped for a closed standard output has said so once already.
void HeadlessFrontend::report(const std::string& error, bool readerGone) {
    if (!(stopped_ && readerGone)) problems_.push_back(error);
}

void HeadlessFrontend::onRefresh(platform::Machine& machine) {
    // A stop signal ends the run here; detach() removes what is unfinished.
    if (stopRequested()) throw platform::MachineAbort{};
    const host::MusicPosition now = options_.position(machine);
    lastPosition_ = now;
    const bool pictures = recorder_ && recorder_->takesPictures();
    if (pictures || hashes_.isOpen()) {
        // The hashes alone read the picture where it lies when they can: no copy of it.
        const uint8_t* inPlace = pictures ? nullptr : machine.scanOutInPlace(frame_);
        if (inPlace == nullptr) machine.scanOut(frame_);
        if (hashes_.isOpen()) {
            hashes_.write(frameHashLine(refreshes_, now, frame_, inPlace) + '\n');
        }
        if (pictures) recorder_->show(machine.now(), frame_);  // last: it takes the picture
        stopIfReaderGone(now);
    }
    if (sound_) {
        sound_->advance(machine.now(),
                        options_.musicClock ? options_.musicClock(machine) : machine.now());
    }
    ++refreshes_;
    if (progress_) {
        progress_->update(now, machine.now(), recorder_ ? recorder_->framesWritten() : refreshes_);
    }
    // The positions are in order, so those reached are always the next few.
    while (nextSnapshot_ < options_.snapshotAt.size() &&
           reached(now, options_.snapshotAt[nextSnapshot_])) {
        writeSnapshot(machine, options_.snapshotAt[nextSnapshot_++]);
    }
    pressEsc(machine, now);
}

// The break code goes one refresh after the make, so that the keyboard handler sees both. A make
// asked for before the program listens waits for it (and the break one refresh more).
void HeadlessFrontend::pressEsc(platform::Machine& machine, const host::MusicPosition& now) {
    if (escStage_ == 1 && !keys_.waiting()) {
        keys_.press(machine, SCANCODE_ESC_BREAK);
        escStage_ = 2;
    } else if (escStage_ == 0 && options_.escAt && reached(now, *options_.escAt)) {
        keys_.press(machine, SCANCODE_ESC_MAKE);
        escStage_ = 1;
    } else {
        keys_.deliver(machine);
    }
}

// Nobody reads what comes next: the run ends here instead of playing on for nothing.
void HeadlessFrontend::stopIfReaderGone(const host::MusicPosition& now) {
    const bool videoGone = recorder_ && recorder_->readerGone();
    if (!videoGone && !hashes_.readerGone()) return;
    problems_.push_back((videoGone ? recorder_->writeError() : hashes_.error()) +
                        " (the run stopped at " + positionText(now) + ")");
    stopped_ = true;
    throw platform::MachineAbort{};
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
        problems_.push_back(error);
    }

    std::filesystem::path dumpFile = base;
    dumpFile += ".dump";
    const std::vector<uint8_t> dump = snapshotDump(machine, frame);
    if (writeWholeFile(dumpFile, dump.data(), dump.size(), error)) {
        written_.push_back(dumpFile);
    } else {
        problems_.push_back(error);
    }
}

}  // namespace frontend
