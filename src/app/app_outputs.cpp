// SPDX-License-Identifier: MIT
// The files a run writes: where they go, that each has a path of its own, and that a video can
// be written at all.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <system_error>
#include <unordered_map>

#include "app/app.h"
#include "app/app_internal.h"
#include "frontend/headless_video.h"
#include "frontend/wav_writer.h"
#include "host/host.h"
#include "shell/sync.h"

namespace app {

namespace {

// What the frontends show and act on: the position the host last published, which a mode set
// cannot wipe as it wipes the sync words.
host::MusicPosition publishedPosition(const platform::Machine&) {
    // The machine goes unread; the parameter is there because headlessOptions installs this
    // function as a callback that is given one.
    return host::hostPosition();
}

// Standard output has no path worth showing, so only the kind of output is named.
std::string describe(const frontend::PlannedOutput& output) {
    if (frontend::isStandardOutput(output.file)) return output.what;
    return output.what + " (" + output.file.string() + ")";
}

}  // namespace

std::filesystem::path checkRecording(const std::filesystem::path& file, platform::ClockMode clock) {
    // Refuses Native as well as Real, so checkFit has to choose the clock before it calls this.
    if (clock != platform::ClockMode::Virtual) {
        throw BadOption{"--record works on the virtual clock only"};
    }
    if (frontend::isStandardOutput(file)) {
        if (isatty(STDOUT_FILENO)) {
            throw BadOption{
                "--record -: standard output is a terminal; pipe the .y4m stream "
                "into a player or ffmpeg"};
        }
        return file;  // a .y4m stream
    }
    // A folder that is there takes numbered frames, with or without the slash.
    std::error_code ec;
    // A failed lookup lands in `ec` and counts as "no folder", so a file yet to be made goes on to
    // the format test. An existing folder "frames" is checked again as "frames/", which ends in a
    // slash and so cannot recurse further. This also makes an existing folder called x.mp4 a
    // folder of frames.
    if (std::filesystem::is_directory(file, ec) && !file.string().ends_with('/')) {
        return checkRecording(file.string() + "/", clock);
    }
    const frontend::RecordFormat format = frontend::recordFormatOf(file);
    if (format == frontend::RecordFormat::Unknown) {
        throw BadOption{"--record: " + file.string() +
                        " must end in .y4m, .mp4, .mkv, .gif, .wav or .flac, or be a folder for "
                        "PNG frames (DIR/ or a pattern such as frames/%05d.png)"};
    }
    // The search for ffmpeg is made only for the formats that need it.
    if (frontend::needsFfmpeg(format) && !frontend::ffmpegInstalled()) {
        throw BadOption{"--record " + file.string() +
                        " needs ffmpeg, which is not installed (apt-get install ffmpeg, or "
                        "record a .y4m)"};
    }
    return file;
}

bool makeParentDirectory(const char* option, const std::filesystem::path& file, std::ostream& err) {
    const std::filesystem::path dir = file.parent_path();
    // A bare name such as run.mp4 has no parent part and goes to the current directory, so there
    // is nothing to create.
    if (dir.empty() || frontend::isStandardOutput(file)) return true;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir)) {
        err << PROGRAM_NAME << ": " << option << ": cannot use " << dir.string() << " for "
            << file.filename().string() << ": " << (ec ? ec.message() : "not a directory") << "\n";
        return false;
    }
    return true;
}

uint64_t musicClock(const platform::Machine& machine) {
    // Valid only once the music has started: the result is unsigned, so a start later than now
    // would wrap to a huge time.
    return machine.now() - host::hostStartNs();
}

// `music` may be null when only the names of the files are wanted, as in sharedOutputProblem.
frontend::HeadlessOptions headlessOptions(const Options& options, host::Music* music) {
    frontend::HeadlessOptions headless;
    headless.snapshotAt = options.snapshotAt;
    headless.escAt = options.escAt;
    headless.outDir = options.outDir;
    headless.recordFile = options.recordFile;
    headless.frameHashesFile = options.frameHashesFile;
    if (options.progress) {
        headless.progressOut = stderr;
        headless.progressFirst = {options.startOrder, 0};
        headless.progressLast = {shell::END_ORDER, shell::FINALE_END_ROW};
    }
    headless.position = publishedPosition;
    headless.music = music;
    headless.musicClock = musicClock;
    if (options.writeWav) headless.wavFile = options.outDir / frontend::RUN_WAV_NAME;
    return headless;
}

std::string sharedOutputProblem(const Options& options) {
    // Uses the same translation as the run itself, so the names compared are the ones the run
    // would be given.
    const frontend::HeadlessOptions headless = headlessOptions(options, nullptr);
    const std::vector<frontend::PlannedOutput> planned = frontend::plannedOutputs(headless, true);
    // Each name resolved once, and looked up: ten thousand snapshots take no time.
    std::unordered_map<std::string, size_t> byName;
    // Catches two names for one file, such as hard links. The device is part of the key because
    // inode numbers repeat between file systems.
    std::map<std::pair<dev_t, ino_t>, size_t> byInode;
    const std::optional<frontend::PathIdentity> module =
        options.moduleFile ? std::optional(frontend::pathIdentity(*options.moduleFile))
                           : std::nullopt;
    frontend::PathIdentities identities;
    for (size_t i = 0; i < planned.size(); ++i) {
        const frontend::PathIdentity identity = identities.of(planned[i].file);
        // The inode must be present before it is compared: for two files that do not exist yet,
        // both would be empty and compare equal.
        if (module && (identity.resolved == module->resolved ||
                       (identity.inode && identity.inode == module->inode))) {
            return describe(planned[i]) + " would overwrite the --module file";
        }
        std::optional<size_t> earlier;
        // The name is tried first, as it also works for files not yet created; the inode is the
        // fallback for those that exist.
        if (const auto same = byName.find(identity.resolved); same != byName.end()) {
            earlier = same->second;
        } else if (identity.inode) {
            if (const auto linked = byInode.find(*identity.inode); linked != byInode.end()) {
                earlier = linked->second;
            }
        }
        if (earlier) {
            const frontend::PlannedOutput& first = planned[*earlier];
            if (frontend::isStandardOutput(planned[i].file)) {
                return first.what + " and " + planned[i].what +
                       " cannot both go to standard output";
            }
            return first.what + " and " + planned[i].what + " would both write " +
                   planned[i].file.string() + "; give each a file of its own";
        }
        // Entered only after the checks, so an output never collides with itself and `earlier`
        // always points to a previous one.
        byName.emplace(identity.resolved, i);
        if (identity.inode) byInode.emplace(*identity.inode, i);
    }
    return {};
}

bool checkWritableDirectory(const std::filesystem::path& dir, std::ostream& err) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // A directory that already exists is no error. Directories created here stay, even if the
    // probe below then fails.
    if (ec || !std::filesystem::is_directory(dir)) {
        err << PROGRAM_NAME << ": cannot use " << dir.string()
            << " for output: " << (ec ? ec.message() : "not a directory") << "\n";
        return false;
    }
    // A file of ours made there and removed: the folder takes files, or says why not now.
    const std::optional<frontend::TemporaryFile> probe =
        frontend::createBeside(dir / frontend::RUN_WAV_NAME);
    // Permission bits alone would not show a full or read-only disk, so an actual file is the
    // test.
    if (!probe) {
        err << PROGRAM_NAME << ": cannot write into " << dir.string() << ": "
            << std::strerror(errno) << "\n";
        return false;
    }
    ::close(probe->fd);
    ::unlink(probe->path.c_str());
    return true;
}

}  // namespace app
