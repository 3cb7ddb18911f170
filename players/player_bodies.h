// The animation controllers that drive the bodies of the players on the pitch: one for each
// player of both teams, made when the match sets its teams up and released when it shuts down.
#pragma once

namespace Animation {
class PlayerController;
}

namespace AI {

struct MatchPlayer;

// Releases any controllers still held, then gives every player on the pitch his own.
void PLAYER_createAnimControllers();
void PLAYER_releaseAnimControllers();
// The player's controller (null when he has none).
Animation::PlayerController* PLAYER_animController(const MatchPlayer* player);

// Hands what the match asks of his body to his controller: a place or facing the match gave him
// since the controller last moved him, his run target and speed request, top speed, rate of speed
// change and the direction he should face (his target while he runs to it, else the ball).
void PLAYER_syncBodyToController(MatchPlayer* player);
// Reads his body back from his controller: position, facing, speed and velocity.
void PLAYER_readBodyFromController(MatchPlayer* player);
// Early in each step, for every player on the pitch in team order: the state's animation flags,
// then his controller begins the step and advances up to the end of what it plays.
void PLAYER_beginBodiesStep(float stepTicks);

} // namespace AI
