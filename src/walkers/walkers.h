// SPDX-License-Identifier: MIT
// The maze walkers: their records, their moves over the floor and their scores. The maze surface
// is the framebuffer itself: a pixel of FREE_PIXEL is open floor, every other value blocks.
#pragma once

#include <cstdint>

#include "platform/machine_local.h"

namespace walkers {

constexpr uint8_t FREE_PIXEL = 127;  // open floor, the only value a walker may enter
constexpr uint8_t UNSET_GENE = 255;  // no direction chosen yet (every value of 8 or more)
constexpr uint8_t DIRECTION_COUNT = 8;
constexpr uint8_t BOXED_IN = 255;          // blockedMask with all eight neighbours blocked
constexpr uint8_t HEAD_COLOUR_OFFSET = 8;  // walker i's head is drawn in colour i + 8
constexpr uint8_t WALKER_COUNT = 4;
constexpr uint16_t GENE_COUNT = 256;

struct Walker {
    uint16_t position;          // cell offset in the framebuffer where the walker stands
    uint8_t genes[GENE_COUNT];  // gene m: direction for neighbourhood pattern m, or unset
    bool alive;
};

// Cell offsets of the eight directions, clockwise from east (y grows downward).
extern const int16_t directionDelta[DIRECTION_COUNT];

extern MACHINE_LOCAL constinit Walker walkers[WALKER_COUNT + 1];  // walkers 1..4; slot 0 is unused
extern MACHINE_LOCAL constinit Walker bestWalker;                 // the genome that set bestEver
extern MACHINE_LOCAL constinit uint16_t
    stepCount[WALKER_COUNT + 1];                         // moves of walkers 1..4 in this generation
extern MACHINE_LOCAL constinit uint16_t generationBest;  // highest stepCount of this generation
extern MACHINE_LOCAL constinit uint8_t
    generationLeader;  // walker that first reached generationBest, 0 = none

void initWalker(Walker& w);
uint8_t blockedMask(uint8_t i);
void chooseFreeGene(uint8_t i, uint8_t m);
void moveWalker(uint8_t i, uint8_t colour);

void resetModuleState();  // program-start (zero) state of the walkers and of breeding

}  // namespace walkers
