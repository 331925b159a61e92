// SPDX-License-Identifier: MIT
// The bottom window: two interfering ring patterns, a blend of two drifting plasma views, a blurred
// field with sparks and a bouncing blob, one per music position from position 26 on. Every effect
// draws into bottomBuffer, whose top 48 rows are then copied to the screen.
#include "windows/bottom.h"

#include <cmath>
#include <numbers>

#include "gfx/video.h"
#include "platform/machine_local.h"
#include "shell/random.h"
#include "shell/sync.h"

namespace windows {

MACHINE_LOCAL constinit BottomState bottom;  // the whole window: stage chain, tables, buffers, blob

namespace {

constexpr uint16_t SINE_ENTRIES = 512;
constexpr uint16_t SINE_MASK = SINE_ENTRIES - 1;
constexpr double SINE_SCALE = 127.5;

constexpr uint16_t DRIFT_DIVISOR = 16;  // a table value 0..255 gives an offset 0..15

constexpr uint16_t VIEW_OFFSET = 152 * 320 + 254;  // pixel (254, 152) of the framebuffer
constexpr uint16_t ROW_DWORDS = BOTTOM_BUFFER_WIDTH / 4;
constexpr uint16_t BUFFER_BYTES = BOTTOM_BUFFER_WIDTH * BOTTOM_BUFFER_HEIGHT;

constexpr int16_t RING_CENTRE_X = 40;
constexpr int16_t RING_CENTRE_Y = 32;
constexpr uint8_t RING_EVEN_COLOUR = 9;  // light blue of the default palette
constexpr uint8_t RING_ODD_COLOUR = 10;  // light green of the default palette

constexpr uint8_t GREY_RAMP_BASE = 128;  // first entry of the scene's grey ramp
constexpr uint16_t PACKED_MASK = 0x7F7F;
constexpr uint16_t PACKED_BASE = 0x8080;

constexpr uint8_t CLEAR_GREY = 192;
constexpr uint16_t BLUR_COUNT = 47 * BOTTOM_BUFFER_WIDTH - 1;  // last written byte: row 46, col 62
constexpr int SPARK_COUNT = 8;
constexpr uint32_t SPARK_SHADES = 128;  // a spark is 128..255
constexpr uint8_t FIRST_POINT_COLOUR = 255;
constexpr uint8_t SECOND_POINT_COLOUR = 128;
constexpr uint16_t POINT_ROW = 16;
constexpr uint16_t POINT_COLUMN = 24;

constexpr uint8_t BLOB_BACKGROUND = 128;
constexpr int16_t BLOB_RADIUS_SQUARED = 16;
constexpr int16_t BLOB_CENTRE = 4;
constexpr int16_t BLOB_MAX_X = BOTTOM_BUFFER_WIDTH - BLOB_SIZE;  // 56
constexpr int16_t BLOB_MAX_Y = 320;                              // eighths of a row
constexpr int16_t BLOB_START_X = 0;
constexpr int16_t BLOB_START_Y = 24;
constexpr int16_t BLOB_START_VX = 1;
constexpr int16_t BLOB_START_VY = -3;
constexpr int16_t SUBROWS = 8;  // blobY units per row

uint8_t sine(uint16_t k) {
    return bottom.sineTable[k & SINE_MASK];
}

uint8_t layerAt(uint16_t x, uint16_t y) {
    return bottom.bottomLayer[y * BOTTOM_LAYER_WIDTH + x];
}

// Two neighbouring layer pixels as one little-endian word, first pixel in the low byte.
uint16_t layerWord(uint16_t x, uint16_t y) {
    return static_cast<uint16_t>(layerAt(x, y) | (layerAt(x + 1, y) << 8));
}

void storeBufferWord(uint16_t x, uint16_t y, uint16_t word) {
    uint8_t* cell = &bottom.bottomBuffer[y * BOTTOM_BUFFER_WIDTH + x];
    cell[0] = static_cast<uint8_t>(word);
    cell[1] = static_cast<uint8_t>(word >> 8);
}

// The end of every frame stage: show, count the frame, hand over once the music has moved on.
void endFrameStage(StageProc successor) {
    showBottomBuffer();
    ++bottom.bottomPhase;
    if (shell::syncOrder() != bottom.stagePosition) {
        bottom.stagePosition = shell::syncOrder();  // a fresh read: the newest position
        bottom.currentStage = successor;
    }
}

}  // namespace

void bottomInit() {
    bottom.stagePosition = shell::BOTTOM_START_ORDER;
    bottom.bottomPhase = 0;
    bottom.currentStage = bottomSineStage;
}

void bottomStep() {
    bottom.currentStage();
}

void bottomResetState() {
    bottom = BottomState{};
}

DriftOffsets driftOffsets() {
    const uint16_t t = bottom.bottomPhase;
    DriftOffsets d;
    d.x1 = sine(static_cast<uint16_t>(8 * t + 128)) / DRIFT_DIVISOR;
    d.y1 = sine(static_cast<uint16_t>(8 * t)) / DRIFT_DIVISOR;
    d.x2 = sine(static_cast<uint16_t>(9 * t + 128)) / DRIFT_DIVISOR;
    d.y2 = sine(static_cast<uint16_t>(4 * t)) / DRIFT_DIVISOR;
    return d;
}

uint8_t* blobImage() {
    return bottom.bottomLayer;
}

void showBottomBuffer() {
    uint8_t* screen = gfx::framebuffer();
    for (uint16_t r = 0; r < BOTTOM_VIEW_HEIGHT; ++r) {
        const uint16_t offset = static_cast<uint16_t>(VIEW_OFFSET + r * gfx::SCREEN_WIDTH);
        gfx::copyDwords(&bottom.bottomBuffer[r * BOTTOM_BUFFER_WIDTH], screen + offset, ROW_DWORDS);
    }
}

void bottomSineStage() {
    for (uint16_t i = 0; i < SINE_ENTRIES; ++i) {
        const double angle = i * std::numbers::pi / 256.0;
        bottom.sineTable[i] =
            static_cast<uint8_t>(std::trunc(std::sin(angle) * SINE_SCALE + SINE_SCALE));
    }
    bottom.currentStage = bottomRingStage;
}

void bottomRingStage() {
    for (int16_t y = 0; y < BOTTOM_LAYER_HEIGHT; ++y) {
        for (int16_t x = 0; x < BOTTOM_LAYER_WIDTH; ++x) {
            const int16_t dx = x - RING_CENTRE_X;
            const int16_t dy = y - RING_CENTRE_Y;
            const long d = std::lround(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
            bottom.bottomLayer[y * BOTTOM_LAYER_WIDTH + x] =
                (d / 2) % 2 == 0 ? RING_EVEN_COLOUR : RING_ODD_COLOUR;
        }
    }
    bottom.currentStage = bottomAndStage;
}

void bottomAndStage() {
    const DriftOffsets d = driftOffsets();
    for (uint16_t y = 0; y < BOTTOM_VIEW_HEIGHT; ++y) {
        for (uint16_t x = 0; x < BOTTOM_BUFFER_WIDTH; x += 2) {
            const uint16_t a = layerWord(x + d.x1, y + d.y1);
            const uint16_t b = layerWord(x + d.x2, y + d.y2);
            storeBufferWord(x, y, a & b);
        }
    }
    endFrameStage(bottomPlasmaStage);
}

void bottomPlasmaStage() {
    for (uint16_t y = 0; y < BOTTOM_LAYER_HEIGHT; ++y) {
        for (uint16_t x = 0; x < BOTTOM_LAYER_WIDTH; ++x) {
            const uint16_t a = (sine(26 * y) + sine(27 * x)) / 10;
            const uint16_t b = (sine(sine(8 * x) + 25 * y) + sine(sine(8 * y) + 24 * x)) / 7;
            bottom.bottomLayer[y * BOTTOM_LAYER_WIDTH + x] =
                static_cast<uint8_t>(GREY_RAMP_BASE + a + b);
        }
    }
    bottom.currentStage = bottomAverageStage;
}

// Both pixels of a pair at once: the carry out of the low byte's sum lands in the high byte and
// the shift moves the high byte's low bit into the low byte, where the mask drops it. That makes
// the even column round down and the odd column round up.
void bottomAverageStage() {
    const DriftOffsets d = driftOffsets();
    for (uint16_t y = 0; y < BOTTOM_VIEW_HEIGHT; ++y) {
        for (uint16_t x = 0; x < BOTTOM_BUFFER_WIDTH; x += 2) {
            const uint16_t w = static_cast<uint16_t>(layerWord(x + d.x1, y + d.y1) +
                                                     layerWord(x + d.x2, y + d.y2));
            const uint16_t result = static_cast<uint16_t>(((w >> 1) & PACKED_MASK) + PACKED_BASE);
            storeBufferWord(x, y, result);
        }
    }
    endFrameStage(bottomClearStage);
}

void bottomClearStage() {
    gfx::fillBytes(bottom.bottomBuffer, BUFFER_BYTES, CLEAR_GREY);
    bottom.currentStage = bottomBlurStage;
}

void bottomBlurStage() {
    const DriftOffsets d = driftOffsets();
    uint8_t* b = bottom.bottomBuffer;

    // One flat line, in place and upward: each sum still sees the unchanged bytes ahead of it.
    for (uint16_t i = 0; i < BLUR_COUNT; ++i) {
        const uint16_t sum =
            b[i] + b[i + 1] + b[i + BOTTOM_BUFFER_WIDTH] + b[i + BOTTOM_BUFFER_WIDTH + 1];
        b[i] = static_cast<uint8_t>(sum / 4);
    }

    for (int spark = 0; spark < SPARK_COUNT; ++spark) {
        const auto v =
            static_cast<uint8_t>(GREY_RAMP_BASE + shell::randomInt(SPARK_SHADES));  // drawn first
        const auto p = static_cast<uint16_t>(shell::randomInt(BLUR_COUNT));  // then the place
        b[p] = v;
    }

    b[(d.y1 + POINT_ROW) * BOTTOM_BUFFER_WIDTH + d.x1 + POINT_COLUMN] = FIRST_POINT_COLOUR;
    b[(d.y2 + POINT_ROW) * BOTTOM_BUFFER_WIDTH + d.x2 + POINT_COLUMN] = SECOND_POINT_COLOUR;

    endFrameStage(bottomBlobStage);
}

void bottomBlobStage() {
    gfx::fillBytes(bottom.bottomBuffer, BUFFER_BYTES, BLOB_BACKGROUND);

    uint8_t* image = blobImage();
    for (int16_t j = 0; j < BLOB_SIZE; ++j) {
        for (int16_t i = 0; i < BLOB_SIZE; ++i) {
            const int16_t a =
                (j - BLOB_CENTRE) * (j - BLOB_CENTRE) + (i - BLOB_CENTRE) * (i - BLOB_CENTRE);
            uint8_t pixel = 0;
            if (a < BLOB_RADIUS_SQUARED) {
                const int16_t shade = gfx::clampInt(0, static_cast<int16_t>(13 - i - j), 7);
                pixel = static_cast<uint8_t>(shade * (BLOB_RADIUS_SQUARED - a) + 15);
            }
            image[j * BLOB_SIZE + i] = pixel;
        }
    }

    bottom.blobVX = BLOB_START_VX;
    bottom.blobVY = BLOB_START_VY;
    bottom.blobX = BLOB_START_X;
    bottom.blobY = BLOB_START_Y;
    bottom.currentStage = bottomBounceStage;
}

// Original behaviour: nothing stops the blob on the way up; from its start values it turns at
// blobY 18 by gravity alone.
void bottomBounceStage() {
    gfx::fillWords(bottom.bottomBuffer, BUFFER_BYTES / 2, PACKED_BASE);

    const uint8_t* image = blobImage();
    const int16_t top = bottom.blobY / SUBROWS;
    for (int16_t j = 0; j < BLOB_SIZE; ++j) {
        for (int16_t i = 0; i < BLOB_SIZE; ++i) {
            uint8_t& cell = bottom.bottomBuffer[(top + j) * BOTTOM_BUFFER_WIDTH + bottom.blobX + i];
            cell = static_cast<uint8_t>(cell + image[j * BLOB_SIZE + i]);
        }
    }
    showBottomBuffer();

    bottom.blobX = static_cast<int16_t>(bottom.blobX + bottom.blobVX);
    bottom.blobY = static_cast<int16_t>(bottom.blobY + bottom.blobVY);
    // A bounce reverses the speed and steps back, so the wall position is shown twice.
    while (bottom.blobY > BLOB_MAX_Y) {
        if (bottom.blobVY > 0) bottom.blobVY = static_cast<int16_t>(-bottom.blobVY);
        bottom.blobY = static_cast<int16_t>(bottom.blobY + bottom.blobVY);
    }
    while (bottom.blobX > BLOB_MAX_X) {
        if (bottom.blobVX > 0) bottom.blobVX = static_cast<int16_t>(-bottom.blobVX);
        bottom.blobX = static_cast<int16_t>(bottom.blobX + bottom.blobVX);
    }
    while (bottom.blobX < 0) {
        if (bottom.blobVX < 0) bottom.blobVX = static_cast<int16_t>(-bottom.blobVX);
        bottom.blobX = static_cast<int16_t>(bottom.blobX + bottom.blobVX);
    }
    ++bottom.blobVY;  // gravity
}

}  // namespace windows
