// The window's insides, shared by its files: sdl_window.cpp (its life, the machine's thread and
// the loop), sdl_events.cpp (what the user does) and the presenting (sdl_window_present.cpp,
// through the Presenter). Nothing outside the window includes this header.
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
#include "frontend/sdl_presenter.h"
#include "frontend/sdl_window.h"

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
    void pressForThePart(SDL_Scancode key, bool down);
    Clock::time_point presentAllowedAt() const;
    void presentIfDue();
    bool takeNewest();
    void updateTitle();
    void draw();
    void followPictureDelay();
    void logPresent(Clock::time_point presented);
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
};

}  // namespace frontend
