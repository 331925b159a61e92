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
    MusicPosition target;
};
struct EndOfPlay {};

// The speed shown is measured over at least this much wall time.
constexpr auto SPEED_WINDOW = std::chrono::milliseconds(500);

}  // namespace

Player::Player(PlayerConfig config, Frontend& frontend)
    : config_(std::move(config)), frontend_(frontend) {
    if (config_.music == nullptr) throw std::invalid_argument("the player needs the host's music");
    if (config_.program == nullptr) config_.program = shell::programMain;
    firstPosition_ = config_.music->positionAt(0);
    status_.clock = config_.machine.clock;
    status_.machineName = config_.machineName;
    status_.position = firstPosition_;
}

Outcome Player::run() {
    std::optional<MusicPosition> target = config_.startAt;
    for (;;) {
        host::hostResetState();
        platform::MachineConfig machineConfig = config_.machine;
        // A run from power-on to a target, or one that starts paused, begins on the virtual clock.
        if (target) machineConfig.clock = platform::ClockMode::Virtual;
        platform::Machine machine(machineConfig);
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
            frontend_.playHeld();
            std::optional<MusicPosition> pauseUnreached;
            if (config_.pauseAt && !pauseAtDone_) pauseUnreached = config_.pauseAt;
            return {Ending::PartEnded, exitCode, seekTarget_, pauseUnreached, status_.position};
        } catch (const RunAgain& again) {
            target = again.target;
        } catch (const EndOfPlay&) {
            frontend_.playHeld();
            return {*requestedEnd_, 0, std::nullopt, std::nullopt, status_.position};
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
    if (takeSeekRequest(machine)) return;
    bool seekEnded = false;
    if (seekTarget_) {
        if (!reached(status_.position, *seekTarget_)) return;
        seekTarget_.reset();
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
    for (const uint8_t scancode : requestedKeys_) {
        keyFeed_.press(machine, scancode);
        keys_.push_back({refresh, status_.position, scancode});
    }
    requestedKeys_.clear();
    replayNext_ = keys_.size();
}

// Starts the seek asked for, if any: true when it goes on from this frame (which is then not
// shown); a seek backward does not return.
bool Player::takeSeekRequest(platform::Machine& machine) {
    if (!requestedSeek_) return false;
    const MusicPosition target = *requestedSeek_;
    requestedSeek_.reset();
    if (!seekTarget_ && !paused_) frontend_.playHeld();
    if (before(status_.position, target)) {
        seekTarget_ = target;
        machine.setClock(platform::ClockMode::Virtual);
        return true;
    }
    // At or behind this frame: again from power-on, with the presses made before the target.
    keys_.erase(std::find_if(keys_.begin(), keys_.end(),
                             [&](const KeyPress& key) { return reached(key.position, target); }),
                keys_.end());
    throw RunAgain{target};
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
        if (!requestedKeys_.empty()) deliverRequestedKeys(machine, refresh);
        if (takeSeekRequest(machine)) return;
        if (requestedStep_) {
            requestedStep_ = false;
            return;
        }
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

void Player::step() {
    requestedStep_ = true;
}

void Player::seek(MusicPosition target) {
    requestedSeek_ = target;
}

// Relative seeks count from where a seek in progress is going, so that three quick presses go
// three orders on.
MusicPosition Player::seekBase() const {
    if (requestedSeek_) return *requestedSeek_;
    if (seekTarget_) return *seekTarget_;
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
