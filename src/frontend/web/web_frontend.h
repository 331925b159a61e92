// SPDX-License-Identifier: MIT
// The browser's frontend, inside the page's Web Worker: the player's frontend, as the window is.
// It posts each frame shown to the page with the overlay's text, feeds the sound worklet with the
// music ahead of the emulated clock (afresh after every pause and seek), hands the page's keys and
// controls to the player, and paces the real clock by the sound heard (or by the worker's clock
// when silent), waiting in the worker's event loop so that the page's messages keep arriving.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/music.h"
#include "platform/machine.h"
#include "player/player.h"

namespace frontend {

// Commands from the page, in the order they came (worker.js numbers them alike).
enum class WebCommand : int {
    None = 0,
    Key = 1,            // value: one set-1 byte from the keyboard
    Stop = 2,           // end the run at the next refresh (a new run, a dropped module)
    TogglePause = 3,    // Space
    Resume = 4,         // play on (Esc while paused: the part hears it as play goes on)
    Step = 5,           // one displayed frame forward
    NextOrder = 6,      // PgDn
    PreviousOrder = 7,  // PgUp
    SeekStart = 8,      // Home
    Seek = 9,           // value: ORDER * SEEK_ORDER_SCALE + ROW
    Pause = 10,         // hold the frame shown (a media key); Resume plays on
    StepBack = 11,      // one displayed frame back, paused
    SetRate = 12,       // value: the rate of play times RATE_SCALE (1/8 to 8)
    SeekFrame = 13,     // value: a displayed frame by its refresh (from 1)
    SeekTime = 14,      // value: emulated milliseconds since power-on
    SoundOn = 15,       // the sound came late: a silent run plays on with it
};
constexpr int SEEK_ORDER_SCALE = 256;  // rows are below 64
constexpr double RATE_SCALE = 1000;
constexpr size_t RGBA_BYTES = 4;  // a colour posted to the page
constexpr size_t PALETTE_ENTRIES = 256;

// Why a run ended (worker.js names them alike).
enum class WebRunEnd : int {
    Finished = 0,   // the part ended by itself
    Stopped = 1,    // the page asked (a new run, a dropped module)
    Unreached = 2,  // the part ended before the moment the run was to open at
};

struct WebOptions {
    bool sound = true;  // feed the sound worklet and follow it (real clock only)
    bool frameHashes = false;
    bool overlayKeys = true;  // the overlay lists the keys
    double rate = 1;          // of play at the start (PlayerConfig::rate)
    // Emulated time at which the music started, as the host counts it.
    std::function<uint64_t()> musicStartNs = [] { return uint64_t{0}; };
};

// Frames and sound in `ns` nanoseconds at `rate` Hz, rounded down.
uint64_t framesIn(uint64_t ns, uint32_t rate);

class WebFrontend : public player::Frontend {
  public:
    WebFrontend(const WebOptions& options, host::Music& music);

    void showFrame(const platform::Machine& machine, const player::Status& status) override;
    void pollInput(player::Player& player) override;
    void waitWhilePaused(player::Player& player) override;
    void playResumed(const platform::Machine& machine) override;
    void playHeld() override;
    void keysChanged(const std::vector<player::KeyPress>& keys) override;

    // The real clock's source: the sound heard (or the worker's clock), with waits that return
    // to the event loop. Only for a machine whose config has realClock set from here.
    platform::RealClockSource realClock();

    const std::string& hashes() const { return hashes_; }

  private:
    void takeCommands(player::Player& player);
    void joinSound(player::Player& player);
    void postFrame(const platform::Machine& machine, const player::Status& status);
    uint64_t followedNs() const;
    void waitUntil(uint64_t deadlineNs);  // on the followed clock
    void sleep(double ms);                // in the worker's event loop
    void feedSound(uint64_t sincePowerOnNs);
    void startStretch(uint64_t musicFrame, double rate);
    uint64_t playedFrame(uint64_t musicFrame) const;

    WebOptions options_;
    host::Music& music_;
    platform::ScanFrame frame_;  // the picture posted or hashed
    std::array<std::array<uint8_t, RGBA_BYTES>, PALETTE_ENTRIES> palette_{};  // RGBA, posted
    std::vector<int16_t> samples_;  // the music rendered for one post
    uint64_t soundFrames_ = 0;      // frames played posted to the worklet so far
    // The stretch of sound playing: it began at music frame stretchFrame_, and each frame played
    // holds tempo_ frames of the music (the rate of play). At a rate the music cannot keep its
    // pitch at, the stretch is silent and the worker's clock stands in for the sound.
    uint64_t stretchFrame_ = 0;
    double tempo_ = 1;
    bool silentAtRate_ = false;
    // Where the followed clock stood at the stretch's first moment, emulated and followed
    // (Machine::wallTimeOf): the followed clock runs 1/rate as fast as emulated time.
    uint64_t stretchEmulatedNs_ = 0;
    double stretchFollowedNs_ = 0;
    double lastPostMs_ = -1e9;     // the worker's clock at the last frame posted
    double lastEventLoopMs_ = 0;   // the worker's clock when it last let messages in
    double refreshWallMs_ = 0;     // the worker's clock at the latest refresh polled
    uint64_t polledNs_ = 0;        // emulated time of the latest frame polled (or standing)
    bool standing_ = false;        // play went on: polledNs_ stays until the sound has begun
    uint64_t lastShownFrame_ = 0;  // the refresh of the latest frame shown
    std::string hashes_;           // a hash line a frame, when asked for
    std::string lastHash_;         // the latest of them, posted with its frame
};

}  // namespace frontend
