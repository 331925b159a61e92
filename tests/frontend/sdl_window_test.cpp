// SPDX-License-Identifier: MIT
// The window on SDL's offscreen video driver (no display needed), playing a small listening
// program through the player.
#include "frontend/sdl_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/counting_music.h"
#include "platform/pc.h"
#include "support/test_machine.h"

namespace {

constexpr uint16_t KEYBOARD_DATA = 0x60;
constexpr uint16_t KEYBOARD_CONTROL = 0x61;
constexpr uint16_t PIC_COMMAND = 0x20;
constexpr uint8_t END_OF_INTERRUPT = 0x20;
// Wall time, not emulated: on the virtual clock the machine's thread outruns a window thread
// that a loaded machine is slow to schedule, and would give up before the keys were sent.
constexpr auto GIVE_UP = std::chrono::seconds(30);

std::vector<uint8_t> heard;  // bytes the program's keyboard handler read from port 60h
uint8_t stopByte = 0;        // the program returns once it has heard this byte

void keyboardHandler() {
    heard.push_back(pc::inb(KEYBOARD_DATA));
    const uint8_t v = pc::inb(KEYBOARD_CONTROL);
    pc::outb(KEYBOARD_CONTROL, v | 0x80);
    pc::outb(KEYBOARD_CONTROL, v);
    pc::outb(PIC_COMMAND, END_OF_INTERRUPT);
}

// A DOS program that takes the keyboard and runs in mode 13h until it hears `stopByte`.
int listeningProgram(const std::vector<std::string>&) {
    pc::dosSetVector(9, keyboardHandler);
    pc::biosSetVideoMode(0x13);
    const auto giveUpAt = std::chrono::steady_clock::now() + GIVE_UP;
    while (heard.empty() || heard.back() != stopByte) {
        if (std::chrono::steady_clock::now() > giveUpAt) return 1;
        pc::catchUp();
    }
    return 0;
}

void pushKey(SDL_Scancode key, bool down, uint16_t mod = KMOD_NONE) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = key;
    event.key.keysym.sym = SDL_GetKeyFromScancode(key);
    event.key.keysym.mod = mod;
    SDL_PushEvent(&event);
}

void pushWindowClose() {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&event);
}

class SdlWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        heard.clear();
        stopByte = 0x01;
        frontend::WindowOptions options;
        options.scale = 1;
        options.frameCache = false;  // the listening program's state is one, not one a thread
        try {
            window = std::make_unique<frontend::Window>(options);
        } catch (const std::exception& e) {
            GTEST_SKIP() << "no offscreen SDL video: " << e.what();
        }
        config.machine = testing_support::testConfig();
        config.music = &music;
        config.program = listeningProgram;
    }

    player::Outcome play() { return window->play(config); }

    host::CountingMusic music;
    player::PlayerConfig config;
    std::unique_ptr<frontend::Window> window;
};

// The window's own keys stay with it (a pause toggled twice is no pause); the rest reach the
// program as the PC keyboard sends them.
TEST_F(SdlWindow, KeysReachTheProgramsHandlerAsSetOneBytesExceptTheWindowsOwn) {
    pushKey(SDL_SCANCODE_A, true);
    pushKey(SDL_SCANCODE_A, false);
    pushKey(SDL_SCANCODE_F11, true);
    pushKey(SDL_SCANCODE_F11, false);
    pushKey(SDL_SCANCODE_RETURN, true, KMOD_LALT);
    pushKey(SDL_SCANCODE_TAB, true);
    pushKey(SDL_SCANCODE_SPACE, true);
    pushKey(SDL_SCANCODE_SPACE, false);
    pushKey(SDL_SCANCODE_SPACE, true);
    pushKey(SDL_SCANCODE_UP, true);
    pushKey(SDL_SCANCODE_ESCAPE, true);
    const player::Outcome outcome = play();
    EXPECT_EQ(outcome.ending, player::Ending::PartEnded);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(heard, (std::vector<uint8_t>{0x1E, 0x9E, 0xE0, 0x48, 0x01}));
}

TEST_F(SdlWindow, ClosingTheWindowQuitsAtOnce) {
    stopByte = 0xFF;  // never heard: only the player's end stops this run
    pushWindowClose();
    EXPECT_EQ(play().ending, player::Ending::Quit);
    EXPECT_TRUE(heard.empty());
}

TEST_F(SdlWindow, CtrlQQuitsAtOnce) {
    stopByte = 0xFF;
    pushKey(SDL_SCANCODE_Q, true, KMOD_LCTRL);
    EXPECT_EQ(play().ending, player::Ending::Quit);
}

TEST_F(SdlWindow, InterruptInTheTerminalStops) {
    stopByte = 0xFF;
    SDL_Event quit;
    std::memset(&quit, 0, sizeof quit);
    quit.type = SDL_QUIT;  // what SDL makes of Ctrl+C
    SDL_PushEvent(&quit);
    EXPECT_EQ(play().ending, player::Ending::Stopped);
    EXPECT_TRUE(heard.empty());
}

// Paused, Esc keeps its meaning: the part hears it and play goes on.
TEST_F(SdlWindow, EscWhilePausedReachesThePartAndPlaysOn) {
    config.pauseAt = host::MusicPosition{0, 0};  // due at the first frame
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0) << SDL_GetError();
    constexpr Uint32 WHILE_PAUSED_MS = 200;
    const SDL_TimerID timer = SDL_AddTimer(
        WHILE_PAUSED_MS,
        [](Uint32, void*) -> Uint32 {
            pushKey(SDL_SCANCODE_ESCAPE, true);
            return 0;
        },
        nullptr);
    const player::Outcome outcome = play();
    SDL_RemoveTimer(timer);
    SDL_QuitSubSystem(SDL_INIT_TIMER);
    EXPECT_EQ(outcome.ending, player::Ending::PartEnded);
    EXPECT_EQ(heard, (std::vector<uint8_t>{0x01}));
}

// Without an audio device the window says so once and the part plays on without sound.
TEST_F(SdlWindow, AMissingAudioDeviceIsSaidOnceAndTheRunGoesOn) {
    window.reset();
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::vector<std::string> said;
    frontend::WindowOptions options;
    options.scale = 1;
    options.frameCache = false;
    options.music = &music;
    options.musicClock = [](const platform::Machine& m) { return m.now(); };
    options.report = [&](const std::string& line) { said.push_back(line); };
    window = std::make_unique<frontend::Window>(options);
    pushKey(SDL_SCANCODE_ESCAPE, true);
    const player::Outcome outcome = play();
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(outcome.ending, player::Ending::PartEnded);
    EXPECT_EQ(outcome.exitCode, 0);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("no sound: ", 0), 0u) << said[0];
    EXPECT_NE(said[0].find("the run goes on silent"), std::string::npos) << said[0];
}

}  // namespace
