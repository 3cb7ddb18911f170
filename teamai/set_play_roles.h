// The team side of a set play: which player takes which participant of the placed play, and the
// start of every player in the state his group asks for (kicker, wall, runner).
#pragma once

namespace AI {

void SETPLAY_assignRoles(int attackingSide);
void SETPLAY_start();

} // namespace AI
