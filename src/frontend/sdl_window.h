// SPDX-License-Identifier: MIT
// The SDL2 window: plays the part through the player (src/player). The machine runs on a thread
// of its own; this thread shows its newest frame at each display refresh at its monitor shape,
// draws the overlay over it, plays the sound, and turns the host's keys into the player's
// commands or into the emulated keyboard's scan codes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "frontend/scaler.h"
#include "frontend/share_command.h"
#include "host/music.h"
#include "player/player.h"

namespace frontend {

constexpr int FULL_VOLUME = 100;  // the window's volume, as the level rendered

struct WindowOptions {
    bool integerScaling = false;     // whole multiples of the picture's shape only
    Scaler scaler = DEFAULT_SCALER;  // how the picture is scaled into the window
    bool fullscreen = false;         // start full screen (Alt+Enter or F11 toggles)
    int scale = 0;  // opening size in multiples of 320x240; 0 picks one from the desktop
    // Present at the display's refreshes, the newest frame at each, never torn. Off: present at
    // once, at most once a display period, as soon as a frame is due.
    bool vsync = true;
    std::string title = "mazepart";
    std::string machineName;                    // the emulated PC, after the title ("" for none)
    std::filesystem::path screenshotDir = ".";  // F12 writes here
    bool screenshotScaled = false;  // F12 writes the picture as scaled, not as a snapshot's
    // One line per present: when, the interval since the last one and the age of the frame shown.
    std::optional<std::filesystem::path> presentLog;
    std::ostream* messages = nullptr;  // one line per screenshot written or failed
    // Sound: the music to play through the default audio device (none: silent), and the
    // emulated nanoseconds since it started, as the host counts them.
    host::Music* music = nullptr;
    std::function<uint64_t(const platform::Machine&)> musicClock;
    // Tells the user something once, in one line (no audio device: the run goes on silent; no
    // shaders: the CRT look is drawn sharp).
    std::function<void(const std::string&)> report;
    int volume = FULL_VOLUME;  // the sound's level at the start, 0..FULL_VOLUME (9 and 0 change it)
    // What `c` copies: the command line that opens the moment shown.
    MomentCommand moment;
    // Scrubbing and steps back show frames from a cache the window fills on a thread of its own.
    bool frameCache = true;
};

class Window {
  public:
    // Opens the window at once; throws std::runtime_error with SDL's reason when it cannot.
    explicit Window(const WindowOptions& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Plays `config` in the window until the part ends or the user quits (closing the window,
    // Ctrl+Q, Alt+F4); SIGINT and SIGTERM stop it (Ending::Stopped).
    player::Outcome play(const player::PlayerConfig& config);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace frontend
