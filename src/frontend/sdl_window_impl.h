// SPDX-License-Identifier: MIT
// The window's insides, shared by its files: sdl_window.cpp (its life, the machine's thread and
// the loop), sdl_events.cpp (what the user does: keys, the seek bar), and the presenting
// (sdl_window_present.cpp, through the Presenter). Nothing outside the window includes this
// header.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "frontend/audio_device.h"
#include "frontend/cache_thread.h"
#include "frontend/sdl_presenter.h"
#include "frontend/sdl_window.h"
#include "frontend/seek_bar.h"
#include "player/keys.h"

namespace frontend {

using WindowClock = std::chrono::steady_clock;

// One frame as the machine's thread hands it over.
struct WindowFrame {
    platform::ScanFrame scan;
    player::Status status;
    WindowClock::time_point due;  // its moment on the wall clock, when it has one (not virtual)
    bool timed = false;
};

using PlayerCommand = std::function<void(player::Player&)>;

struct Window::Impl {
    using Clock = WindowClock;

    explicit Impl(const WindowOptions& options);
    ~Impl();

    // Machine's thread (through the player's frontend).
    void publish(const platform::Machine& machine, const player::Status& status);
    void runCommands(player::Player& player, bool waitForOne);

    // This thread.
    void post(PlayerCommand command);
    void runLoop();
    bool handleEvent(const SDL_Event& event);  // true at the end of play
    void handleKey(const SDL_KeyboardEvent& key);
    void act(const player::PlayerKey& key, bool repeat);
    void pressForThePart(SDL_Scancode key, bool down);
    void stepBy(int frames);
    void heldSteps();
    void pointerMoved(int x, int y);
    void pointerPressed(int x, int y);
    void pointerReleased(int x, int y);
    void pointerAt(int outputX);
    void seekTo(uint64_t frame);
    void changeVolume(int by);
    void applyGain();
    void copyMoment();
    void showBar();
    bool barShown() const;
    Clock::time_point wakeAt() const;
    Clock::time_point presentAllowedAt() const;
    void presentIfDue();
    bool takeNewest();
    void updateTitle();
    void draw();
    void takeCachedFrame();
    void updateBar();
    bool previewing() const;
    player::Status displayedStatus() const;
    uint64_t displayedFrame() const;
    std::pair<int, int> outputPoint(int x, int y) const;
    void followPictureDelay();
    void logPresent(Clock::time_point presented);
    void logCachedPresent();
    void logSound();
    void screenshot();
    void toggleFullscreen();
    void close();

    WindowOptions options;
    SDL_Window* window = nullptr;
    std::unique_ptr<Presenter> presenter;
    bool overlayOn = false;
    Clock::duration displayPeriod;  // one refresh of the host's display
    bool videoStarted = false;      // this window holds a start of SDL's video
    Uint32 frameEvent = 0;          // user events: a frame is ready, play has ended
    Uint32 endEvent = 0;
    std::unique_ptr<AudioDevice> audio;  // while playing, if there is music to play
    std::unique_ptr<CacheThread> cache;  // while playing: the run's frames for the bar and steps
    player::PlayerConfig played;         // what is playing

    // The machine's thread only: the frame being filled, swapped into the mailbox, never copied.
    WindowFrame writing;

    // Between the threads: the newest frame, and the commands for the player.
    std::mutex mailboxMutex;
    WindowFrame ready;                    // the newest frame published
    bool readyFresh = false;              // not taken yet
    std::atomic<bool> wakeQueued{false};  // a frameEvent waits in SDL's queue
    std::mutex commandMutex;
    std::condition_variable commandArrived;
    std::vector<PlayerCommand> commands;

    // This thread only.
    WindowFrame shown;          // the frame on the screen
    bool haveFrame = false;     // shown holds one
    bool frameWaiting = false;  // a fresh frame may be in the mailbox
    bool redrawWanted = false;  // exposed or resized: show the frame again
    bool titlePaused = false;   // the title says paused
    player::MusicPosition titlePosition;
    Clock::time_point nextPresent;  // vsync off: the display's next due time
    std::ofstream presentLog;
    Clock::duration pictureDelay{};  // frames' age when shown, averaged
    Clock::time_point logStart;      // the first present logged
    Clock::time_point lastLogged;    // the last

    // The seek bar, and frames from the cache: while dragging, the frame under the pointer; after
    // a step or a seek, the frame asked for until the machine shows it.
    Clock::time_point barUntil;                      // the bar shows until then
    std::optional<std::pair<int, int>> lastPointer;  // window points, as last reported
    std::optional<int> pointerX;                     // output pixels, while over the bar
    bool dragging = false;                           // the left button went down on the bar
    std::optional<uint64_t> pointerNs;               // the moment under the pointer
    std::optional<uint64_t> wantedFrame;             // from the cache: the drag's, or one asked for
    Clock::time_point wantedSince;                   // the input that asked for it
    uint64_t loggedCachedFrame = 0;                  // the last cached frame the present log has
    std::optional<uint64_t> awaitedFrame;            // asked of the player, until it shows it
    Clock::time_point awaitedSince;
    platform::ScanFrame cachedScan;  // the cached frame shown, when previewing
    player::FrameInfo cachedInfo;
    bool pictureStale = true;  // the picture to show has changed since uploaded
    bool barDrawn = false;     // the last present showed the bar
    int heldStep = 0;          // . or , held down: frames a step, at every refresh
    Clock::time_point nextHeldStep;
    double rate = 1;           // as last asked for
    int volume = FULL_VOLUME;  // 0..FULL_VOLUME
    bool muted = false;
    std::atomic<size_t> keysPressed{0};  // presses the player will replay (the part's keys)
};

}  // namespace frontend
