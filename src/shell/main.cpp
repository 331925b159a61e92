#include "shell/main.h"

#include "finale/finale.h"
#include "gfx/font.h"
#include "gfx/video.h"
#include "platform/machine_local.h"
#include "platform/pc.h"
#include "shell/generation.h"
#include "shell/heap.h"
#include "shell/random.h"
#include "shell/scene.h"
#include "shell/scoreboard.h"
#include "shell/sync.h"
#include "shell/timer.h"
#include "walkers/breed.h"
#include "walkers/walkers.h"
#include "windows/bottom.h"
#include "windows/middle.h"
#include "windows/voxel.h"

namespace shell {

namespace {

MACHINE_LOCAL constinit bool timerInstalled = false;     // timerHandler is on vector 8
MACHINE_LOCAL constinit bool keyboardInstalled = false;  // keyboardHandler is on vector 9

constexpr std::string_view NO_COPROCESSOR_MESSAGE = "Numeric co-processor required\r\n";
constexpr std::string_view INVALID_PERIOD_WARNING = "Warning: invalid timer-tick number (";
constexpr std::string_view INVALID_PERIOD_WARNING_END = ")\r\n";
constexpr std::string_view DEFAULT_PERIOD_NOTICE = "assuming BIOS default of $10000\r\n";

constexpr int64_t LONGINT_MAX = 2147483647;
constexpr int64_t LONGINT_MIN = -2147483648LL;

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void checkCoprocessor() {
    if (pc::coprocessorPresent()) return;
    pc::dosWriteStdout(NO_COPROCESSOR_MESSAGE);
    pc::dosExit(NO_COPROCESSOR_EXIT_CODE);
}

void initModules() {
    gfx::initRowTables();
    gfx::initFont();
    windows::voxelInit();
    windows::middleInit();
    windows::bottomInit();
}

void prepareWalkers() {
    for (uint8_t i = 1; i <= walkers::WALKER_COUNT; ++i) walkers::initWalker(walkers::walkers[i]);
    walkers::initWalker(walkers::bestWalker);
    walkers::bestEver = 0;
}

void setUpScreen() {
    setScenePalette(0);
    gfx::waitVerticalRetrace();
    gfx::setMode13h();
    setScenePalette(0);  // the mode set has loaded the default palette
    gfx::waitVerticalRetrace();
}

void installHandlers() {
    tickCount = 0;
    installTimer(timerHandler, TICK_RATE);
    timerInstalled = true;
    installKeyboard(keyboardHandler);
    keyboardInstalled = true;
}

void removeHandlers() {
    if (timerInstalled) {
        restoreTimer();
        timerInstalled = false;
    }
    if (keyboardInstalled) {
        restoreKeyboard();
        keyboardInstalled = false;
    }
}

void runPart(const std::vector<std::string>& args) {
    readCommandLine(args);
    prepareWalkers();
    randomize();
    setUpScreen();
    drawMazePicture();
    installHandlers();
    generationLoop();
    removeHandlers();
    finale::runFinale();
    gfx::setTextMode();
}

int mainProcedure(const std::vector<std::string>& args) {
    checkCoprocessor();
    try {
        initModules();
        runPart(args);
    } catch (const HeapOverflow&) {
        // Ending with our handlers still hooked would leave vectors 8 and 9 pointing into a
        // program that is gone; give them back and leave the screen usable first.
        removeHandlers();
        gfx::setTextMode();
        pc::dosExit(HEAP_OVERFLOW_EXIT_CODE);
    }
    return 0;
}

}  // namespace

std::optional<int32_t> parseLongInt(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0 || digit >= base) return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > -LONGINT_MIN) return std::nullopt;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > LONGINT_MAX || value < LONGINT_MIN) return std::nullopt;
    return static_cast<int32_t>(value);
}

void readCommandLine(const std::vector<std::string>& args) {
    if (args.empty()) {
        timerPeriod = DEFAULT_TIMER_PERIOD;
        return;
    }
    if (const auto period = parseLongInt(args[0])) {
        timerPeriod = *period;
        return;
    }
    pc::dosWriteStdout(INVALID_PERIOD_WARNING);
    pc::dosWriteStdout(args[0]);
    pc::dosWriteStdout(INVALID_PERIOD_WARNING_END);
    pc::dosWriteStdout(DEFAULT_PERIOD_NOTICE);
    timerPeriod = DEFAULT_TIMER_PERIOD;
}

void resetModuleState() {
    timerInstalled = false;
    keyboardInstalled = false;
    resetTimerState();
    resetGenerationState();
    resetScoreboardState();
}

int programMain(const std::vector<std::string>& args) {
    gfx::resetModuleState();
    resetModuleState();
    resetRandomState();
    walkers::resetModuleState();
    windows::voxelResetState();
    windows::middleResetState();
    windows::bottomResetState();
    finale::resetModuleState();
    return mainProcedure(args);
}

}  // namespace shell
