// When the window presents and what it shows: the newest frame at the display's pace, the title,
// the overlay's text, the sound's delay behind the picture, the present log, screenshots.
#include <ostream>

#include "frontend/screenshot.h"
#include "frontend/sdl_window_impl.h"
#include "player/status_text.h"

namespace frontend {

namespace {

constexpr const char* PAUSED_SUFFIX = " (paused)";
// A frame older than this when shown is a seek or a stall, not the display's latency.
constexpr auto SOUND_FOLLOWS_AT_MOST = std::chrono::milliseconds(100);

double milliseconds(WindowClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

// With vsync a present returns about when the display shows it; the next one takes the newest
// frame half a display period later, late enough to be fresh and early enough to be drawn by the
// next refresh (where presents do not wait, this alone keeps them to the display's rate).
// Without vsync, today's way: at most once a display period, as soon as a frame is due.
Window::Impl::Clock::time_point Window::Impl::presentAllowedAt() const {
    if (options.vsync) return presenter->lastPresented() + displayPeriod / 2;
    return nextPresent;
}

void Window::Impl::presentIfDue() {
    if (frameWaiting && Clock::now() >= presentAllowedAt()) {
        frameWaiting = false;
        if (takeNewest()) {
            if (!options.vsync) {
                const Clock::time_point now = Clock::now();
                nextPresent += displayPeriod;
                if (nextPresent <= now) nextPresent = now + displayPeriod;  // fell behind
            }
            presenter->setPicture(shown.scan);
            draw();
            updateTitle();
            followPictureDelay();
            logPresent(presenter->lastPresented());
            return;
        }
    }
    if (redrawWanted) draw();
}

bool Window::Impl::takeNewest() {
    std::lock_guard lock(mailboxMutex);
    if (!readyFresh) return false;
    std::swap(ready, shown);
    readyFresh = false;
    haveFrame = true;
    return true;
}

// The title tells a paused frame's position, once the frame is on the screen.
void Window::Impl::updateTitle() {
    const player::Status& status = shown.status;
    const bool positionChanged =
        status.position.order != titlePosition.order || status.position.row != titlePosition.row;
    if (status.paused == titlePaused && (!status.paused || !positionChanged)) return;
    std::string title = options.title;
    if (status.paused) title += " " + player::positionText(status.position) + PAUSED_SUFFIX;
    if (!options.machineName.empty()) title += " - " + options.machineName;
    SDL_SetWindowTitle(window, title.c_str());
    titlePaused = status.paused;
    titlePosition = status.position;
}

void Window::Impl::draw() {
    redrawWanted = false;
    presenter->setOverlay(overlayOn && haveFrame ? player::statusLines(shown.status)
                                                 : std::vector<std::string>{});
    presenter->present();
}

// The sound waits for the picture: it is held back by the frames' average age when shown.
void Window::Impl::followPictureDelay() {
    if (!audio || !shown.timed) return;
    constexpr int SMOOTHING_PRESENTS = 32;
    const Clock::duration age = presenter->lastPresented() - shown.due;
    if (age < Clock::duration::zero() || age > SOUND_FOLLOWS_AT_MOST) return;  // a jump in time
    pictureDelay += (age - pictureDelay) / SMOOTHING_PRESENTS;
    audio->setPictureDelay(pictureDelay);
}

void Window::Impl::logPresent(Clock::time_point presented) {
    if (!presentLog.is_open()) return;
    if (logStart == Clock::time_point{}) {
        logStart = presented;
        lastLogged = presented;
    }
    presentLog << milliseconds(presented - logStart) << ' ' << milliseconds(presented - lastLogged)
               << ' ';
    if (shown.timed) {
        presentLog << milliseconds(presented - shown.due);
    } else {
        presentLog << '-';
    }
    presentLog << ' ' << shown.status.frame << ' ' << player::positionText(shown.status.position)
               << '\n';
    lastLogged = presented;
}

// The sound's figures at the end of the log: how far it was from where the timeline (and the
// picture's delay) wanted it.
void Window::Impl::logSound() {
    if (!presentLog.is_open() || !audio || !audio->open()) return;
    const AudioStreamStats stats = audio->stats();
    const double frameMs = 1000.0 / options.music->sampleRate();
    presentLog << "# sound max_offset_ms " << stats.maxOffset * frameMs << " max_jitter_ms "
               << stats.maxJitter * frameMs << " resyncs " << stats.resyncs << " nudges "
               << stats.nudges << " picture_delay_ms " << milliseconds(pictureDelay) << '\n';
}

void Window::Impl::screenshot() {
    if (!haveFrame) return;
    std::string error;
    std::optional<std::filesystem::path> file;
    if (options.screenshotScaled) {
        const Presenter::ScaledPicture picture = presenter->scaledPicture();
        redrawWanted = true;  // the layers back over it
        file = writeScaledScreenshot(picture.width, picture.height, picture.rgb,
                                     shown.status.position, options.screenshotDir, error);
    } else {
        file = writeScreenshot(shown.scan, shown.status.position, options.screenshotDir, error);
    }
    if (options.messages == nullptr) return;
    if (file) {
        *options.messages << "mazepart: wrote " << file->string() << "\n";
    } else {
        *options.messages << "mazepart: " << error << "\n";
    }
}

}  // namespace frontend
