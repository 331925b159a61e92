#include "frontend/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "frontend/audio_device.h"
#include "frontend/overlay.h"
#include "frontend/screenshot.h"
#include "frontend/sdl_keyboard.h"
#include "frontend/sdl_picture.h"
#include "player/status_text.h"

namespace frontend {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DEFAULT_DISPLAY_HZ = 60;  // when the display does not tell its rate
// Mesa's software OpenGL (llvmpipe, what SDL draws with on a machine without a GPU, such as a
// virtual X server) starts a rasterising thread per core; for one 320x200 picture scaled up,
// waking them all at every present costs more than the drawing. Two are plenty. A value the
// user has set stays.
constexpr const char* SOFTWARE_GL_THREADS_VARIABLE = "LP_NUM_THREADS";
constexpr const char* SOFTWARE_GL_THREADS = "2";
constexpr const char* PAUSED_SUFFIX = " (paused)";
// The overlay keeps one unit of scale per 320x240 of picture, and this many units of margin.
constexpr int OVERLAY_UNIT_WIDTH = 320;
constexpr int OVERLAY_UNIT_HEIGHT = 240;
constexpr int OVERLAY_OFFSET = 4;
// A frame older than this when shown is a seek or a stall, not the display's latency.
constexpr auto SOUND_FOLLOWS_AT_MOST = std::chrono::milliseconds(100);

[[noreturn]] void failSdl(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The video drivers that show something to a person, for the displays at hand. Left alone, SDL
// would end on its offscreen driver and run a window nobody sees.
std::string visibleDrivers() {
    std::string drivers;
    if (environmentSet("DISPLAY")) drivers += "x11,";
    if (environmentSet("WAYLAND_DISPLAY")) drivers += "wayland,";
    return drivers + "KMSDRM";
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One frame as the machine's thread hands it over.
struct Frame {
    platform::ScanFrame scan;
    player::Status status;
    Clock::time_point due;  // its moment on the wall clock, when it has one (not virtual)
    bool timed = false;
};

using Command = std::function<void(player::Player&)>;

}  // namespace

struct Window::Impl {
    explicit Impl(const WindowOptions& options);
    ~Impl();

    // Machine's thread (through MachineSide).
    void publish(const platform::Machine& machine, const player::Status& status);
    void runCommands(player::Player& player, bool waitForOne);

    // This thread.
    void post(Command command);
    void runLoop();
    bool handleEvent(const SDL_Event& event);  // true at the end of play
    void handleKey(const SDL_KeyboardEvent& key);
    void pressForThePart(SDL_Scancode key, bool down);
    Clock::time_point presentAllowedAt() const;
    void presentIfDue();
    bool takeNewest();
    void upload();
    void updateTitle();
    void updateOverlay();
    void draw();
    void followPictureDelay();
    void logPresent(Clock::time_point presented);
    void logSound();
    void screenshot();
    void toggleFullscreen();
    void close();

    WindowOptions options;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;         // streaming ARGB8888 at the frame's size
    int textureWidth = 0;                   // pixels
    int textureHeight = 0;                  // pixels
    PictureSize shape;                      // the shown frame's shape on the monitor
    SDL_Texture* overlayTexture = nullptr;  // the overlay's panel, blended over the picture
    OverlayImage overlay;
    std::vector<std::string> overlayText;  // what overlayTexture shows
    bool overlayOn = false;
    Clock::duration displayPeriod;  // one refresh of the host's display
    bool videoStarted = false;      // this window holds a start of SDL's video
    Uint32 frameEvent = 0;          // user events: a frame is ready, play has ended
    Uint32 endEvent = 0;
    std::unique_ptr<AudioDevice> audio;  // while playing, if there is music to play

    // The machine's thread only: the frame being filled, swapped into the mailbox, never copied.
    Frame writing;

    // Between the threads: the newest frame, and the commands for the player.
    std::mutex mailboxMutex;
    Frame ready;                          // the newest frame published
    bool readyFresh = false;              // not taken yet
    std::atomic<bool> wakeQueued{false};  // a frameEvent waits in SDL's queue
    std::mutex commandMutex;
    std::condition_variable commandArrived;
    std::vector<Command> commands;

    // This thread only.
    Frame shown;                // the frame on the screen
    bool haveFrame = false;     // shown holds one
    bool frameWaiting = false;  // a fresh frame may be in the mailbox
    bool redrawWanted = false;  // exposed or resized: show the frame again
    bool titlePaused = false;   // the title says paused
    player::MusicPosition titlePosition;
    Clock::time_point lastPresent;    // when the last present began
    Clock::time_point lastPresented;  // and when it returned
    Clock::time_point nextPresent;    // vsync off: the display's next due time
    std::ofstream presentLog;
    Clock::duration pictureDelay{};  // frames' age when shown, averaged
    Clock::time_point logStart;      // the first present logged
    Clock::time_point lastLogged;    // the last
};

namespace {

// The player's frontend, on the machine's thread: hands each frame to the window's thread and
// takes its commands.
class MachineSide : public player::Frontend {
  public:
    explicit MachineSide(Window::Impl& window) : window_(window) {}
    void showFrame(const platform::Machine& machine, const player::Status& status) override {
        window_.publish(machine, status);
    }
    void pollInput(player::Player& player) override { window_.runCommands(player, false); }
    void waitWhilePaused(player::Player& player) override { window_.runCommands(player, true); }
    void playResumed(const platform::Machine& machine) override {
        if (window_.audio) window_.audio->restart(machine);
    }
    void playHeld() override {
        if (window_.audio) window_.audio->hold();
    }

  private:
    Window::Impl& window_;
};

}  // namespace

Window::Impl::Impl(const WindowOptions& opts) : options(opts) {
    // Closing the window quits the player; Ctrl+C and kills come as SDL_QUIT.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, options.vsync ? "1" : "0");
    setenv(SOFTWARE_GL_THREADS_VARIABLE, SOFTWARE_GL_THREADS, 0);
    // An explicit SDL_VIDEODRIVER (the tests' offscreen driver) is taken as it stands.
    if (!environmentSet("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, visibleDrivers().c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        failSdl(environmentSet("DISPLAY") || environmentSet("WAYLAND_DISPLAY")
                    ? "cannot start SDL video"
                    : "no display (DISPLAY and WAYLAND_DISPLAY are unset)");
    }
    videoStarted = true;
    frameEvent = SDL_RegisterEvents(2);
    if (frameEvent == static_cast<Uint32>(-1)) {
        close();
        failSdl("cannot register the window's events");
    }
    endEvent = frameEvent + 1;

    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    const PictureSize size = openingWindowSize(usable.w, usable.h, options.scale);
    if (options.scale > largestScale(usable.w, usable.h) && options.report) {
        const PictureSize asked = windowAtScale(options.scale);
        options.report("--scale " + std::to_string(options.scale) + " (" +
                       std::to_string(asked.width) + "x" + std::to_string(asked.height) +
                       ") does not fit the " + std::to_string(usable.w) + "x" +
                       std::to_string(usable.h) + " desktop: the window opens at " +
                       std::to_string(size.width) + "x" + std::to_string(size.height));
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const std::string title =
        options.machineName.empty() ? options.title : options.title + " - " + options.machineName;
    window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              size.width, size.height, flags);
    if (window == nullptr) {
        close();
        failSdl("cannot open a window");
    }
    renderer = SDL_CreateRenderer(window, -1, options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (renderer == nullptr) {
        close();
        failSdl("cannot draw into the window");
    }

    SDL_DisplayMode mode;
    int hz = DEFAULT_DISPLAY_HZ;
    if (SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0) {
        hz = mode.refresh_rate;
    }
    displayPeriod = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / hz;
    if (options.presentLog) {
        presentLog.open(*options.presentLog);
        if (!presentLog) {
            close();
            throw std::runtime_error("cannot write " + options.presentLog->string());
        }
        presentLog << "# present_ms interval_ms frame_age_ms frame position\n";
    }
    draw();
}

Window::Impl::~Impl() {
    close();
}

void Window::Impl::close() {
    audio.reset();
    if (overlayTexture != nullptr) SDL_DestroyTexture(overlayTexture);
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    overlayTexture = nullptr;
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);  // SIGINT and SIGTERM back as well
    videoStarted = false;
}

// ---- the machine's thread ----

// Every frame goes into the mailbox, the newest replacing one not yet shown; the window's
// thread is woken once for however many.
void Window::Impl::publish(const platform::Machine& machine, const player::Status& status) {
    if (audio) audio->follow(machine);
    machine.scanOut(writing.scan);
    writing.status = status;
    writing.timed = machine.clock() != platform::ClockMode::Virtual;
    writing.due = machine.wallTimeOf(status.emulatedNs);
    {
        std::lock_guard lock(mailboxMutex);
        std::swap(writing, ready);
        readyFresh = true;
    }
    if (!wakeQueued.exchange(true)) {
        SDL_Event event{};
        event.type = frameEvent;
        SDL_PushEvent(&event);
    }
}

void Window::Impl::runCommands(player::Player& player, bool waitForOne) {
    std::vector<Command> taken;
    {
        std::unique_lock lock(commandMutex);
        if (waitForOne) commandArrived.wait(lock, [this] { return !commands.empty(); });
        taken.swap(commands);
    }
    for (const Command& command : taken) command(player);
}

// ---- the window's thread ----

void Window::Impl::post(Command command) {
    {
        std::lock_guard lock(commandMutex);
        commands.push_back(std::move(command));
    }
    commandArrived.notify_one();
}

void Window::Impl::runLoop() {
    bool ended = false;
    while (!ended) {
        SDL_Event event;
        int got = 0;
        if (frameWaiting) {
            const auto wait = presentAllowedAt() - Clock::now();
            const int ms =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
            got = ms > 0 ? SDL_WaitEventTimeout(&event, ms) : SDL_PollEvent(&event);
        } else {
            got = SDL_WaitEvent(&event);
        }
        if (got != 0) {
            do {
                ended = handleEvent(event) || ended;
            } while (SDL_PollEvent(&event) != 0);
        }
        presentIfDue();
    }
}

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

// With vsync a present returns about when the display shows it; the next one takes the newest
// frame half a display period later, late enough to be fresh and early enough to be drawn by the
// next refresh (where presents do not wait, this alone keeps them to the display's rate).
// Without vsync, today's way: at most once a display period, as soon as a frame is due.
Clock::time_point Window::Impl::presentAllowedAt() const {
    if (options.vsync) return lastPresented + displayPeriod / 2;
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
            upload();
            draw();
            updateTitle();
            followPictureDelay();
            logPresent(lastPresented);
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

void Window::Impl::upload() {
    const platform::ScanFrame& frame = shown.scan;
    if (frame.width == 0 || frame.height == 0) return;
    if (texture == nullptr || textureWidth != frame.width || textureHeight != frame.height) {
        if (texture != nullptr) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    frame.width, frame.height);
        if (texture == nullptr) failSdl("cannot make the window's picture");
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        textureWidth = frame.width;
        textureHeight = frame.height;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) {
        failSdl("cannot fill the window's picture");
    }
    convertFrame(frame, static_cast<uint32_t*>(pixels), static_cast<size_t>(pitch) / 4);
    SDL_UnlockTexture(texture);
    shape = displayShape(frame);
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

void Window::Impl::updateOverlay() {
    std::vector<std::string> text = player::statusLines(shown.status);
    if (overlayTexture != nullptr && text == overlayText) return;
    overlay = makeOverlayImage(text);
    overlayText = std::move(text);
    if (overlayTexture != nullptr) {
        int w = 0;
        int h = 0;
        SDL_QueryTexture(overlayTexture, nullptr, nullptr, &w, &h);
        if (w != overlay.width || h != overlay.height) {
            SDL_DestroyTexture(overlayTexture);
            overlayTexture = nullptr;
        }
    }
    if (overlayTexture == nullptr) {
        overlayTexture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              overlay.width, overlay.height);
        if (overlayTexture == nullptr) failSdl("cannot make the overlay");
        SDL_SetTextureBlendMode(overlayTexture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(overlayTexture, SDL_ScaleModeNearest);
    }
    SDL_UpdateTexture(overlayTexture, nullptr, overlay.pixels.data(),
                      overlay.width * static_cast<int>(sizeof(uint32_t)));
}

// The frame shown, letterboxed into the window as it is now, the overlay over it.
void Window::Impl::draw() {
    redrawWanted = false;
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight);
    const PictureRect fit = fitPicture(outputWidth, outputHeight, shape, options.integerScaling);
    // The letterbox only: where the picture covers the window, clearing is wasted work.
    const bool covered = texture != nullptr && fit.x <= 0 && fit.y <= 0 &&
                         fit.width >= outputWidth && fit.height >= outputHeight;
    if (!covered) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
        SDL_RenderClear(renderer);
    }
    if (texture != nullptr) {
        const SDL_Rect dest{fit.x, fit.y, fit.width, fit.height};
        SDL_RenderCopy(renderer, texture, nullptr, &dest);
        if (overlayOn && haveFrame) {
            updateOverlay();
            const int unit = std::max(
                1, std::min(outputWidth / OVERLAY_UNIT_WIDTH, outputHeight / OVERLAY_UNIT_HEIGHT));
            const SDL_Rect panel{std::max(fit.x, 0) + OVERLAY_OFFSET * unit,
                                 std::max(fit.y, 0) + OVERLAY_OFFSET * unit, overlay.width * unit,
                                 overlay.height * unit};
            SDL_RenderCopy(renderer, overlayTexture, nullptr, &panel);
        }
    }
    lastPresent = Clock::now();
    SDL_RenderPresent(renderer);
    lastPresented = Clock::now();
}

// The sound waits for the picture: it is held back by the frames' average age when shown.
void Window::Impl::followPictureDelay() {
    if (!audio || !shown.timed) return;
    constexpr int SMOOTHING_PRESENTS = 32;
    const Clock::duration age = lastPresented - shown.due;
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
    const auto file =
        writeScreenshot(shown.scan, shown.status.position, options.screenshotDir, error);
    if (options.messages == nullptr) return;
    if (file) {
        *options.messages << "mazepart: wrote " << file->string() << "\n";
    } else {
        *options.messages << "mazepart: " << error << "\n";
    }
}

void Window::Impl::toggleFullscreen() {
    const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

Window::Window(const WindowOptions& options) : impl_(std::make_unique<Impl>(options)) {}

Window::~Window() = default;

player::Outcome Window::play(const player::PlayerConfig& config) {
    Impl& w = *impl_;
    if (w.options.music != nullptr && w.options.musicClock) {
        w.audio = std::make_unique<AudioDevice>(*w.options.music, w.options.musicClock);
        if (!w.audio->open()) {
            if (w.options.report) w.options.report(w.audio->error() + " (the run goes on silent)");
            w.audio.reset();
        }
    }
    MachineSide side(w);
    player::Player player(config, side);
    std::optional<player::Outcome> outcome;
    std::exception_ptr failure;
    std::thread machineThread([&] {
        try {
            outcome = player.run();
        } catch (...) {
            failure = std::current_exception();
        }
        SDL_Event event{};
        event.type = w.endEvent;
        SDL_PushEvent(&event);
    });
    try {
        w.runLoop();
    } catch (...) {
        w.post([](player::Player& p) { p.quit(); });
        machineThread.join();
        w.audio.reset();
        throw;
    }
    machineThread.join();
    w.logSound();
    w.audio.reset();
    if (failure) std::rethrow_exception(failure);
    return *outcome;
}

}  // namespace frontend
