#include "walkers/breed.h"

#include <cstring>

#include "platform/machine_local.h"
#include "shell/random.h"

namespace walkers {

MACHINE_LOCAL constinit uint16_t bestEver =
    0;  // best count of the run, shown on the scoreboard's second line
MACHINE_LOCAL constinit Walker leaderCopy =
    {};  // source of the leader's genes, unaffected by the rewriting below

namespace {

constexpr uint32_t GENE_SOURCES = 3;  // best-ever genome, leader's genome, or kept
constexpr uint32_t FROM_BEST = 0;
constexpr uint32_t FROM_LEADER = 1;

// Each gene is considered for replacement with a chance that grows as walker i falls behind.
void recombine(uint8_t i) {
    Walker& w = walkers[i];
    for (uint16_t g = 0; g < GENE_COUNT; ++g) {
        const uint32_t r = shell::randomInt(generationBest);
        if (r > stepCount[i]) {
            const uint32_t t = shell::randomInt(GENE_SOURCES);
            if (t == FROM_BEST) {
                w.genes[g] = bestWalker.genes[g];
            } else if (t == FROM_LEADER) {
                w.genes[g] = leaderCopy.genes[g];
            }
        }
    }
}

// Unsets one gene, strongly biased towards low patterns (pattern 0 is the open floor).
void unsetOneGene(uint8_t i) {
    const uint32_t a = shell::randomInt(GENE_COUNT);
    const uint32_t b = shell::randomInt(a);
    const uint32_t k = shell::randomInt(b);
    walkers[i].genes[k] = UNSET_GENE;
}

}  // namespace

void breed() {
    if (generationBest > bestEver) {
        bestWalker = walkers[generationLeader];
        bestEver = generationBest;
    }
    // With no move in the generation no gene is taken, and there may be no leader to copy.
    if (generationBest > 0) leaderCopy = walkers[generationLeader];
    for (uint8_t i = 1; i <= WALKER_COUNT; ++i) {
        recombine(i);
        unsetOneGene(i);
        walkers[i].alive = true;
    }
}

void resetBreedState() {
    bestEver = 0;
    std::memset(&leaderCopy, 0, sizeof leaderCopy);
}

}  // namespace walkers
