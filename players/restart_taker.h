// The single restart taker (state 40): free kicks that are not played as set plays and the
// goalkeeper's restarts. He walks up to the ball, aims, and strikes a pass or a long ball.
#pragma once

namespace AI {

struct MatchPlayer;

void SETPIECE_startTaker(MatchPlayer* player);
int SETPIECE_stateTaker(MatchPlayer* player);
// Fix the kick once (nothing when a kick is already chosen).
void SETPIECE_kickLong(MatchPlayer* taker, float power);
void SETPIECE_kickShort(MatchPlayer* taker, float power);

} // namespace AI
