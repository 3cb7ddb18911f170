// One 64-bit hash of the match state after a step: the ball, every player's position, facing,
// velocity, state and sub-state, the score, the clock and the game's random generator. Determinism
// tests and soak runs compare it step by step; lockstep play checks it between machines.
#pragma once
#include <cstdint>

namespace AI {

uint64_t MATCH_stateHash();

} // namespace AI
