// The files a run writes: where they go, that each has a path of its own, and that a video can
// be written at all.
#include <unistd.h>

#include <ostream>
#include <system_error>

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
    return host::hostPosition();
}

std::string describe(const frontend::PlannedOutput& output) {
    if (frontend::isStandardOutput(output.file)) return output.what;
    return output.what + " (" + output.file.string() + ")";
}

}  // namespace

void checkRecording(const std::filesystem::path& file, platform::ClockMode clock) {
    if (clock != platform::ClockMode::Virtual) {
        throw BadOption{"--record works on the virtual clock only"};
    }
    if (frontend::isStandardOutput(file)) {
        if (isatty(STDOUT_FILENO)) {
            throw BadOption{
                "--record -: standard output is a terminal; pipe the .y4m stream "
                "into a player or ffmpeg"};
        }
        return;  // a .y4m stream
    }
    const frontend::VideoFormat format = frontend::videoFormatOf(file);
    if (format == frontend::VideoFormat::Unknown) {
        throw BadOption{"--record: " + file.string() + " must end in .y4m, .mp4, .mkv or .gif"};
    }
    if (format != frontend::VideoFormat::Y4m && !frontend::ffmpegInstalled()) {
        throw BadOption{"--record " + file.string() +
                        " needs ffmpeg, which is not installed (apt-get install ffmpeg, or "
                        "record a .y4m)"};
    }
}

bool makeParentDirectory(const std::filesystem::path& file, std::ostream& err) {
    const std::filesystem::path dir = file.parent_path();
    if (dir.empty() || frontend::isStandardOutput(file)) return true;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir)) {
        err << PROGRAM_NAME << ": cannot use " << dir.string() << " for "
            << file.filename().string() << ": " << (ec ? ec.message() : "not a directory") << "\n";
        return false;
    }
    return true;
}

uint64_t musicClock(const platform::Machine& machine) {
    return machine.now() - host::hostStartNs();
}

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
    const frontend::HeadlessOptions headless = headlessOptions(options, nullptr);
    const std::vector<frontend::PlannedOutput> planned = frontend::plannedOutputs(headless, true);
    for (size_t i = 0; i < planned.size(); ++i) {
        if (options.moduleFile && frontend::samePath(planned[i].file, *options.moduleFile)) {
            return describe(planned[i]) + " would overwrite the --module file";
        }
        for (size_t j = 0; j < i; ++j) {
            if (!frontend::samePath(planned[i].file, planned[j].file)) continue;
            if (frontend::isStandardOutput(planned[i].file)) {
                return planned[j].what + " and " + planned[i].what +
                       " cannot both go to standard output";
            }
            return planned[j].what + " and " + planned[i].what + " would both write " +
                   planned[i].file.string() + "; give each a file of its own";
        }
    }
    return {};
}

}  // namespace app
