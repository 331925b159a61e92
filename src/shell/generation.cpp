#include "shell/generation.h"

#include "gfx/video.h"
#include "platform/machine_local.h"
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

MACHINE_LOCAL constinit bool anyMoved = false;  // true before the first pass of a generation
MACHINE_LOCAL constinit uint16_t lastRow =
    0;  // syncRow at the last fade test; never reset between generations
MACHINE_LOCAL constinit uint64_t passCount = 0;  // passes since the program started
MACHINE_LOCAL constinit uint64_t generationCount =
    0;  // generations begun since the program started

namespace {

bool generationsGoOn() {
    return !flagRaised(escPressed) && syncOrder() < END_ORDER;
}

bool passesGoOn() {
    return anyMoved && !flagRaised(escPressed) && syncOrder() < END_ORDER;
}

void takeTurns() {
    anyMoved = false;
    for (uint8_t i = 1; i <= walkers::WALKER_COUNT; ++i) {
        if (walkers::walkers[i].alive) {
            walkers::moveWalker(i, i);
            anyMoved = true;
        }
    }
}

// A flag raised again while its step runs is lost: steps are never queued.
void serveFlag(volatile bool& flag, void (*step)()) {
    if (flagRaised(flag)) {
        step();
        flag = false;
    }
}

void runGeneration() {
    ++generationCount;
    for (uint8_t i = 1; i <= walkers::WALKER_COUNT; ++i) walkers::stepCount[i] = 0;
    clearFloor();
    placeWalkers();
    walkers::generationBest = 0;
    anyMoved = true;
    while (passesGoOn()) {
        ++passCount;
        fadeTest();
        takeTurns();
        serveFlag(voxelDue, windows::voxelStep);
        serveFlag(middleDue, windows::middleStep);
        serveFlag(bottomDue, windows::bottomStep);
        serveFlag(scoreDue, drawScoreboard);
    }
    walkers::breed();
}

}  // namespace

void clearFloor() {
    uint8_t* screen = gfx::framebuffer();
    // Row 178 is written by both loops.
    for (uint16_t y = FLOOR_TOP; y <= FLOOR_WIDE_BOTTOM; ++y) {
        gfx::fillWords(screen + static_cast<uint16_t>(gfx::rowOffset320[y] + FLOOR_LEFT),
                       FLOOR_WIDE_WORDS, FREE_PIXEL_PAIR);
    }
    for (uint16_t y = FLOOR_WIDE_BOTTOM; y <= FLOOR_BOTTOM; ++y) {
        gfx::fillWords(screen + static_cast<uint16_t>(gfx::rowOffset320[y] + FLOOR_LEFT),
                       FLOOR_NARROW_WORDS, FREE_PIXEL_PAIR);
    }
}

void placeWalkers() {
    uint8_t* screen = gfx::framebuffer();
    for (uint8_t i = 1; i <= walkers::WALKER_COUNT; ++i) {
        uint16_t position = 0;
        do {
            const auto row = static_cast<uint16_t>(randomInt(START_ROWS));
            const auto column = static_cast<uint16_t>(randomInt(START_COLUMNS));
            position = static_cast<uint16_t>(row * gfx::SCREEN_WIDTH + column);
        } while (screen[position] != walkers::FREE_PIXEL);
        walkers::walkers[i].position = position;
        screen[position] = i;  // the walker's trail colour
    }
}

void fadeTest() {
    if (syncRow() == lastRow) return;
    if (syncOrder() == FADE_IN_ORDER) {
        setScenePalette(static_cast<uint8_t>(syncRow()));
    } else if (syncOrder() == FADE_OUT_ORDER) {
        setScenePalette(static_cast<uint8_t>(MAX_BRIGHTNESS - syncRow()));
    }
    lastRow = syncRow();
}

void generationLoop() {
    while (generationsGoOn()) runGeneration();
}

void resetGenerationState() {
    anyMoved = false;
    lastRow = 0;
    passCount = 0;
    generationCount = 0;
}

}  // namespace shell
