// What the user does in the window: keys for the player or for the emulated keyboard, the
// window's own events.
#include "frontend/sdl_keyboard.h"
#include "frontend/sdl_window_impl.h"

namespace frontend {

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
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            handleKey(event.key);
            break;
        default:
            break;
    }
    return false;
}

void Window::Impl::handleKey(const SDL_KeyboardEvent& key) {
    const bool down = key.type == SDL_KEYDOWN;
    const WindowKey action = windowKeyFor(key.keysym.scancode, key.keysym.mod);
    if (action == WindowKey::None) {
        pressForThePart(key.keysym.scancode, down);
        return;
    }
    // Only fresh presses act: holding a key down queues no flood of seeks. Steps repeat.
    if (!down || (key.repeat != 0 && action != WindowKey::Step)) return;
    switch (action) {
        case WindowKey::TogglePause:
            post([](player::Player& p) { p.togglePause(); });
            break;
        case WindowKey::Step:
            post([](player::Player& p) { p.step(); });
            break;
        case WindowKey::NextOrder:
            post([](player::Player& p) { p.seekNextOrder(); });
            break;
        case WindowKey::PreviousOrder:
            post([](player::Player& p) { p.seekPreviousOrder(); });
            break;
        case WindowKey::Start:
            post([](player::Player& p) { p.seekStart(); });
            break;
        case WindowKey::Screenshot:
            screenshot();
            break;
        case WindowKey::Overlay:
            overlayOn = !overlayOn;
            redrawWanted = true;
            break;
        case WindowKey::Fullscreen:
            toggleFullscreen();
            break;
        case WindowKey::Quit:
            post([](player::Player& p) { p.quit(); });
            break;
        case WindowKey::None:
            break;
    }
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

void Window::Impl::toggleFullscreen() {
    const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

}  // namespace frontend
