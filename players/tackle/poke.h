// Poke tackles: a lunge that stabs the ball away at the moment it comes within reach. Least
// bodies until the poke clips are planned: no poke is possible and none starts.
#pragma once

namespace AI {

struct MatchPlayer;

// Whether the player could poke the ball now (the contact tick when asked).
bool PLAYER_tryAvoidTackle(MatchPlayer* player, int* outContactTick, bool fullWindow);
// Starts a poke tackle when allowed and possible; whether it started.
bool TACKLE_startPoke(MatchPlayer* player);

} // namespace AI
