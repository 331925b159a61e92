#include "player/player.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "host/host.h"
#include "shell/main.h"
#include "shell/sync.h"

namespace player {

namespace {

// Thrown out of the machine's run from its refresh listener: a seek backward, which powers the
// machine on again, and the end of play. Nothing on the emulated side is restored; the next run
// starts from power-on and a fresh host.
struct RunAgain {
    SeekTarget target;
};
struct EndOfPlay {};

// The speed shown is measured over at least this much wall time.
constexpr auto SPEED_WINDOW = std::chrono::milliseconds(500);

}  // namespace

double nextRate(double rate, bool faster) {
    if (faster) {
        for (const double r : RATES) {
            if (r > rate) return r;
        }
        return std::max(rate, RATES[std::size(RATES) - 1]);
    }
    for (auto r = std::rbegin(RATES); r != std::rend(RATES); ++r) {
        if (*r < rate) return *r;
    }
    return std::min(rate, RATES[0]);
}

Player::Player(PlayerConfig config, Frontend& frontend)
    : config_(std::move(config)), frontend_(frontend) {
    if (config_.music == nullptr) throw std::invalid_argument("the player needs the host's music");
    if (!(config_.rate >= platform::MIN_RATE && config_.rate <= platform::MAX_RATE)) {
        throw std::invalid_argument("no such rate of play");
    }
    if (config_.program == nullptr) config_.program = shell::programMain;
    firstPosition_ = config_.music->positionAt(0);
    keys_ = config_.keys;
    status_.clock = config_.machine.clock;
    status_.machineName = config_.machineName;
    status_.position = firstPosition_;
    status_.rate = config_.rate;
}

Outcome Player::run() {
    std::optional<SeekTarget> target;
    if (config_.startAt) target = SeekTarget::at(*config_.startAt);
    openingSeek_ = target.has_value();
    for (;;) {
        host::hostResetState();
        platform::MachineConfig machineConfig = config_.machine;
        // A run from power-on to a target, or one that starts paused, begins on the virtual clock.
        if (target) machineConfig.clock = platform::ClockMode::Virtual;
        platform::Machine machine(machineConfig);
        // Every run from power-on has the first one's seed, whatever the local time is now.
        if (!config_.machine.timeOfDay) config_.machine.timeOfDay = machine.powerOnTimeOfDay();
        status_.seed = *config_.machine.timeOfDay;
        machine.setRate(status_.rate);
        seekTarget_ = target;
        paused_ = false;
        replayNext_ = 0;
        keyFeed_.attach(machine);
        machine.setRefreshListener(
            [this](platform::Machine& m, uint64_t refresh) { onRefresh(m, refresh); });
        try {
            const int exitCode =
                host::runProgram(machine, *config_.music, config_.program, config_.programArgs);
            machine.setRefreshListener(nullptr);
            lastFrame_ = status_.frame;
            // A seek past the part's end lands on its last frame, paused; the opening moment
            // is the user's own request, and the run says it was never reached.
            if (seekTarget_ && !openingSeek_ && !lastFrameTarget(*seekTarget_)) {
                target = SeekTarget::toFrame(*lastFrame_);
                wantPaused_ = true;
                continue;
            }
            frontend_.playHeld();
            std::optional<MusicPosition> unreached;
            if (seekTarget_ && openingSeek_) unreached = config_.startAt;
            std::optional<MusicPosition> pauseUnreached;
            if (config_.pauseAt && !pauseAtDone_) pauseUnreached = config_.pauseAt;
            return {.ending = Ending::PartEnded,
                    .exitCode = exitCode,
                    .unreached = unreached,
                    .pauseUnreached = pauseUnreached,
                    .position = host::hostPosition(),
                    .lastShown = status_.position};
        } catch (const RunAgain& again) {
            target = again.target;
        } catch (const EndOfPlay&) {
            frontend_.playHeld();
            return {.ending = *requestedEnd_,
                    .exitCode = 0,
                    .unreached = std::nullopt,
                    .pauseUnreached = std::nullopt,
                    .position = host::hostPosition(),
                    .lastShown = status_.position};
        }
    }
}

void Player::onRefresh(platform::Machine& machine, uint64_t refresh) {
    keyFeed_.deliver(machine);
    replayKeys(machine, refresh);
    status_.position = host::hostPosition();
    status_.frame = refresh;
    status_.emulatedNs = machine.now();
    frontend_.pollInput(*this);
    checkEnd();
    takeRateRequest(machine);
    if (takeSeekRequest(machine)) return;
    bool seekEnded = false;
    if (seekTarget_) {
        if (!reachedTarget(*seekTarget_)) return;
        seekTarget_.reset();
        openingSeek_ = false;
        replayNext_ = keys_.size();  // the presses made before the target are all delivered
        seekEnded = true;
    }
    if (config_.pauseAt && !pauseAtDone_ && reached(status_.position, *config_.pauseAt)) {
        pauseAtDone_ = true;
        wantPaused_ = true;
    }
    if (requestedStep_ && !paused_) {
        requestedStep_ = false;  // a step while playing holds this frame
        wantPaused_ = true;
    }
    if (wantPaused_ && !paused_) {
        paused_ = true;
        machine.setClock(platform::ClockMode::Virtual);
        if (!seekEnded) frontend_.playHeld();
    } else if (seekEnded && !paused_) {
        resumePlay(machine);
    }
    show(machine);
    deliverRequestedKeys(machine, refresh);
    if (paused_) holdPaused(machine, refresh);
}

// A run from power-on delivers the recorded presses at the refreshes they were made at.
void Player::replayKeys(platform::Machine& machine, uint64_t refresh) {
    while (replayNext_ < keys_.size() && keys_[replayNext_].refresh <= refresh) {
        keyFeed_.press(machine, keys_[replayNext_].scancode);
        ++replayNext_;
    }
}

// Keys asked for during a seek wait for its target frame: the user saw no frame in between.
void Player::deliverRequestedKeys(platform::Machine& machine, uint64_t refresh) {
    if (requestedKeys_.empty()) return;
    for (const uint8_t scancode : requestedKeys_) {
        keyFeed_.press(machine, scancode);
        keys_.push_back({refresh, machine.now(), status_.position, scancode});
    }
    requestedKeys_.clear();
    replayNext_ = keys_.size();
    lastFrame_.reset();  // the part may now end elsewhere
    frontend_.keysChanged(keys_);
}

// Starts the seek asked for, if any: true when it goes on from this frame (which is then not
// shown); a seek backward does not return.
bool Player::takeSeekRequest(platform::Machine& machine) {
    if (!requestedSeek_) return false;
    SeekTarget target = *requestedSeek_;
    requestedSeek_.reset();
    if (target.kind == SeekTarget::Kind::Frame && lastFrame_) {
        target.frame = std::min(target.frame, *lastFrame_);
    }
    // This very frame: nothing to run; a seek on its way elsewhere ends here.
    if (target.kind == SeekTarget::Kind::Frame && target.frame == status_.frame) {
        if (seekTarget_) seekTarget_ = target;
        return false;
    }
    openingSeek_ = false;
    if (!seekTarget_ && !paused_) frontend_.playHeld();
    if (ahead(target)) {
        seekTarget_ = target;
        machine.setClock(platform::ClockMode::Virtual);
        return true;
    }
    // At or behind this frame: again from power-on, with the presses made before the target.
    dropKeysFrom(target);
    throw RunAgain{target};
}

void Player::takeRateRequest(platform::Machine& machine) {
    if (!requestedRate_) return;
    const double rate = *requestedRate_;
    requestedRate_.reset();
    if (rate == status_.rate) return;
    status_.rate = rate;
    machine.setRate(rate);
    if (paused_ || seekTarget_) return;
    // The sound starts again at the new rate from this moment.
    frontend_.playHeld();
    resumePlay(machine);
}

void Player::dropKeysFrom(const SeekTarget& target) {
    const auto atOrAfter = [&](const KeyPress& key) {
        switch (target.kind) {
            case SeekTarget::Kind::Position:
                return reached(key.position, target.position);
            case SeekTarget::Kind::Frame:
                return key.refresh >= target.frame;
            case SeekTarget::Kind::Time:
                return key.ns >= target.ns;
        }
        return true;
    };
    const auto first = std::find_if(keys_.begin(), keys_.end(), atOrAfter);
    if (first == keys_.end()) return;
    keys_.erase(first, keys_.end());
    lastFrame_.reset();
    frontend_.keysChanged(keys_);
}

bool Player::reachedTarget(const SeekTarget& target) const {
    switch (target.kind) {
        case SeekTarget::Kind::Position:
            return reached(status_.position, target.position);
        case SeekTarget::Kind::Frame:
            return status_.frame >= target.frame;
        case SeekTarget::Kind::Time:
            return status_.emulatedNs >= target.ns;
    }
    return true;
}

// True when the target's frame lies after the frame of this refresh.
bool Player::ahead(const SeekTarget& target) const {
    switch (target.kind) {
        case SeekTarget::Kind::Position:
            return before(status_.position, target.position);
        case SeekTarget::Kind::Frame:
            return target.frame > status_.frame;
        case SeekTarget::Kind::Time:
            return target.ns > status_.emulatedNs;
    }
    return false;
}

bool Player::lastFrameTarget(const SeekTarget& target) const {
    return target.kind == SeekTarget::Kind::Frame && lastFrame_ && target.frame == *lastFrame_;
}

void Player::resumePlay(platform::Machine& machine) {
    machine.setClock(config_.machine.clock);
    speedWall_ = {};
    frontend_.playResumed(machine);
}

// Emulated time stands still (the machine is on the virtual clock) until play goes on, a step
// runs to the next refresh, or a seek begins.
void Player::holdPaused(platform::Machine& machine, uint64_t refresh) {
    for (;;) {
        frontend_.waitWhilePaused(*this);
        checkEnd();
        takeRateRequest(machine);
        if (!requestedKeys_.empty()) deliverRequestedKeys(machine, refresh);
        if (takeSeekRequest(machine)) return;
        requestedStep_ = false;  // steps while paused are seeks to the next frame
        if (!wantPaused_) {
            paused_ = false;
            show(machine);
            resumePlay(machine);
            return;
        }
    }
}

void Player::show(const platform::Machine& machine) {
    status_.paused = paused_;
    status_.part = shell::probePart();
    measureSpeed(machine);
    frontend_.showFrame(machine, status_);
}

void Player::measureSpeed(const platform::Machine& machine) {
    const platform::WallClock::time_point now = platform::WallClock::now();
    if (paused_) {
        status_.speed = 0;
        speedWall_ = {};
        return;
    }
    if (speedWall_ == platform::WallClock::time_point{} || machine.now() < speedEmulatedNs_) {
        speedWall_ = now;
        speedEmulatedNs_ = machine.now();
        return;
    }
    const auto elapsed = now - speedWall_;
    if (elapsed < SPEED_WINDOW) return;
    status_.speed = static_cast<double>(machine.now() - speedEmulatedNs_) /
                    static_cast<double>(std::chrono::nanoseconds(elapsed).count());
    speedWall_ = now;
    speedEmulatedNs_ = machine.now();
}

void Player::checkEnd() const {
    if (requestedEnd_) throw EndOfPlay{};
}

void Player::togglePause() {
    wantPaused_ = !wantPaused_;
}

void Player::pause() {
    wantPaused_ = true;
}

void Player::resume() {
    wantPaused_ = false;
    requestedStep_ = false;
}

// While paused a step is a seek to the next frame, so that steps in quick succession count from
// one another and from steps back.
void Player::step() {
    if (!wantPaused_) {
        requestedStep_ = true;
        return;
    }
    if (const auto base = frameBase()) seekFrame(*base + 1);
}

void Player::stepBack() {
    wantPaused_ = true;
    requestedStep_ = false;
    if (const auto base = frameBase(); base && *base > FIRST_FRAME) seekFrame(*base - 1);
}

void Player::seek(MusicPosition target) {
    seek(SeekTarget::at(target));
}

void Player::seek(SeekTarget target) {
    requestedSeek_ = target;
}

void Player::seekFrame(uint64_t frame) {
    seek(SeekTarget::toFrame(std::max(frame, FIRST_FRAME)));
}

// The frame a step counts from: the one a frame seek in progress goes to, else the one shown;
// none while a seek elsewhere has not landed yet.
std::optional<uint64_t> Player::frameBase() const {
    const std::optional<SeekTarget>& pending = requestedSeek_ ? requestedSeek_ : seekTarget_;
    if (!pending) return status_.frame;
    if (pending->kind == SeekTarget::Kind::Frame) return pending->frame;
    return std::nullopt;
}

// Relative seeks count from where a seek in progress is going, so that three quick presses go
// three orders on.
MusicPosition Player::seekBase() const {
    const std::optional<SeekTarget>& pending = requestedSeek_ ? requestedSeek_ : seekTarget_;
    if (pending && pending->kind == SeekTarget::Kind::Position) return pending->position;
    return status_.position;
}

void Player::seekNextOrder() {
    const MusicPosition base = seekBase();
    // The part ends once its last order has begun: there is nothing after it to go to.
    if (base.order >= shell::END_ORDER) return;
    seek({static_cast<uint16_t>(base.order + 1), 0});
}

void Player::seekPreviousOrder() {
    const MusicPosition base = seekBase();
    MusicPosition target{base.order, 0};
    if (base.row < PREVIOUS_ORDER_ROWS && base.order > 0) target.order = base.order - 1;
    seek(before(target, firstPosition_) ? firstPosition_ : target);
}

void Player::seekStart() {
    seek(firstPosition_);
}

void Player::setRate(double rate) {
    if (!(rate >= platform::MIN_RATE && rate <= platform::MAX_RATE)) return;
    requestedRate_ = rate;
}

void Player::pressKey(uint8_t scancode) {
    requestedKeys_.push_back(scancode);
}

void Player::quit() {
    if (!requestedEnd_) requestedEnd_ = Ending::Quit;
}

void Player::stop() {
    if (!requestedEnd_) requestedEnd_ = Ending::Stopped;
}

}  // namespace player
