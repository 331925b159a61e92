#include "frontend/web/web_frontend.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "frontend/headless_hashes.h"
#include "frontend/sdl_picture.h"
#include "frontend/web/web_bridge.h"
#include "player/status_text.h"

namespace frontend {

namespace {

constexpr uint64_t NS_PER_SECOND = 1'000'000'000;
constexpr double NS_PER_MS = 1e6;
// On the virtual clock refreshes come far faster than any display: one posted a display frame.
constexpr double DISPLAY_PERIOD_MS = 1000.0 / 60;
// The sound is rendered this far ahead of the emulated clock: what the worklet holds in hand
// against the output's latency and the worker's late wake-ups.
constexpr uint64_t SOUND_LEAD_NS = 250'000'000;
constexpr uint64_t SOUND_MIN_POST_FRAMES = 512;   // fewer wait for the next post
constexpr uint64_t SOUND_MAX_POST_FRAMES = 8192;  // one message's worth
constexpr size_t CHANNELS = 2;
constexpr uint8_t OPAQUE = 0xFF;
// The machine runs this far ahead of the sound heard, so that each picture reaches the page before
// the display refresh that should show it (the page picks the one that matches the sound): the
// page's display period and a margin for the post, at least PICTURE_LEAD_NS.
constexpr uint64_t PICTURE_LEAD_NS = 40'000'000;
constexpr double PICTURE_MARGIN_NS = 24e6;
// While the sound has not begun the machine stands still: it looks again at least this often
// (commands and the sound's start end the wait at once).
constexpr double SOUND_START_WAIT_MS = 250;
// The sound heard can jump (an output that stalled and catches up): one wait is never longer.
constexpr double MAX_WAIT_MS = 20;
// A seek or a run on the virtual clock never waits: it returns to the worker's event loop at
// least this often all the same, so that the page's commands (the next seek, a stop) come in.
constexpr double EVENT_LOOP_EVERY_MS = 50;

bool onRealClock(const platform::Machine& machine) {
    return machine.clock() == platform::ClockMode::Real;
}

// The overlay's lines as one text, a line each, with the keys or without.
std::string overlayText(const player::Status& status, bool keys) {
    std::vector<std::string> lines =
        player::statusLines(status, keys ? player::IN_PAGE : player::KeyFrontends{});
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace

uint64_t framesIn(uint64_t ns, uint32_t rate) {
    return ns / NS_PER_SECOND * rate + ns % NS_PER_SECOND * rate / NS_PER_SECOND;
}

WebFrontend::WebFrontend(const WebOptions& options, host::Music& music)
    : options_(options), music_(music), tempo_(options.rate) {
    // The first stretch of sound begins with the music, at the rate asked for.
    if (options_.sound) {
        silentAtRate_ = !music_.setTempo(tempo_);
        mazepart_restart_sound(0, tempo_, silentAtRate_ ? 1 : 0);
    }
}

void WebFrontend::showFrame(const platform::Machine& machine, const player::Status& status) {
    if (options_.frameHashes) {
        machine.scanOut(frame_);
        // Numbered from 0, as the recorder numbers a run's frames.
        lastHash_ = frameHashLine(status.frame - 1, status.position, frame_);
        hashes_ += lastHash_;
        hashes_ += '\n';
    }
    // Every frame on the real clock; on the virtual one a frame a display refresh, and those a
    // user stops at: a paused one and the first after a seek.
    const bool jumped = status.frame != lastShownFrame_ + 1;
    lastShownFrame_ = status.frame;
    if (onRealClock(machine) || status.paused || jumped ||
        refreshWallMs_ - lastPostMs_ >= DISPLAY_PERIOD_MS) {
        postFrame(machine, status);
    }
    if (options_.sound && onRealClock(machine)) feedSound(machine.now());
}

void WebFrontend::pollInput(player::Player& player) {
    // Playing on towards a stretch of sound that has not begun, the clock stands where it began.
    if (standing_ && std::isfinite(mazepart_heard_music_ns())) standing_ = false;
    if (!standing_) polledNs_ = player.status().emulatedNs;
    refreshWallMs_ = mazepart_wall_ms();  // once a refresh: the clock is a call out of the machine
    if (refreshWallMs_ - lastEventLoopMs_ >= EVENT_LOOP_EVERY_MS) sleep(0);
    takeCommands(player);
}

void WebFrontend::waitWhilePaused(player::Player& player) {
    polledNs_ = player.status().emulatedNs;
    mazepart_wait_command();
    lastEventLoopMs_ = mazepart_wall_ms();
    takeCommands(player);
}

// The sound starts afresh at the machine's moment: the worklet drops what it holds and begins
// again with the first frames of the new stretch.
void WebFrontend::playResumed(const platform::Machine& machine) {
    if (!options_.sound) return;
    standing_ = true;
    stretchEmulatedNs_ = machine.now();
    stretchFollowedNs_ =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                machine.wallTimeOf(machine.now()).time_since_epoch())
                                .count());
    const uint64_t start = options_.musicStartNs();
    startStretch(framesIn(machine.now() > start ? machine.now() - start : 0, music_.sampleRate()),
                 machine.rate());
    feedSound(machine.now());
}

void WebFrontend::playHeld() {
    standing_ = false;
    if (options_.sound) mazepart_restart_sound(static_cast<double>(stretchFrame_), tempo_, 0);
}

// The page's cache of frames follows the presses (web_cache.cpp reads them alike).
void WebFrontend::keysChanged(const std::vector<player::KeyPress>& keys) {
    std::vector<double> fields;
    for (const player::KeyPress& key : keys) {
        fields.insert(fields.end(),
                      {static_cast<double>(key.refresh), static_cast<double>(key.ns),
                       static_cast<double>(key.position.order),
                       static_cast<double>(key.position.row), static_cast<double>(key.scancode)});
    }
    mazepart_post_keys(fields.data(), static_cast<int>(keys.size()));
}

// A stretch of sound from `musicFrame` on at `rate` (after a pause or a seek, or at a new rate):
// the music keeps its pitch at the rate when it can (libopenmpt's tempo factor), else the stretch
// is silent.
void WebFrontend::startStretch(uint64_t musicFrame, double rate) {
    stretchFrame_ = musicFrame;
    soundFrames_ = musicFrame;
    tempo_ = rate;
    silentAtRate_ = !music_.setTempo(rate);
    music_.renderFrom(musicFrame);
    mazepart_restart_sound(static_cast<double>(musicFrame), rate, silentAtRate_ ? 1 : 0);
}

// The frame played that holds music frame `musicFrame` of this stretch.
uint64_t WebFrontend::playedFrame(uint64_t musicFrame) const {
    if (musicFrame <= stretchFrame_) return stretchFrame_;
    if (tempo_ == 1) return musicFrame;
    return stretchFrame_ +
           static_cast<uint64_t>(static_cast<double>(musicFrame - stretchFrame_) / tempo_);
}

void WebFrontend::takeCommands(player::Player& player) {
    int value = 0;
    for (int kind = mazepart_next_command(&value); kind != 0;
         kind = mazepart_next_command(&value)) {
        switch (static_cast<WebCommand>(kind)) {
            case WebCommand::Key:
                player.pressKey(static_cast<uint8_t>(value));
                break;
            case WebCommand::Stop:
                player.stop();
                break;
            case WebCommand::TogglePause:
                player.togglePause();
                break;
            case WebCommand::Pause:
                player.pause();
                break;
            case WebCommand::Resume:
                player.resume();
                break;
            case WebCommand::Step:
                player.step();
                break;
            case WebCommand::NextOrder:
                player.seekNextOrder();
                break;
            case WebCommand::PreviousOrder:
                player.seekPreviousOrder();
                break;
            case WebCommand::SeekStart:
                player.seekStart();
                break;
            case WebCommand::Seek:
                player.seek({static_cast<uint16_t>(value / SEEK_ORDER_SCALE),
                             static_cast<uint16_t>(value % SEEK_ORDER_SCALE)});
                break;
            case WebCommand::StepBack:
                player.stepBack();
                break;
            case WebCommand::SetRate:
                player.setRate(value / RATE_SCALE);
                break;
            case WebCommand::SeekFrame:
                player.seekFrame(static_cast<uint64_t>(std::max(value, 1)));
                break;
            case WebCommand::SeekTime:
                player.seek(player::SeekTarget::atTime(static_cast<uint64_t>(std::max(value, 0)) *
                                                       static_cast<uint64_t>(NS_PER_MS)));
                break;
            case WebCommand::SoundOn:
                joinSound(player);
                break;
            case WebCommand::None:
                break;
        }
    }
}

// A sound that came late joins a silent run on the real clock as play goes on after a seek: to
// the next row, so that the real clock starts afresh with the sound. Paused or seeking, it comes
// in when play goes on.
void WebFrontend::joinSound(player::Player& player) {
    options_.sound = true;
    const player::Status& status = player.status();
    if (status.paused || player.seeking()) return;
    player.seek({status.position.order, static_cast<uint16_t>(status.position.row + 1)});
}

void WebFrontend::postFrame(const platform::Machine& machine, const player::Status& status) {
    machine.scanOut(frame_);
    if (frame_.width == 0 || frame_.height == 0) return;
    // The page looks each index up: a quarter of the bytes to copy and send.
    for (size_t i = 0; i < palette_.size(); ++i) {
        palette_[i] = {dacComponentTo8(frame_.dac[i * 3]), dacComponentTo8(frame_.dac[i * 3 + 1]),
                       dacComponentTo8(frame_.dac[i * 3 + 2]), OPAQUE};
    }
    const PictureSize shape = displayShape(frame_);
    const double musicMs = static_cast<double>(machine.now() - options_.musicStartNs()) / NS_PER_MS;
    const std::string lines = overlayText(status, options_.overlayKeys);
    mazepart_post_frame(frame_.pixels.data(), palette_.data()->data(), frame_.width, frame_.height,
                        shape.width, shape.height, status.position.order, status.position.row,
                        musicMs, static_cast<double>(status.emulatedNs) / NS_PER_MS,
                        static_cast<double>(status.frame), status.rate,
                        static_cast<double>(status.seed), status.paused ? 1 : 0, lines.c_str(),
                        lastHash_.c_str());
    lastPostMs_ = mazepart_wall_ms();
}

platform::RealClockSource WebFrontend::realClock() {
    // The sound plays on while the page is hidden: after a long stall the picture joins it.
    return {[this] { return followedNs(); },
            [this](uint64_t sincePowerOnNs) { waitUntil(sincePowerOnNs); }, true};
}

// Emulated time as the sound is heard, a little ahead. Until this stretch of sound has started,
// the clock stands at the frame last polled: where play starts, or goes on after a pause or a
// seek.
//
// Played at a rate, the followed clock runs 1/rate as fast as emulated time (the machine scales
// it, platform/clock.cpp): from the stretch's first moment on, the emulated time heard is turned
// back into the followed clock's terms.
uint64_t WebFrontend::followedNs() const {
    const double heard = mazepart_heard_music_ns();
    const double lead = std::max(static_cast<double>(PICTURE_LEAD_NS),
                                 mazepart_display_period_ms() * NS_PER_MS + PICTURE_MARGIN_NS);
    if (!options_.sound) {
        if (!std::isfinite(heard)) return polledNs_;
        return options_.musicStartNs() + static_cast<uint64_t>(std::max(heard + lead, 0.0));
    }
    const double emulated = std::isfinite(heard) ? static_cast<double>(options_.musicStartNs()) +
                                                       std::max(heard + lead * tempo_, 0.0)
                                                 : static_cast<double>(polledNs_);
    const double followed =
        stretchFollowedNs_ + (emulated - static_cast<double>(stretchEmulatedNs_)) / tempo_;
    return static_cast<uint64_t>(std::max(followed, 0.0));
}

// One sleep at a time: the machine asks again at its next catch-up if it is still ahead.
// `deadlineNs` is on the followed clock (at a rate, not emulated time).
void WebFrontend::waitUntil(uint64_t deadlineNs) {
    if (options_.sound) {
        const double emulated = static_cast<double>(stretchEmulatedNs_) +
                                (static_cast<double>(deadlineNs) - stretchFollowedNs_) * tempo_;
        feedSound(static_cast<uint64_t>(std::max(emulated, 0.0)));
    }
    if (!std::isfinite(mazepart_heard_music_ns())) {
        mazepart_wait_sound(SOUND_START_WAIT_MS);
        lastEventLoopMs_ = mazepart_wall_ms();
        return;
    }
    const uint64_t followed = followedNs();
    if (followed >= deadlineNs) return;
    sleep(std::min(static_cast<double>(deadlineNs - followed) / NS_PER_MS, MAX_WAIT_MS));
}

void WebFrontend::sleep(double ms) {
    mazepart_sleep(ms);
    lastEventLoopMs_ = mazepart_wall_ms();
}

void WebFrontend::feedSound(uint64_t sincePowerOnNs) {
    if (silentAtRate_) return;
    const uint64_t start = options_.musicStartNs();
    const uint64_t musicNs = sincePowerOnNs > start ? sincePowerOnNs - start : 0;
    const uint32_t rate = music_.sampleRate();
    const uint64_t lead = static_cast<uint64_t>(static_cast<double>(SOUND_LEAD_NS) * tempo_);
    const uint64_t target = playedFrame(framesIn(musicNs + lead, rate));
    while (target >= soundFrames_ + SOUND_MIN_POST_FRAMES) {
        const size_t frames =
            static_cast<size_t>(std::min(target - soundFrames_, SOUND_MAX_POST_FRAMES));
        samples_.resize(CHANNELS * frames);
        music_.render(samples_.data(), frames);
        mazepart_post_samples(samples_.data(), static_cast<int>(frames),
                              static_cast<double>(soundFrames_));
        soundFrames_ += frames;
    }
}

}  // namespace frontend
