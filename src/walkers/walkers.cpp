#include "walkers/walkers.h"

#include <cstring>

#include "gfx/video.h"
#include "platform/machine_local.h"
#include "shell/random.h"
#include "walkers/breed.h"

namespace walkers {

const int16_t directionDelta[DIRECTION_COUNT] = {
    1,     // east
    321,   // south-east
    320,   // south
    319,   // south-west
    -1,    // west
    -321,  // north-west
    -320,  // north
    -319,  // north-east
};

MACHINE_LOCAL constinit Walker walkers[WALKER_COUNT + 1] = {};  // the four walkers, indexed 1..4
MACHINE_LOCAL constinit Walker bestWalker = {};  // copy of the walker that set bestEver
MACHINE_LOCAL constinit uint16_t stepCount[WALKER_COUNT + 1] =
    {};                                               // moves made this generation, per walker
MACHINE_LOCAL constinit uint16_t generationBest = 0;  // moves of this generation's leader
MACHINE_LOCAL constinit uint8_t generationLeader =
    0;  // index of this generation's leader, 0 before any move

namespace {

// The farthest a neighbour lies from its cell: cells from here to 65,535 less it have all eight
// neighbours inside the video window without wrapping.
constexpr uint16_t NEIGHBOUR_REACH = 321;

// The cell one step from `position` in direction d; offsets wrap like the video window's.
uint16_t neighbour(uint16_t position, uint8_t d) {
    return static_cast<uint16_t>(position + directionDelta[d]);
}

// blockedMask and chooseFreeGene on a surface already at hand: moveWalker asks for it once.
uint8_t blockedMaskOn(const uint8_t* surface, uint16_t position) {
    unsigned mask = 0;
    if (position < NEIGHBOUR_REACH || position > UINT16_MAX - NEIGHBOUR_REACH) {
        for (uint8_t d = 0; d < DIRECTION_COUNT; ++d) {
            // Added without a branch: which neighbours are blocked is as good as random.
            const bool blocked = surface[neighbour(position, d)] != FREE_PIXEL;
            mask |= unsigned{blocked} << d;
        }
        return static_cast<uint8_t>(mask);
    }
    // Fast form, the same bits: where no offset wraps, each read takes its offset straight from
    // the walker's cell.
    const uint8_t* cell = surface + position;
    for (uint8_t d = 0; d < DIRECTION_COUNT; ++d)
        mask |= unsigned{cell[directionDelta[d]] != FREE_PIXEL} << d;
    return static_cast<uint8_t>(mask);
}

void chooseFreeGeneOn(const uint8_t* surface, Walker& w, uint8_t m) {
    do {
        w.genes[m] = static_cast<uint8_t>(shell::randomInt(DIRECTION_COUNT));
    } while (surface[neighbour(w.position, w.genes[m])] != FREE_PIXEL);
}

}  // namespace

void initWalker(Walker& w) {
    std::memset(w.genes, UNSET_GENE, sizeof w.genes);
    w.alive = true;
}

uint8_t blockedMask(uint8_t i) {
    return blockedMaskOn(gfx::framebuffer(), walkers[i].position);
}

void chooseFreeGene(uint8_t i, uint8_t m) {
    chooseFreeGeneOn(gfx::framebuffer(), walkers[i], m);
}

void moveWalker(uint8_t i, uint8_t colour) {
    uint8_t* surface = gfx::framebuffer();
    Walker& w = walkers[i];
    surface[w.position] = static_cast<uint8_t>(colour + HEAD_COLOUR_OFFSET);
    const uint8_t m = blockedMaskOn(surface, w.position);
    if (m == BOXED_IN) {
        w.alive = false;
    } else if (w.genes[m] < DIRECTION_COUNT) {
        // A set gene always leads to an open cell: it was chosen while that neighbour was open,
        // and the pattern records exactly which neighbours are blocked.
        surface[w.position] = colour;
        w.position = neighbour(w.position, w.genes[m]);
        ++stepCount[i];
        if (stepCount[i] > generationBest) {
            generationBest = stepCount[i];
            generationLeader = i;
        }
    } else {
        chooseFreeGeneOn(surface, w, m);
    }
    surface[w.position] = colour;
}

void resetModuleState() {
    std::memset(walkers, 0, sizeof walkers);
    std::memset(&bestWalker, 0, sizeof bestWalker);
    std::memset(stepCount, 0, sizeof stepCount);
    generationBest = 0;
    generationLeader = 0;
    resetBreedState();
}

}  // namespace walkers
