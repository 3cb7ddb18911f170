// The outfield player's everyday states: standing idle (0), watching the ball (1), running to a
// target (2) and in play (3), where the team AI's orders become movement; with the end test of a
// run, the wait at the offside line, the walk to a legal place for the coming restart and the
// pace of that walk.
#pragma once
#include "platform/math_types.h"

namespace Animation {
class Sequence;
}

namespace AI {

struct MatchPlayer;

int STATE_standIdle(MatchPlayer* player);
int STATE_watchBall(MatchPlayer* player);
int STATE_runToTarget(MatchPlayer* player);
int STATE_inPlay(MatchPlayer* player);

// True when the run of state 2 should end (offsideZ: the opponents' offside line).
bool PLAYER_shouldEndRun(MatchPlayer* player, float offsideZ);
// Near the offside line with waits left: hold the line, face the ball, walk (speed 1.5).
void PLAYER_waitAtOffsideLine(MatchPlayer* player, float offsideZ, float* speed, Vector3* target);
// True once he stands where the coming restart allows; meanwhile his move target is his
// formation place kept onside.
bool PLAYER_walkToRestartSpot(MatchPlayer* player, Vector3* target);
float PLAYER_getPositioningSpeed(MatchPlayer* player, float base);
// The locomotion groups the in-play state leaves alone: phase, arm-up, walk and injury groups.
bool PLAYER_isPhaseMoveGroup(const Animation::Sequence* sequence);

} // namespace AI
