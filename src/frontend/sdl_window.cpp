#include "frontend/sdl_window.h"

#include <SDL.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

#include "frontend/sdl_window_impl.h"

namespace frontend {

namespace {

constexpr int DEFAULT_DISPLAY_HZ = 60;  // when the display does not tell its rate
// Mesa's software OpenGL (llvmpipe, what SDL draws with on a machine without a GPU, such as a
// virtual X server) starts a rasterising thread per core; for one 320x200 picture scaled up,
// waking them all at every present costs more than the drawing. Two are plenty. A value the
// user has set stays.
constexpr const char* SOFTWARE_GL_THREADS_VARIABLE = "LP_NUM_THREADS";
constexpr const char* SOFTWARE_GL_THREADS = "2";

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
    void keysChanged(const std::vector<player::KeyPress>& keys) override {
        if (window_.cache) window_.cache->keysChanged(keys);
        window_.keysPressed = keys.size();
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
    try {
        presenter = std::make_unique<Presenter>(window, options.vsync, options.integerScaling,
                                                options.scaler, options.report);
    } catch (...) {
        close();
        throw;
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
        presentLog << "# present_ms interval_ms frame_age_ms frame position\n"
                   << "# (and frames from the cache: # cached present_ms since_input_ms frame "
                      "position)\n";
    }
    draw();
}

Window::Impl::~Impl() {
    close();
}

void Window::Impl::close() {
    audio.reset();
    presenter.reset();
    if (window != nullptr) SDL_DestroyWindow(window);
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
    std::vector<PlayerCommand> taken;
    {
        std::unique_lock lock(commandMutex);
        if (waitForOne) commandArrived.wait(lock, [this] { return !commands.empty(); });
        taken.swap(commands);
    }
    for (const PlayerCommand& command : taken) command(player);
}

// ---- the window's thread ----

void Window::Impl::post(PlayerCommand command) {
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
        const Clock::time_point wake = wakeAt();
        if (wake != Clock::time_point::max()) {
            const auto wait = wake - Clock::now();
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
    w.rate = config.rate;
    w.volume = w.options.volume;
    w.applyGain();
    w.cache = std::make_unique<CacheThread>(config);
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
        w.cache.reset();
        w.audio.reset();
        throw;
    }
    machineThread.join();
    w.cache.reset();
    w.logSound();
    w.audio.reset();
    if (failure) std::rethrow_exception(failure);
    return *outcome;
}

}  // namespace frontend
