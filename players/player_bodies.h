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

} // namespace AI
