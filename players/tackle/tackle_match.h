// What the challenge states set up when a match's animation is ready and release at its end:
// the players' tackle records, the jostle notice, the paired-challenge tables and the block set.
#pragma once

namespace AI {

void TACKLE_initForMatch();
void TACKLE_shutdownForMatch();

} // namespace AI
