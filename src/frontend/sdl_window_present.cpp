// SPDX-License-Identifier: MIT
// When the window presents and what it shows: the newest frame at the display's pace (or a frame
// from the cache while scrubbing and stepping), the title, the overlay's text, the seek bar, the
// sound's delay behind the picture, the present log, screenshots.
#include <ostream>

#include "frontend/screenshot.h"
#include "frontend/sdl_window_impl.h"
#include "frontend/seek_bar.h"
#include "player/status_text.h"

namespace frontend {

namespace {

constexpr const char* PAUSED_SUFFIX = " (paused)";
// A frame older than this when shown is a seek or a stall, not the display's latency.
constexpr auto SOUND_FOLLOWS_AT_MOST = std::chrono::milliseconds(100);
// While the bar shows a cache still filling, it is drawn again this often.
constexpr auto CACHE_PROGRESS_EVERY = std::chrono::milliseconds(100);
// A frame asked of the player that it has not shown by then is given up (shown from the cache
// no longer).
constexpr auto AWAIT_AT_MOST = std::chrono::seconds(2);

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

// When the loop must look again without an event: a present due, a held step, the bar to hide or
// to draw again while the cache fills.
Window::Impl::Clock::time_point Window::Impl::wakeAt() const {
    Clock::time_point at = Clock::time_point::max();
    if (frameWaiting || redrawWanted) at = std::min(at, presentAllowedAt());
    if (heldStep != 0) at = std::min(at, nextHeldStep);
    if (barShown()) {
        if (!dragging && !pointerX) at = std::min(at, barUntil);
        at = std::min(at, presenter->lastPresented() + CACHE_PROGRESS_EVERY);
    } else if (barDrawn) {
        // Its time ran out since the last present: it comes off at the next one.
        at = std::min(at, presentAllowedAt());
    }
    if (awaitedFrame) at = std::min(at, awaitedSince + AWAIT_AT_MOST);
    return at;
}

void Window::Impl::presentIfDue() {
    heldSteps();
    const Clock::time_point now = Clock::now();
    if (awaitedFrame && now - awaitedSince > AWAIT_AT_MOST) {
        awaitedFrame.reset();
        if (!dragging) wantedFrame.reset();
        pictureStale = true;
        redrawWanted = true;
    }
    const bool barChanged = barShown() != barDrawn;
    const bool progress =
        barShown() && cache && now - presenter->lastPresented() >= CACHE_PROGRESS_EVERY;
    if (barChanged || progress) redrawWanted = true;
    if (now < presentAllowedAt()) return;
    if (frameWaiting) {
        frameWaiting = false;
        if (takeNewest()) {
            if (!options.vsync) {
                nextPresent += displayPeriod;
                if (nextPresent <= now) nextPresent = now + displayPeriod;  // fell behind
            }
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
    {
        std::lock_guard lock(mailboxMutex);
        if (!readyFresh) return false;
        std::swap(ready, shown);
        readyFresh = false;
    }
    haveFrame = true;
    pictureStale = true;
    if (cache) cache->start(shown.status.seed, options.frameCache);
    // The frame asked for has come from the machine: the cache's stands down.
    if (awaitedFrame && shown.status.frame == *awaitedFrame) {
        awaitedFrame.reset();
        if (!dragging) wantedFrame.reset();
    }
    return true;
}

bool Window::Impl::previewing() const {
    return wantedFrame && cachedInfo.frame == *wantedFrame;
}

// The frame the cache is to show, decoded once (at the next refresh, should the cache be busy).
void Window::Impl::takeCachedFrame() {
    if (!wantedFrame || cachedInfo.frame == *wantedFrame || !cache) return;
    switch (cache->frame(*wantedFrame, cachedScan, cachedInfo)) {
        case CacheThread::Read::Found:
            pictureStale = true;
            break;
        case CacheThread::Read::Busy:
            redrawWanted = true;
            break;
        case CacheThread::Read::Missing:
            break;
    }
}

uint64_t Window::Impl::displayedFrame() const {
    return previewing() ? cachedInfo.frame : shown.status.frame;
}

// The status of what is on the screen: the machine's frame, or the cache's in its place.
player::Status Window::Impl::displayedStatus() const {
    player::Status status = shown.status;
    if (!previewing()) return status;
    status.frame = cachedInfo.frame;
    status.emulatedNs = cachedInfo.emulatedNs;
    status.position = cachedInfo.position;
    status.part = cachedInfo.part;
    if (awaitedFrame) status.paused = true;
    return status;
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
    takeCachedFrame();  // may ask for the next refresh
    if (pictureStale) {
        presenter->setPicture(previewing() ? cachedScan : shown.scan);
        pictureStale = false;
    }
    presenter->setOverlay(overlayOn && haveFrame ? player::statusLines(displayedStatus())
                                                 : std::vector<std::string>{});
    updateBar();
    presenter->present();
    logCachedPresent();
}

// A frame shown from the cache goes into the present log as a comment (the lines of the
// machine's frames stay as they were): when, and how long after the input that asked for it.
void Window::Impl::logCachedPresent() {
    if (!presentLog.is_open() || !previewing() || cachedInfo.frame == loggedCachedFrame) return;
    loggedCachedFrame = cachedInfo.frame;
    const Clock::time_point presented = presenter->lastPresented();
    if (logStart == Clock::time_point{}) logStart = lastLogged = presented;
    presentLog << "# cached " << milliseconds(presented - logStart) << ' '
               << milliseconds(presented - wantedSince) << ' ' << cachedInfo.frame << ' '
               << player::positionText(cachedInfo.position) << '\n';
}

void Window::Impl::updateBar() {
    barDrawn = barShown() && haveFrame && cache;
    if (!barDrawn) {
        presenter->setBar(nullptr);
        return;
    }
    const player::Status status = displayedStatus();
    SeekBarView view;
    view.timeline = cache->timeline();
    view.nowNs = status.emulatedNs;
    view.position = status.position;
    view.rate = status.rate;
    view.paused = status.paused;
    if (audio) view.sound = muted ? "muted" : "vol " + std::to_string(volume);
    view.cachedNs = cache->reachNs();
    view.pointerNs = pointerNs;
    if (pointerNs) {
        if (const auto info = cache->infoAtTime(*pointerNs)) view.pointerPosition = info->position;
    }
    const OverlayImage bar = drawSeekBar(view, placeSeekBar(presenter->pictureRect()).layout);
    presenter->setBar(&bar);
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

// The frame on the screen, as a headless snapshot of it would write it.
void Window::Impl::screenshot() {
    if (!haveFrame) return;
    const platform::ScanFrame& frame = previewing() ? cachedScan : shown.scan;
    std::string error;
    std::optional<std::filesystem::path> file;
    if (options.screenshotScaled) {
        const Presenter::ScaledPicture picture = presenter->scaledPicture();
        redrawWanted = true;  // the layers back over it
        file = writeScaledScreenshot(picture.width, picture.height, picture.rgb,
                                     displayedStatus().position, options.screenshotDir, error);
    } else {
        file = writeScreenshot(frame, displayedStatus().position, options.screenshotDir, error);
    }
    if (options.messages == nullptr) return;
    if (file) {
        *options.messages << "mazepart: wrote " << file->string() << "\n";
    } else {
        *options.messages << "mazepart: " << error << "\n";
    }
}

}  // namespace frontend
