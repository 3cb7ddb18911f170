// The game's deterministic random generator: every random decision of the synchronised
// simulation draws from it, so replays and lockstep machines agree. Integer additions only.
#pragma once
#include <cstdint>

struct GameRandomState {
    // Six 16-bit words, each kept in a 32-bit cell (right after seeding they hold 32-bit sums).
    uint32_t w[6];
    // The last value returned.
    uint32_t last;
};

void GAMERAND_seed(uint32_t seed);
// The next value 0-65535.
uint32_t GAMERAND_next();
// lo + next mod (hi - lo + 1) in unsigned 32-bit arithmetic. A span of 0 (lo 0, hi 0xFFFFFFFF)
// gives lo + next.
uint32_t GAMERAND_range(uint32_t lo, uint32_t hi);
uint32_t GAMERAND_last();
// The process-wide state, for saving and restoring it (replays, network checks).
GameRandomState* GAMERAND_state();
// Back to the all-zero start state (tests).
void GAMERAND_reset();
