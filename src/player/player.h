// SPDX-License-Identifier: MIT
// Playback control that every frontend shares: play on the real clock at a rate, pause, step a
// frame either way, seek exactly, and the key presses to replay. No SDL, no threads, no frontend
// in here.
//
// Runs are deterministic: a real-clock run shows the frames of the virtual run with the same seed
// and the same key presses at the same refreshes. So a seek is exact. A seek forward goes on from
// the current state on the virtual clock up to the first refresh at or after the target (the
// frame a headless --snapshot-at of that position writes); a seek backward runs the part again
// from power-on on the virtual clock with the same seed and the key presses recorded before the
// target. Either way play then goes on in real time. A seek whose target the part never reaches
// (after Esc, say) lands paused on the last frame the part shows; only the opening moment
// (PlayerConfig::startAt) is reported unreached.
//
// The seed is the machine's time of day at power-on: without one in the config, the first power-on
// reads the local time and every run from power-on after it keeps that one.
//
// Use (one thread, the machine's):
//     player::Player player(config, frontend);
//     player::Outcome outcome = player.run();  // until the part ends or quit()
// The commands below are plain calls that may come at any moment on that thread: from the
// frontend's pollInput or waitWhilePaused, or from inside MachineConfig::waitUntil (a web worker
// takes its page's messages there). They only note what is asked; the player acts on it at the
// next refresh, so that every key reaches the machine at a refresh and can be replayed there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/music.h"
#include "platform/machine.h"
#include "player/key_feed.h"
#include "shell/probe.h"

namespace player {

using host::MusicPosition;

// Positions compare as the tracker plays them: order first, then row.
constexpr bool before(const MusicPosition& a, const MusicPosition& b) {
    return a.order != b.order ? a.order < b.order : a.row < b.row;
}
constexpr bool reached(const MusicPosition& now, const MusicPosition& target) {
    return !before(now, target);
}

// Within its first rows, PgUp goes back to the previous order rather than this one's row 0.
constexpr uint16_t PREVIOUS_ORDER_ROWS = 8;

// The rates of play that [ and ] step through, slowest first; 1 is real time.
inline constexpr double RATES[] = {0.125, 0.25, 0.5, 1, 2, 4, 8};
// The next rate of RATES from `rate` one step `faster` or slower (the same at either end).
double nextRate(double rate, bool faster);

// The first frame shown after power-on: refreshes count from 1.
constexpr uint64_t FIRST_FRAME = 1;

// A key press as a player delivered it, and as a run from power-on replays it.
struct KeyPress {
    uint64_t refresh = 0;  // delivered in this refresh's listener
    uint64_t ns = 0;       // at this emulated time
    MusicPosition position;
    uint8_t scancode = 0;
};

// Where a seek goes: the first frame at or after a music position or a moment of emulated time,
// or one displayed frame by its refresh.
struct SeekTarget {
    enum class Kind { Position, Frame, Time };
    Kind kind = Kind::Position;
    MusicPosition position;  // Kind::Position
    uint64_t frame = 0;      // Kind::Frame
    uint64_t ns = 0;         // Kind::Time
    static SeekTarget at(MusicPosition position) { return {Kind::Position, position, 0, 0}; }
    static SeekTarget toFrame(uint64_t frame) { return {Kind::Frame, {}, frame, 0}; }
    static SeekTarget atTime(uint64_t ns) { return {Kind::Time, {}, 0, ns}; }
};

struct PlayerConfig {
    platform::MachineConfig machine;  // its clock is the clock of play (real in a window)
    host::Music* music = nullptr;     // the host's music, kept for every run from power-on
    platform::Machine::ProgramMain program = nullptr;  // nullptr: the part
    std::vector<std::string> programArgs;              // empty: the host's timer period
    std::optional<MusicPosition> startAt;  // open at this moment as played from power-on
    std::optional<MusicPosition> pauseAt;  // pause at the first frame shown at or after it
    std::string machineName;               // the emulated machine's name for displays; "" if none
    double rate = 1;             // of play on the real clock (platform::MIN_RATE..MAX_RATE)
    std::vector<KeyPress> keys;  // presses to replay from power-on, as a player made them
};

// What frontends show about the frame they are given.
struct Status {
    MusicPosition position;   // as the host published it at this frame
    uint64_t frame = 0;       // refreshes since power-on
    uint64_t emulatedNs = 0;  // emulated time of the frame
    double speed = 0;         // emulated seconds per wall second lately; 0 while paused
    double rate = 1;          // of play on the real clock, as asked
    bool paused = false;
    uint32_t seed = 0;  // the machine's time of day at power-on, hundredths
    platform::ClockMode clock = platform::ClockMode::Real;  // the clock of play
    std::string machineName;
    shell::PartProbe part;  // what the part is doing (stages, generations, finale)
};

enum class Ending {
    PartEnded,  // the part returned; Outcome::exitCode is its exit code
    Quit,       // quit(): the user closed the player
    Stopped,    // stop(): interrupted from outside (a signal)
};

struct Outcome {
    Ending ending = Ending::PartEnded;
    int exitCode = 0;
    std::optional<MusicPosition> unreached;  // the opening moment, when the part ended before it
    std::optional<MusicPosition> pauseUnreached;  // PlayerConfig::pauseAt, never reached
    MusicPosition position;   // the host's last published when play ended (its thread's own)
    MusicPosition lastShown;  // the position of the last frame shown
};

class Player;

// What a frontend does for the player, all on the machine's thread.
class Frontend {
  public:
    virtual ~Frontend() = default;
    // A frame to show: every refresh while playing; while paused, the frame held, again whenever
    // its status changes (a step, a seek). Never the frames a seek runs through.
    virtual void showFrame(const platform::Machine& machine, const Status& status) = 0;
    // At every refresh, seeks included: the moment to pass the user's commands on.
    virtual void pollInput(Player& player) = 0;
    // Paused: returns once a command may have come (or at once: the player then asks again).
    virtual void waitWhilePaused(Player& player) = 0;
    // Play goes on in real time (after a pause or a seek) from this machine's moment: the sound
    // follows from here.
    virtual void playResumed(const platform::Machine& machine) { (void)machine; }
    // Play stops (a pause, a seek begins): the sound stops.
    virtual void playHeld() {}
    // The presses a run from power-on replays have changed (one delivered, or those at and after
    // a seek's target dropped): frames after the earliest press that changed may differ.
    virtual void keysChanged(const std::vector<KeyPress>& keys) { (void)keys; }
};

class Player {
  public:
    Player(PlayerConfig config, Frontend& frontend);

    // Powers the machine on and plays until the part ends, running it again from power-on for
    // every seek backward.
    Outcome run();

    // Commands (see the top of this file).
    void togglePause();
    void pause();
    void resume();
    void step();                      // paused: one displayed frame forward (playing: pauses)
    void stepBack();                  // the displayed frame before this one, paused
    void seek(MusicPosition target);  // to the first frame at or after target
    void seek(SeekTarget target);
    void seekFrame(uint64_t frame);   // to that displayed frame (past the part's end: its last)
    void seekNextOrder();             // row 0 of the next order
    void seekPreviousOrder();         // row 0 of this order, or of the previous in its first rows
    void seekStart();                 // the first frame after power-on
    void setRate(double rate);        // of play on the real clock, MIN_RATE..MAX_RATE
    void pressKey(uint8_t scancode);  // a set-1 byte for the emulated keyboard
    void quit();                      // run() returns Ending::Quit at once
    void stop();                      // run() returns Ending::Stopped at once

    const Status& status() const { return status_; }
    bool seeking() const { return seekTarget_.has_value() || requestedSeek_.has_value(); }
    // Every key press delivered so far that a seek backward would replay.
    size_t recordedKeys() const { return keys_.size(); }

  private:
    void onRefresh(platform::Machine& machine, uint64_t refresh);
    void replayKeys(platform::Machine& machine, uint64_t refresh);
    void deliverRequestedKeys(platform::Machine& machine, uint64_t refresh);
    bool takeSeekRequest(platform::Machine& machine);
    void takeRateRequest(platform::Machine& machine);
    void dropKeysFrom(const SeekTarget& target);
    bool reachedTarget(const SeekTarget& target) const;
    bool ahead(const SeekTarget& target) const;
    std::optional<uint64_t> frameBase() const;
    void resumePlay(platform::Machine& machine);
    void holdPaused(platform::Machine& machine, uint64_t refresh);
    void show(const platform::Machine& machine);
    void measureSpeed(const platform::Machine& machine);
    void checkEnd() const;
    MusicPosition seekBase() const;
    bool lastFrameTarget(const SeekTarget& target) const;

    PlayerConfig config_;
    Frontend& frontend_;
    Status status_;
    MusicPosition firstPosition_;  // the music's start: row 0 of its first order

    // Asked for by the commands, acted on at the next refresh.
    std::optional<SeekTarget> requestedSeek_;  // the newest target wins
    std::optional<double> requestedRate_;
    std::vector<uint8_t> requestedKeys_;
    bool wantPaused_ = false;
    bool requestedStep_ = false;  // a step while playing: pause
    std::optional<Ending> requestedEnd_;

    // The run in progress.
    std::optional<SeekTarget> seekTarget_;  // on the virtual clock until a frame reaches it
    bool openingSeek_ = false;              // seekTarget_ is PlayerConfig::startAt
    // The last frame of the run with keys_ as they are, once a run has ended with them.
    std::optional<uint64_t> lastFrame_;
    bool paused_ = false;                        // holding a frame
    bool pauseAtDone_ = false;                   // config_.pauseAt has been reached once
    std::vector<KeyPress> keys_;                 // every press delivered, in order
    size_t replayNext_ = 0;                      // the next of keys_ a run from power-on delivers
    KeyFeed keyFeed_;                            // presses before the part listens wait for it
    platform::WallClock::time_point speedWall_;  // where the speed was last measured from
    uint64_t speedEmulatedNs_ = 0;
};

}  // namespace player
