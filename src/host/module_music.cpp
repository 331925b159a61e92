#include "host/module_music.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <map>
#include <ostream>

#include "host/counting_music.h"

namespace host {

namespace {

constexpr uint64_t NS_PER_SECOND = 1'000'000'000;
constexpr size_t READ_CHUNK_BYTES = 1 << 16;  // a module file is read in pieces of this size
// The timeline pass reads in chunks of this many frames and steps through a chunk frame by frame
// only where a row began inside it.
constexpr size_t MEASURE_CHUNK_FRAMES = 64;
// A module that has not ended after this long is taken to end here.
constexpr uint64_t MAX_TIMELINE_FRAMES = uint64_t{4} * 3600 * MODULE_SAMPLE_RATE;
constexpr size_t RENDER_CHUNK_FRAMES = 4096;
constexpr int NEAREST_INTERPOLATION = 1;  // filter taps; timing does not depend on them
constexpr const char* AT_END_CTL = "play.at_end";
constexpr const char* STOP_AT_END = "stop";  // reads return nothing at the end: no wrap to order 0
constexpr const char* DITHER_CTL = "dither";
constexpr const char* NO_DITHER = "0";  // the same bytes on every run, as the virtual clock is
// Sub-song scanning on load only serves seeking by time, which the host never does.
constexpr const char* SKIP_SUBSONGS_CTL = "load.skip_subsongs_init";
constexpr const char* SKIP = "1";
// A seek of the sound starts the notes still sounding at their positions, not silent; but not at
// the start order's first row, which the music itself begins from silence.
constexpr const char* SYNC_SAMPLES_CTL = "seek.sync_samples";
// Faster or slower at the same pitch: the sound of a rate of play other than real time.
constexpr const char* TEMPO_FACTOR_CTL = "play.tempo_factor";
constexpr int32_t NO_REPEAT = 0;
constexpr const char* TYPE_METADATA = "type";  // the format libopenmpt read: "mod", "s3m"...
constexpr const char* S3M_TYPE = "s3m";
constexpr int32_t FIRST_ROW = 0;

// libopenmpt's warnings about odd modules go nowhere: a module that plays is good enough.
std::ostream& silentLog() {
    static std::ostream silent(nullptr);
    return silent;
}

bool samePosition(const MusicPosition& a, const MusicPosition& b) {
    return a.order == b.order && a.row == b.row;
}

MusicPosition playerPosition(const openmpt::module& player) {
    return {static_cast<uint16_t>(player.get_current_order()),
            static_cast<uint16_t>(player.get_current_row())};
}

// `Player` is openmpt::module for the sound, openmpt::module_ext where channels are muted.
template <class Player>
std::unique_ptr<Player> openPlayer(const std::vector<uint8_t>& bytes,
                                   const ModuleSettings& settings) {
    const std::map<std::string, std::string> ctls = {
        {AT_END_CTL, STOP_AT_END}, {DITHER_CTL, NO_DITHER}, {SKIP_SUBSONGS_CTL, SKIP}};
    std::unique_ptr<Player> player;
    try {
        player = std::make_unique<Player>(bytes, silentLog(), ctls);
    } catch (const std::exception&) {
        throw ModuleError("not a module that can be played (MOD, S3M, XM or IT)");
    }
    const int32_t orders = player->get_num_orders();
    if (settings.startOrder >= orders) {
        throw ModuleError("start order " + std::to_string(settings.startOrder) +
                          " is past the module's last order, " + std::to_string(orders - 1));
    }
    const int32_t pattern = player->get_order_pattern(settings.startOrder);
    if (pattern < 0 || pattern >= player->get_num_patterns()) {
        throw ModuleError("start order " + std::to_string(settings.startOrder) +
                          " holds no pattern");
    }
    player->set_repeat_count(NO_REPEAT);
    player->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT,
                             settings.stereoSeparationPercent);
    player->set_position_order_row(settings.startOrder, FIRST_ROW);
    return player;
}

// A timeline player is never heard. Muted, it skips the mixing, about half of its work; the
// pattern effects that move the position run all the same, except in a ScreamTracker 3 module,
// which (as ScreamTracker did) skips the effects of a muted channel: an S3M is measured unmuted.
std::unique_ptr<openmpt::module_ext> openMeasuringPlayer(const std::vector<uint8_t>& bytes,
                                                         const ModuleSettings& settings) {
    std::unique_ptr<openmpt::module_ext> player = openPlayer<openmpt::module_ext>(bytes, settings);
    auto* interactive = static_cast<openmpt::ext::interactive*>(
        player->get_interface(openmpt::ext::interactive_id));
    const bool mutedChannelsSkipEffects = player->get_metadata(TYPE_METADATA) == S3M_TYPE;
    for (int32_t channel = 0; channel < player->get_num_channels(); ++channel) {
        if (!mutedChannelsSkipEffects) interactive->set_channel_mute_status(channel, true);
    }
    player->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH,
                             NEAREST_INTERPOLATION);
    return player;
}

std::string tooLargeReason() {
    return "larger than the " + std::to_string(MAX_MODULE_BYTES >> 20) + " MiB a module may have";
}

// Timelines measured to their end in this process, the newest last. The same module played again
// from the same order (as a player's seek does, running the machine anew with a fresh music) takes
// its timeline from here at once instead of measuring it a second time.
struct KeptTimeline {
    std::vector<uint8_t> bytes;
    uint16_t startOrder = 0;
    MeasuredTimeline timeline;
};
constexpr size_t TIMELINES_KEPT = 4;
std::mutex keptMutex;  // guards keptTimelines
std::deque<std::shared_ptr<const KeptTimeline>> keptTimelines;

std::shared_ptr<const KeptTimeline> findKept(const std::vector<uint8_t>& bytes,
                                             uint16_t startOrder) {
    const std::lock_guard<std::mutex> lock(keptMutex);
    for (const auto& kept : keptTimelines) {
        if (kept->startOrder == startOrder && kept->bytes == bytes) return kept;
    }
    return nullptr;
}

}  // namespace

// The timeline is measured on a thread of its own while the run goes on: it outpaces the emulated
// clock many times over, and a reader that catches up with it waits, so every position published is
// the measured one whatever the timing.
ModuleMusic::ModuleMusic(const std::vector<uint8_t>& bytes, const ModuleSettings& settings) {
    if (const auto kept = findKept(bytes, settings.startOrder)) {
        bytes_ = bytes;
        settings_ = settings;
        orderCount_ = kept->timeline.orderCount;
        timeline_ = kept->timeline.rows;
        endFrame_ = measuredFrames_ = kept->timeline.endFrame;
        tempo_ = kept->timeline.tempo;
        speed_ = kept->timeline.speed;
        measured_ = tempoKnown_ = true;
        return;
    }
    player_ = openPlayer<openmpt::module>(bytes, settings);
    orderCount_ = player_->get_num_orders();
    timeline_.push_back({0, MusicPosition{settings.startOrder, FIRST_ROW}});
#ifdef __EMSCRIPTEN__
    // The browser's worker has no threads: the timeline is measured before the run instead.
    measureTimeline(bytes, settings);
#else
    measurer_ = std::thread([this, bytes, settings] { measureTimeline(bytes, settings); });
#endif
}

ModuleMusic::~ModuleMusic() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopMeasuring_ = true;
    }
    if (measurer_.joinable()) measurer_.join();
}

// Two players run the module in step: the lead reads a chunk, and where its position moved in
// that chunk the follower walks the same frames one at a time, so that each row's first frame is
// exact. Both use the sample rate of the sound, so rows start where the heard rows start.
void ModuleMusic::measureTimeline(const std::vector<uint8_t>& bytes,
                                  const ModuleSettings& settings) {
    std::unique_ptr<openmpt::module_ext> lead;
    std::unique_ptr<openmpt::module_ext> follower;
    try {
        lead = openMeasuringPlayer(bytes, settings);
        follower = openMeasuringPlayer(bytes, settings);
    } catch (const ModuleError&) {
        // The same bytes have just opened for the sound; should they not, the timeline ends here.
        finishMeasuring(0);
        return;
    }

    MusicPosition current = timeline_.front().position;
    // Mono floats: the cheapest output to make, and the rows do not depend on it.
    std::vector<float> scratch(MEASURE_CHUNK_FRAMES);
    uint64_t frame = 0;
    bool stopped = false;  // the music went before the end was measured
    while (frame < MAX_TIMELINE_FRAMES) {
        const size_t read = lead->read(MODULE_SAMPLE_RATE, MEASURE_CHUNK_FRAMES, scratch.data());
        if (frame == 0) readTempo(*lead);
        if (read == 0) break;
        std::vector<TimelineRow> rows;
        if (samePosition(playerPosition(*lead), current)) {
            follower->read(MODULE_SAMPLE_RATE, read, scratch.data());
        } else {
            for (size_t i = 0; i < read; ++i) {
                // A tempo set on the start row takes hold after its first tick: the start row's
                // tempo is the one in force at its last frame.
                if (!startRowMeasured_) readTempo(*follower);
                follower->read(MODULE_SAMPLE_RATE, 1, scratch.data());
                const MusicPosition now = playerPosition(*follower);
                if (samePosition(now, current)) continue;
                current = now;
                rows.push_back({frame + i, current});
                startRowMeasured_ = true;
            }
        }
        frame += read;
        const std::lock_guard<std::mutex> lock(mutex_);
        timeline_.insert(timeline_.end(), rows.begin(), rows.end());
        measuredFrames_ = frame;
        if (startRowMeasured_) tempoKnown_ = true;
        if (stopMeasuring_) {
            stopped = true;
            break;
        }
        measured_notify_.notify_all();
    }
    if (!stopped) {
        // Kept before the readers are told, so that a music made as soon as one is done finds it.
        MeasuredTimeline measured;
        measured.endFrame = frame;
        measured.tempo = tempo_;
        measured.speed = speed_;
        measured.orderCount = orderCount_;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            measured.rows = timeline_;
        }
        keepTimeline(bytes, settings.startOrder, std::move(measured));
    }
    finishMeasuring(frame);
}

void ModuleMusic::finishMeasuring(uint64_t frame) {
    const std::lock_guard<std::mutex> lock(mutex_);
    endFrame_ = frame;
    measuredFrames_ = frame;
    measured_ = true;
    tempoKnown_ = true;
    measured_notify_.notify_all();
}

void ModuleMusic::waitUntil(const std::function<bool()>& ready) const {
    std::unique_lock<std::mutex> lock(mutex_);
    measured_notify_.wait(lock, ready);
}

const std::vector<TimelineRow>& ModuleMusic::timeline() const {
    waitUntil([this] { return measured_; });
    return timeline_;
}

uint64_t ModuleMusic::endFrame() const {
    waitUntil([this] { return measured_; });
    return endFrame_;
}

int ModuleMusic::tempo() const {
    waitUntil([this] { return tempoKnown_; });
    return tempo_;
}

int ModuleMusic::speed() const {
    waitUntil([this] { return tempoKnown_; });
    return speed_;
}

void ModuleMusic::readTempo(const openmpt::module& player) {
    tempo_ = player.get_current_tempo();
    speed_ = player.get_current_speed();
}

MusicPosition ModuleMusic::positionAt(uint64_t ns) const {
    const uint64_t frame = ns / NS_PER_SECOND * MODULE_SAMPLE_RATE +
                           ns % NS_PER_SECOND * MODULE_SAMPLE_RATE / NS_PER_SECOND;
    std::unique_lock<std::mutex> lock(mutex_);
    // Every row that starts at or before `frame` is known once the measuring has passed it.
    measured_notify_.wait(lock, [&] { return measured_ || measuredFrames_ > frame; });
    const auto after =
        std::upper_bound(timeline_.begin(), timeline_.end(), frame,
                         [](uint64_t f, const TimelineRow& row) { return f < row.frame; });
    if (after != timeline_.end() || frame < endFrame_ || !measured_) {
        return std::prev(after)->position;
    }
    return positionAfterTheEnd(frame);
}

// Past the end the clock counts on in silence at the last row's length: the part's finale waits
// for row 63 and its loop for a higher order, so the position must neither hold nor fall to 0.
MusicPosition ModuleMusic::positionAfterTheEnd(uint64_t frame) const {
    const TimelineRow& last = timeline_.back();
    const uint64_t rowFrames = std::max<uint64_t>(endFrame_ - last.frame, 1);
    const uint64_t rows = last.row() + (frame - last.frame) / rowFrames;
    const uint64_t order = last.position.order + rows / ROWS_PER_PATTERN;
    return {static_cast<uint16_t>(std::min<uint64_t>(order, UINT16_MAX)),
            static_cast<uint16_t>(rows % ROWS_PER_PATTERN)};
}

double ModuleMusic::tickHz() const {
    return tempo() / TEMPO_SECONDS_PER_TICK;
}

void ModuleMusic::openSoundPlayer() {
    if (player_) return;
    player_ = openPlayer<openmpt::module>(bytes_, settings_);
    if (tempoFactor_ != 1) player_->ctl_set_floatingpoint(TEMPO_FACTOR_CTL, tempoFactor_);
}

bool ModuleMusic::setTempo(double factor) {
    if (!(factor >= MIN_TEMPO_FACTOR && factor <= MAX_TEMPO_FACTOR)) return false;
    tempoFactor_ = factor;
    if (player_) player_->ctl_set_floatingpoint(TEMPO_FACTOR_CTL, factor);
    return true;
}

void ModuleMusic::render(int16_t* interleavedStereo, size_t frames) {
    openSoundPlayer();
    while (frames > 0) {
        const size_t ask = std::min(frames, RENDER_CHUNK_FRAMES);
        const size_t got =
            player_->read_interleaved_stereo(MODULE_SAMPLE_RATE, ask, interleavedStereo);
        if (got == 0) break;
        interleavedStereo += 2 * got;
        frames -= got;
    }
    std::fill(interleavedStereo, interleavedStereo + 2 * frames, int16_t{0});
}

void ModuleMusic::renderFrom(uint64_t frame) {
    TimelineRow row;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        measured_notify_.wait(lock, [&] { return measured_ || measuredFrames_ > frame; });
        row = *std::prev(
            std::upper_bound(timeline_.begin(), timeline_.end(), frame,
                             [](uint64_t f, const TimelineRow& r) { return f < r.frame; }));
    }
    openSoundPlayer();
    player_->ctl_set_boolean(SYNC_SAMPLES_CTL, row.frame != 0);
    player_->set_position_order_row(row.position.order, row.position.row);
    // The way from the row's start to the frame is the music's own time: at its own tempo.
    if (tempoFactor_ != 1) player_->ctl_set_floatingpoint(TEMPO_FACTOR_CTL, 1.0);
    std::vector<int16_t> scratch(2 * RENDER_CHUNK_FRAMES);
    for (uint64_t left = frame - row.frame; left > 0;) {
        const size_t ask = static_cast<size_t>(std::min<uint64_t>(left, RENDER_CHUNK_FRAMES));
        const size_t got =
            player_->read_interleaved_stereo(MODULE_SAMPLE_RATE, ask, scratch.data());
        if (got == 0) break;  // past the module's end: silence from here
        left -= got;
    }
    if (tempoFactor_ != 1) player_->ctl_set_floatingpoint(TEMPO_FACTOR_CTL, tempoFactor_);
}

void keepTimeline(const std::vector<uint8_t>& bytes, uint16_t startOrder,
                  MeasuredTimeline timeline) {
    auto kept = std::make_shared<KeptTimeline>();
    kept->bytes = bytes;
    kept->startOrder = startOrder;
    kept->timeline = std::move(timeline);
    const std::lock_guard<std::mutex> lock(keptMutex);
    std::erase_if(keptTimelines, [&](const auto& other) {
        return other->startOrder == startOrder && other->bytes == bytes;
    });
    if (keptTimelines.size() == TIMELINES_KEPT) keptTimelines.pop_front();
    keptTimelines.push_back(std::move(kept));
}

void forgetMeasuredTimelines() {
    const std::lock_guard<std::mutex> lock(keptMutex);
    keptTimelines.clear();
}

std::string moduleSizeProblem(uint64_t bytes) {
    return bytes > MAX_MODULE_BYTES ? tooLargeReason() : std::string();
}

void checkModule(const std::vector<uint8_t>& bytes, const ModuleSettings& settings) {
    if (findKept(bytes, settings.startOrder)) return;  // it has played before
    openPlayer<openmpt::module>(bytes, settings);
}

std::vector<uint8_t> readModuleFile(const std::filesystem::path& file) {
    const auto fail = [&](const std::string& why) {
        return ModuleError("cannot read " + file.string() + ": " + why);
    };
    // Non-blocking, so that a FIFO with no writer cannot hold the open; the type is then taken
    // from what was opened, not from a look at the name beforehand.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw fail(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const std::string why = S_ISDIR(info.st_mode) ? "it is a directory" : "not a regular file";
        ::close(fd);
        throw fail(why);
    }
    if (static_cast<uint64_t>(info.st_size) > MAX_MODULE_BYTES) {  // it may still grow: see below
        ::close(fd);
        throw fail(tooLargeReason());
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(info.st_size));
    std::vector<uint8_t> chunk(READ_CHUNK_BYTES);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || bytes.size() + static_cast<size_t>(n) > MAX_MODULE_BYTES) {
            const int error = errno;
            const bool tooLarge = n > 0;
            ::close(fd);
            if (n == 0) return bytes;
            throw fail(tooLarge ? tooLargeReason() : std::strerror(error));
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
}

std::unique_ptr<ModuleMusic> loadModuleFile(const std::filesystem::path& file,
                                            uint16_t startOrder) {
    const std::vector<uint8_t> bytes = readModuleFile(file);
    ModuleSettings settings;
    settings.startOrder = startOrder;
    try {
        return std::make_unique<ModuleMusic>(bytes, settings);
    } catch (const ModuleError& error) {
        throw ModuleError(file.string() + ": " + error.what());
    }
}

}  // namespace host
