// SPDX-License-Identifier: MIT
// What the user does in the window: the player's keys (one table, player/keys.h) or keys for the
// emulated keyboard, the seek bar under the mouse, the window's own events.
#include <cmath>
#include <ostream>

#include "frontend/sdl_keyboard.h"
#include "frontend/sdl_window_impl.h"
#include "player/status_text.h"

namespace frontend {

namespace {

constexpr auto BAR_SHOWS_FOR = std::chrono::seconds(2);  // after the last move or key
constexpr int VOLUME_STEP = 5;                           // 9 and 0, out of FULL_VOLUME

}  // namespace

bool Window::Impl::handleEvent(const SDL_Event& event) {
    if (event.type == frameEvent) {
        wakeQueued = false;
        frameWaiting = true;
        return false;
    }
    if (event.type == endEvent) return true;
    switch (event.type) {
        case SDL_QUIT:  // Ctrl+C in the terminal, or a kill
            post([](player::Player& p) { p.stop(); });
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                post([](player::Player& p) { p.quit(); });
            } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                       event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                redrawWanted = true;
            } else if (event.window.event == SDL_WINDOWEVENT_ENTER) {
                // The pointer found over the window (as it opens, say) has not moved yet.
                int x = 0;
                int y = 0;
                SDL_GetMouseState(&x, &y);
                lastPointer = std::pair{x, y};
            } else if (event.window.event == SDL_WINDOWEVENT_LEAVE && !dragging) {
                pointerX.reset();
                pointerNs.reset();
                redrawWanted = true;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            handleKey(event.key);
            break;
        case SDL_MOUSEMOTION:
            pointerMoved(event.motion.x, event.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) {
                pointerPressed(event.button.x, event.button.y);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT) {
                pointerReleased(event.button.x, event.button.y);
            }
            break;
        default:
            break;
    }
    return false;
}

void Window::Impl::handleKey(const SDL_KeyboardEvent& key) {
    const bool down = key.type == SDL_KEYDOWN;
    const player::PlayerKey* bound = playerKeyFor(key.keysym.scancode, key.keysym.mod);
    if (bound == nullptr || bound->action == player::KeyAction::EndTheMaze) {
        pressForThePart(key.keysym.scancode, down);
        return;
    }
    if (!down) {
        if (bound->action == player::KeyAction::Step ||
            bound->action == player::KeyAction::StepBack) {
            heldStep = 0;
        }
        return;
    }
    // Only fresh presses act: holding a key down queues no flood of seeks. The keys that repeat
    // act at every display refresh once the keyboard repeats them.
    if (key.repeat != 0 && !bound->repeats) return;
    act(*bound, key.repeat != 0);
}

void Window::Impl::act(const player::PlayerKey& key, bool repeat) {
    using player::KeyAction;
    showBar();
    // A seek elsewhere: the frame asked for before is no longer coming.
    if (key.action == KeyAction::NextOrder || key.action == KeyAction::PreviousOrder ||
        key.action == KeyAction::Start) {
        awaitedFrame.reset();
        if (!dragging) wantedFrame.reset();
        pictureStale = true;
    }
    switch (key.action) {
        case KeyAction::TogglePause:
            post([](player::Player& p) { p.togglePause(); });
            break;
        case KeyAction::Step:
        case KeyAction::StepBack: {
            const int frames = key.action == KeyAction::Step ? 1 : -1;
            if (repeat) {
                if (heldStep == 0) nextHeldStep = Clock::now() + displayPeriod;
                heldStep = frames;
            } else {
                stepBy(frames);
            }
            break;
        }
        case KeyAction::NextOrder:
            post([](player::Player& p) { p.seekNextOrder(); });
            break;
        case KeyAction::PreviousOrder:
            post([](player::Player& p) { p.seekPreviousOrder(); });
            break;
        case KeyAction::Start:
            post([](player::Player& p) { p.seekStart(); });
            break;
        case KeyAction::Slower:
        case KeyAction::Faster:
        case KeyAction::NormalRate: {
            rate = key.action == KeyAction::NormalRate
                       ? 1
                       : player::nextRate(rate, key.action == KeyAction::Faster);
            const double asked = rate;
            post([asked](player::Player& p) { p.setRate(asked); });
            break;
        }
        case KeyAction::Mute:
            muted = !muted;
            applyGain();
            break;
        case KeyAction::VolumeDown:
            changeVolume(-VOLUME_STEP);
            break;
        case KeyAction::VolumeUp:
            changeVolume(VOLUME_STEP);
            break;
        case KeyAction::CopyMoment:
            copyMoment();
            break;
        case KeyAction::Screenshot:
            screenshot();
            break;
        case KeyAction::Overlay:
            overlayOn = !overlayOn;
            break;
        case KeyAction::Fullscreen:
            toggleFullscreen();
            break;
        case KeyAction::Quit:
            post([](player::Player& p) { p.quit(); });
            break;
        case KeyAction::EndTheMaze:
            break;
    }
    redrawWanted = true;
}

// Held keys repeat their make code, as the keyboard's typematic repeat does. Esc keeps its
// meaning while paused: the part hears it as play goes on.
void Window::Impl::pressForThePart(SDL_Scancode key, bool down) {
    const KeyBytes bytes = setOneBytes(key, down);
    if (bytes.count == 0) return;
    const bool resume = down && key == SDL_SCANCODE_ESCAPE;
    post([bytes, resume](player::Player& p) {
        for (uint8_t i = 0; i < bytes.count; ++i) p.pressKey(bytes.bytes[i]);
        if (resume) p.resume();
    });
}

// A step from the frame shown (or the one a step before went to): paused, exactly, and at once
// from the cache where it holds the frame. A step forward while playing only pauses, as before.
void Window::Impl::stepBy(int frames) {
    const player::Status status = displayedStatus();
    if (!status.paused && frames > 0 && !awaitedFrame) {
        post([](player::Player& p) { p.pause(); });
        return;
    }
    const uint64_t base = awaitedFrame ? *awaitedFrame : status.frame;
    if (frames < 0 && base <= player::FIRST_FRAME) return;
    const uint64_t target = base + frames;
    if (const auto last = cache ? cache->lastFrame() : std::nullopt; last && target > *last) {
        return;  // nothing after the part's last frame
    }
    post([](player::Player& p) { p.pause(); });
    seekTo(target);
}

void Window::Impl::heldSteps() {
    if (heldStep == 0 || Clock::now() < nextHeldStep) return;
    // One step at a refresh, and none while the frame asked for has yet to come from anywhere.
    if (!awaitedFrame || previewing()) stepBy(heldStep);
    nextHeldStep = Clock::now() + displayPeriod;
}

void Window::Impl::seekTo(uint64_t frame) {
    post([frame](player::Player& p) { p.seekFrame(frame); });
    awaitedFrame = frame;
    awaitedSince = Clock::now();
    wantedFrame = frame;
    wantedSince = Clock::now();
    redrawWanted = true;
}

// Window points to output pixels (more of them on a high-DPI display).
std::pair<int, int> Window::Impl::outputPoint(int x, int y) const {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    const PictureSize output = presenter->outputSize();
    if (w <= 0 || h <= 0) return {x, y};
    return {x * output.width / w, y * output.height / h};
}

void Window::Impl::pointerMoved(int x, int y) {
    const bool moved = !lastPointer || *lastPointer != std::pair{x, y};
    lastPointer = std::pair{x, y};
    if (!moved && !dragging) return;
    showBar();
    const auto [ox, oy] = outputPoint(x, y);
    const SeekBarPlacement bar = placeSeekBar(presenter->pictureRect());
    if (dragging || bar.contains(ox, oy)) {
        pointerAt(ox);
    } else if (pointerX) {
        pointerX.reset();
        pointerNs.reset();
    }
    redrawWanted = true;
}

// The moment under the pointer, and while dragging the cached frame of it.
void Window::Impl::pointerAt(int outputX) {
    const SeekBarPlacement bar = placeSeekBar(presenter->pictureRect());
    pointerX = outputX;
    const player::Timeline timeline = cache ? cache->timeline() : player::Timeline{};
    pointerNs = timeline.timeAt(trackFraction(bar.layout, bar.unitX(outputX)));
    if (dragging) {
        const std::optional<uint64_t> under = cache ? cache->frameAtTime(*pointerNs) : std::nullopt;
        if (under != wantedFrame) pictureStale = true;
        wantedFrame = under;
        wantedSince = Clock::now();
        awaitedFrame.reset();
    }
}

void Window::Impl::pointerPressed(int x, int y) {
    const auto [ox, oy] = outputPoint(x, y);
    if (!barShown() || !placeSeekBar(presenter->pictureRect()).contains(ox, oy)) return;
    dragging = true;
    pointerAt(ox);
    redrawWanted = true;
}

// The release seeks exactly: to the frame the drag showed, or, before the cache holds it, to
// the first frame at the moment under the pointer.
void Window::Impl::pointerReleased(int x, int y) {
    if (!dragging) return;
    pointerAt(outputPoint(x, y).first);
    dragging = false;
    if (wantedFrame) {
        seekTo(*wantedFrame);
    } else if (pointerNs) {
        const uint64_t ns = *pointerNs;
        post([ns](player::Player& p) { p.seek(player::SeekTarget::atTime(ns)); });
    }
    showBar();
}

void Window::Impl::changeVolume(int by) {
    volume = std::clamp(volume + by, 0, FULL_VOLUME);
    muted = false;
    applyGain();
}

// The level heard goes with the cube of the volume, as a loudness control's does.
void Window::Impl::applyGain() {
    if (!audio) return;
    const double level = static_cast<double>(volume) / FULL_VOLUME;
    audio->setGain(muted ? 0.0F : static_cast<float>(level * level * level));
}

void Window::Impl::copyMoment() {
    const player::Status status = displayedStatus();
    const std::string line =
        momentCommandLine(options.moment, status.seed, status.position, status.rate);
    const bool copied = SDL_SetClipboardText(line.c_str()) == 0;
    if (options.messages == nullptr) return;
    *options.messages << "mazepart: " << line
                      << (copied ? " (copied)" : " (the clipboard cannot be had)") << "\n";
    if (keysPressed > 0) {
        *options.messages
            << "mazepart: the keys pressed before this moment (Esc) are not on the command line\n";
    }
}

void Window::Impl::toggleFullscreen() {
    const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void Window::Impl::showBar() {
    barUntil = Clock::now() + BAR_SHOWS_FOR;
}

bool Window::Impl::barShown() const {
    return dragging || pointerX.has_value() || Clock::now() < barUntil;
}

}  // namespace frontend
