// SPDX-License-Identifier: MIT
// The middle window: a frame picture drawn once, then 640 points a frame that move along sine
// curves, brighten the cells they touch and leave trails that fade by one step a frame. A new
// music position gives the curves four new frequencies.
#include "windows/middle.h"

#include <cmath>
#include <numbers>

#include "assets/assets.h"
#include "gfx/video.h"
#include "platform/machine_local.h"
#include "shell/random.h"
#include "shell/sync.h"

namespace windows {

MACHINE_LOCAL constinit uint8_t sineTable[512] = {};  // shared with the finale
MACHINE_LOCAL constinit uint16_t trailPhase = 0;      // shared with the finale
MACHINE_LOCAL constinit uint16_t trailFreq[4] = {};   // shared with the finale
MACHINE_LOCAL constinit MiddleState middle;           // stage chain and trail buffer

namespace {

constexpr uint16_t SINE_ENTRIES = 512;
constexpr uint16_t SINE_MASK = SINE_ENTRIES - 1;
constexpr double SINE_SCALE = 127.5;

constexpr uint16_t PICTURE_OFFSET = 76 * 320 + 252;  // pixel (252, 76) of the framebuffer
constexpr uint16_t PICTURE_ROW_DWORDS = assets::FRAME_PICTURE_WIDTH / 4;
constexpr uint16_t VIEW_OFFSET = 86 * 320 + 254;  // pixel (254, 86) of the framebuffer
constexpr uint16_t VIEW_ROW_DWORDS = TRAIL_SIZE / 4;
constexpr uint16_t TRAIL_CELLS = TRAIL_SIZE * TRAIL_SIZE;

constexpr uint8_t TRAIL_COLOURS = TRAIL_BRIGHTEST - TRAIL_BLACK;  // entries above black: 62
constexpr uint8_t DAC_MAX = 63;
constexpr uint32_t FREQUENCY_CHOICES = 14;  // a frequency is 1..14
constexpr int TRAIL_PASSES = 5;
constexpr uint16_t TRAIL_POINTS = 128;  // points per pass

uint8_t trailSine(uint16_t k) {
    return sineTable[k & SINE_MASK];
}

// The point term: the point's own offset along the curve, moved by the phase.
uint8_t pointTerm(uint16_t i, uint16_t f) {
    return trailSine(static_cast<uint16_t>(((i * f) >> 2) + trailPhase));
}

// The phase term: the phase scaled by the frequency.
uint8_t phaseTerm(uint16_t i, uint16_t f) {
    return trailSine(static_cast<uint16_t>(static_cast<uint16_t>((i + trailPhase) * f) >> 2));
}

void drawFrequencies() {
    for (uint16_t& f : trailFreq)
        f = static_cast<uint16_t>(shell::randomInt(FREQUENCY_CHOICES) + 1);
}

// A store in every case, so that the compiler can fade many cells at once.
void decayCell(uint8_t& cell) {
    cell = static_cast<uint8_t>(cell > TRAIL_BLACK ? cell - 1 : cell);
}

// Walks the buffer a word at a time; each of a word's two cells fades on its own.
void decayTrails() {
    for (uint16_t w = 0; w < TRAIL_CELLS / 2; ++w) {
        decayCell(middle.trailBuffer[2 * w]);
        decayCell(middle.trailBuffer[2 * w + 1]);
    }
}

void brighten(uint16_t x, uint16_t y) {
    uint8_t& cell = middle.trailBuffer[y * TRAIL_SIZE + x];
    cell = static_cast<uint8_t>(gfx::minInt(cell + 1, TRAIL_BRIGHTEST));
}

void plotPoint(uint16_t i) {
    const uint16_t x = static_cast<uint16_t>(gfx::minInt(
        pointTerm(i, trailFreq[3]) / 6 + phaseTerm(i, trailFreq[2]) / 12, TRAIL_MAX_COORDINATE));
    const uint16_t y = static_cast<uint16_t>(gfx::minInt(
        pointTerm(i, trailFreq[1]) / 12 + phaseTerm(i, trailFreq[0]) / 6, TRAIL_MAX_COORDINATE));
    brighten(x, y);
    brighten(x + 1, y);
    brighten(x, y + 1);
    brighten(x + 1, y + 1);
}

void showTrails() {
    uint8_t* screen = gfx::framebuffer();
    for (uint16_t r = 0; r < TRAIL_SIZE; ++r) {
        const uint16_t offset = static_cast<uint16_t>(VIEW_OFFSET + r * gfx::SCREEN_WIDTH);
        gfx::copyDwords(&middle.trailBuffer[r * TRAIL_SIZE], screen + offset, VIEW_ROW_DWORDS);
    }
}

}  // namespace

void middleInit() {
    middle.currentStage = middlePictureStage;
    middle.stagePosition = 0;
    trailPhase = 0;
}

void middleStep() {
    middle.currentStage();
}

void middleResetState() {
    for (uint8_t& entry : sineTable) entry = 0;
    trailPhase = 0;
    for (uint16_t& f : trailFreq) f = 0;
    middle = MiddleState{};
}

void middlePictureStage() {
    uint8_t* screen = gfx::framebuffer();
    for (uint16_t r = 0; r < assets::FRAME_PICTURE_HEIGHT; ++r) {
        const uint16_t offset = static_cast<uint16_t>(gfx::rowOffset320[r] + PICTURE_OFFSET);
        gfx::copyDwords(&assets::framePicture[r * assets::FRAME_PICTURE_WIDTH], screen + offset,
                        PICTURE_ROW_DWORDS);
    }
    middle.currentStage = middleSineStage;
}

void middleSineStage() {
    for (uint16_t i = 0; i < SINE_ENTRIES; ++i) {
        const double angle = i * std::numbers::pi / 256.0;
        sineTable[i] = static_cast<uint8_t>(std::trunc(SINE_SCALE + SINE_SCALE * std::sin(angle)));
    }
    middle.currentStage = middlePaletteStage;
}

void middlePaletteStage() {
    gfx::setDacColour(TRAIL_BLACK, 0, 0, 0);
    for (int16_t k = 1; k <= TRAIL_COLOURS; ++k) {
        gfx::setDacColour(static_cast<uint8_t>(TRAIL_BLACK + k),
                          static_cast<uint8_t>(gfx::minInt(k + 32, DAC_MAX)),
                          static_cast<uint8_t>(gfx::minInt(k / 4 + 8, DAC_MAX)),
                          static_cast<uint8_t>(gfx::minInt(k / 2 + 16, DAC_MAX)));
    }
    gfx::fillBytes(middle.trailBuffer, TRAIL_CELLS, TRAIL_BLACK);
    middle.currentStage = middleTrailStage;
}

void middleTrailStage() {
    if (shell::syncOrder() != middle.stagePosition) {
        drawFrequencies();
        // A second read: a position that moved on meanwhile is the one the next frame compares.
        middle.stagePosition = shell::syncOrder();
    }

    decayTrails();

    for (int pass = 0; pass < TRAIL_PASSES; ++pass) {
        for (uint16_t i = 0; i < TRAIL_POINTS; ++i) plotPoint(i);
        ++trailPhase;
    }

    showTrails();
    ++trailPhase;
}

}  // namespace windows
