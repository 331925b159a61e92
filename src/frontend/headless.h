// SPDX-License-Identifier: MIT
// The frontend without a display: writes snapshots of the screen at chosen music positions, the
// recording, the frame hashes and the sound, and can press Esc at one. It only watches refreshes;
// time is the machine's.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/headless_output.h"
#include "frontend/headless_progress.h"
#include "frontend/headless_sound.h"
#include "frontend/headless_video.h"
#include "frontend/music_position.h"
#include "host/music.h"
#include "player/key_feed.h"

namespace frontend {

// The position a frontend shows or acts on; by default the sync words in the video window.
using PositionSource = std::function<host::MusicPosition(const platform::Machine&)>;
host::MusicPosition syncWordsPosition(const platform::Machine& machine);

constexpr uint8_t SCANCODE_ESC_MAKE = 0x01;
constexpr uint8_t SCANCODE_ESC_BREAK = 0x81;

struct HeadlessOptions {
    std::vector<host::MusicPosition> snapshotAt;  // ORDER-ROW.png and .dump at each
    // Esc pressed at the first refresh there, or as soon after as the program listens.
    std::optional<host::MusicPosition> escAt;
    std::filesystem::path outDir = ".";
    PositionSource position = syncWordsPosition;
    // The run recorded (see Recorder), and one line per displayed frame; "-" for either is
    // standard output (a .y4m stream for the recording).
    std::optional<std::filesystem::path> recordFile;
    std::optional<std::filesystem::path> frameHashesFile;
    // The run's sound, rendered once as the run goes, as long as the emulated time since the
    // music started: into wavFile, into an .mp4 or .mkv, beside a .y4m file (run.y4m: run.wav;
    // a .y4m stream has none) and into a --record of the sound alone.
    host::Music* music = nullptr;
    std::function<uint64_t(const platform::Machine&)> musicClock;  // ns since the music started
    std::optional<std::filesystem::path> wavFile;
    // The progress line (on a terminal), for a run from progressFirst to progressLast.
    FILE* progressOut = nullptr;
    host::MusicPosition progressFirst;
    host::MusicPosition progressLast;
};

// A file that a run with `options` may write, and what it is for ("--frame-hashes", "the sound
// of --record"): a check that no two outputs share a path starts from these. `withSound`: the
// run will have music (options.music may not be set yet).
struct PlannedOutput {
    std::string what;
    std::filesystem::path file;  // "-" for standard output
};
std::vector<PlannedOutput> plannedOutputs(const HeadlessOptions& options, bool withSound);

// The sound file beside a .y4m video (run.y4m: run.wav); none for other recordings or a stream.
std::optional<std::filesystem::path> soundBesideVideo(const std::filesystem::path& video);

class HeadlessFrontend : public Frontend {
  public:
    explicit HeadlessFrontend(HeadlessOptions options);
    ~HeadlessFrontend() override;  // what is unfinished is abandoned
    // Starts every file the run writes as it goes (the recording, the hashes, the sound), each
    // under a temporary name of its own: a name that cannot be written is known before the run.
    // False, with the first that cannot in problems(), when one cannot. attach() does it when
    // not done.
    bool openOutputs();
    void attach(platform::Machine& machine) override;
    void detach(platform::Machine& machine, int exitCode) override;

    // Problems met on the way (a file that could not be written, a position never reached),
    // one line each.
    const std::vector<std::string>& problems() const { return problems_; }
    const std::vector<std::filesystem::path>& written() const { return written_; }
    uint64_t refreshes() const { return refreshes_; }  // displayed frames seen
    uint64_t videoFrames() const;                      // frames of the recording, 0 without one
    // "run.mp4 (5378 frames)" once the recording is written; empty otherwise.
    const std::string& recordingWritten() const { return recordingWritten_; }
    // The run was stopped (MachineAbort) because standard output's reader went away.
    bool stoppedForOutput() const { return stopped_; }
    // The run was stopped by a signal (SIGINT, SIGTERM, SIGHUP): nothing unfinished is left.
    bool stoppedBySignal() const { return signalled_; }
    host::MusicPosition lastPosition() const { return lastPosition_; }

  private:
    void onRefresh(platform::Machine& machine);
    void pressEsc(platform::Machine& machine, const host::MusicPosition& now);
    void stopIfReaderGone(const host::MusicPosition& now);
    void writeSnapshot(platform::Machine& machine, const host::MusicPosition& target);
    void finishOutputs(platform::Machine& machine);
    void abandonOutputs();
    void report(const std::string& error, bool readerGone);

    HeadlessOptions options_;
    size_t nextSnapshot_ = 0;           // options_.snapshotAt (sorted) before it are written
    int escStage_ = 0;                  // 0 waiting, 1 make pressed, 2 break pressed
    player::KeyFeed keys_;              // holds the make until the program listens
    host::MusicPosition lastPosition_;  // at the last refresh
    std::vector<std::string> problems_;
    std::vector<std::filesystem::path> written_;
    std::string recordingWritten_;
    uint64_t refreshes_ = 0;
    bool opened_ = false;     // openOutputs has run
    bool stopped_ = false;    // standard output's reader went away and the run was stopped
    bool signalled_ = false;  // a stop signal ended the run
    std::unique_ptr<RunSound> sound_;
    std::unique_ptr<Recorder> recorder_;
    OutputFile hashes_;
    std::unique_ptr<ProgressLine> progress_;
    platform::ScanFrame frame_;  // this refresh's picture, when something needs it
};

// The dump of a snapshot: the 65,536 bytes of the video window, then the 768 DAC bytes (6-bit).
std::vector<uint8_t> snapshotDump(platform::Machine& machine, const platform::ScanFrame& frame);

}  // namespace frontend
