#include "finale/finale.h"

#include <algorithm>
#include <iterator>

#include "gfx/mode256.h"
#include "gfx/video.h"
#include "platform/machine_local.h"
#include "shell/heap.h"
#include "shell/sync.h"
#include "windows/middle.h"

namespace finale {

MACHINE_LOCAL constinit uint8_t* finaleBuffer =
    nullptr;  // the trail cells, 65,535 bytes from the heap once taken

namespace {

constexpr uint16_t FINALE_TRAIL_FREQ[4] = {8, 11, 15, 9};  // the fixed curves of the finale

constexpr uint16_t PICTURE_DWORDS = FINALE_PICTURE_BYTES / 4;
constexpr uint16_t PICTURE_WORDS = FINALE_PICTURE_BYTES / 2;

constexpr uint16_t ROW_PITCH = 256;  // bytes per buffer row, as on the screen
constexpr int PASSES = 5;            // point passes per frame
constexpr uint16_t POINTS_PER_PASS = 128;
constexpr uint16_t BLOCK_SIZE = 4;     // each point brightens a 4x4 block
constexpr int16_t MAX_POINT_XY = 251;  // keeps the block inside its row and the buffer
constexpr uint8_t BRIGHTEST_CELL = 255;
constexpr uint16_t SINE_MASK = 511;  // sineTable has 512 entries

constexpr uint16_t PALETTE_SIZE = 256;
constexpr uint16_t RAMP_OFFSET = 64;  // palette entry i has the colour of ramp step i + 64
constexpr uint8_t RED_SHIFT = 1;
constexpr uint8_t GREEN_SHIFT = 3;
constexpr uint8_t BLUE_SHIFT = 2;

// The brightness cap: 63 at row 0 down to 0 at the end row. Read anew for every component, so a
// row change halfway through the palette caps the rest at once.
int16_t brightnessCap() {
    return static_cast<int16_t>(shell::FINALE_END_ROW - shell::syncRow());
}

void setFinalePalette() {
    gfx::setDacColour(0, 0, 0, 0);
    for (uint16_t i = 1; i < PALETTE_SIZE; ++i) {
        const int16_t step = static_cast<int16_t>(i + RAMP_OFFSET);
        const int16_t red = gfx::minInt(step >> RED_SHIFT, brightnessCap());
        const int16_t green = gfx::minInt(step >> GREEN_SHIFT, brightnessCap());
        const int16_t blue = gfx::minInt(step >> BLUE_SHIFT, brightnessCap());
        gfx::setDacColour(static_cast<uint8_t>(i), static_cast<uint8_t>(red),
                          static_cast<uint8_t>(green), static_cast<uint8_t>(blue));
    }
}

// Every lit cell of the picture fades by one; the walk is in words, each byte on its own. (A
// store for every byte, so that the compiler fades many at once.)
void decayFinaleBuffer() {
    uint8_t* const buffer = finaleBuffer;  // held here: the byte stores could alias the global
    for (uint16_t w = 0; w < PICTURE_WORDS; ++w) {
        uint8_t* cell = buffer + 2 * w;
        cell[0] = static_cast<uint8_t>(cell[0] - (cell[0] != 0));
        cell[1] = static_cast<uint8_t>(cell[1] - (cell[1] != 0));
    }
}

// The middle window's point term P(f) and phase term Q(f), in 16-bit arithmetic.
uint8_t pointTerm(uint16_t i, uint16_t f) {
    const uint16_t product = static_cast<uint16_t>(i * f);
    return windows::sineTable[static_cast<uint16_t>((product >> 2) + windows::trailPhase) &
                              SINE_MASK];
}

uint8_t phaseTerm(uint16_t i, uint16_t f) {
    const uint16_t moved = static_cast<uint16_t>(i + windows::trailPhase);
    const uint16_t product = static_cast<uint16_t>(moved * f);
    return windows::sineTable[(product >> 2) & SINE_MASK];
}

// x and y are at most MAX_POINT_XY, so the block lies inside its rows and the buffer.
void brightenBlock(uint16_t x, uint16_t y) {
    for (uint16_t dy = 0; dy < BLOCK_SIZE; ++dy) {
        uint8_t* const row = finaleBuffer + (y + dy) * ROW_PITCH + x;
        for (uint16_t dx = 0; dx < BLOCK_SIZE; ++dx) {
            row[dx] = static_cast<uint8_t>(row[dx] + (row[dx] < BRIGHTEST_CELL));  // always stored
        }
    }
}

void plotFinalePoints() {
    const uint16_t* freq = windows::trailFreq;
    for (uint16_t i = 0; i < POINTS_PER_PASS; ++i) {
        const int16_t x = gfx::minInt(
            static_cast<int16_t>((pointTerm(i, freq[3]) >> 1) + (phaseTerm(i, freq[2]) >> 1)),
            MAX_POINT_XY);
        const int16_t y = gfx::minInt(
            static_cast<int16_t>((pointTerm(i, freq[1]) >> 1) + (phaseTerm(i, freq[0]) >> 1)),
            MAX_POINT_XY);
        brightenBlock(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    }
}

// Until the row reaches the end of the pattern, or the music has left the pattern. With the timer
// back at 18.2 Hz a fast module moves on several rows between two of the host's updates and may
// pass row 63 unseen; the finale then ends at the first update from the next pattern instead of
// running on until some update lands on row 63. The order is read in the row's catch-up, so the
// test costs no more than the row's alone.
bool finaleGoesOn(uint16_t startOrder) {
    return shell::syncRow() < shell::FINALE_END_ROW && shell::syncOrderAsItStands() == startOrder;
}

}  // namespace

void finaleFrame() {
    setFinalePalette();
    decayFinaleBuffer();
    for (int pass = 0; pass < PASSES; ++pass) {
        plotFinalePoints();
        ++windows::trailPhase;
    }
    gfx::copyDwords(finaleBuffer, gfx::framebuffer(), PICTURE_DWORDS);
    ++windows::trailPhase;
}

void runFinale() {
    // The order as the generation loop last saw it: nothing has been published since.
    const uint16_t startOrder = shell::syncOrderAsItStands();
    gfx::setMode256x256();
    std::copy(std::begin(FINALE_TRAIL_FREQ), std::end(FINALE_TRAIL_FREQ), windows::trailFreq);
    finaleBuffer = shell::getMem(FINALE_BUFFER_SIZE);
    gfx::fillDwords(finaleBuffer, PICTURE_DWORDS, 0);
    while (finaleGoesOn(startOrder)) finaleFrame();
}

void resetModuleState() {
    finaleBuffer = nullptr;
}

}  // namespace finale
