// Clearances: a high, long kick away from danger. Under pressure near his own goal the player
// clears towards the opponents' end or the near touchline, away from opponents next to the ball;
// otherwise in the stick direction when it points forward enough, else towards the attack.
#pragma once

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// Always chooses: the target on the ground and the ball's flight ticks.
bool PASS_chooseClearance(const MatchPlayer* player, float stickDirection, Vector3* outTarget,
                          int* outTicks);
bool PASS_isClearanceUrgent(const MatchPlayer* player);
bool PASS_isLastMan(const MatchPlayer* player);
// An opponent within 160 of the ball lies within 1/24 turn of the direction from it.
bool PASS_isDirectionBlocked(const MatchPlayer* player, float direction);
bool PASS_findForwardClearance(const MatchPlayer* player, float range, float* outDirection);
bool PASS_tryStickClearance(const MatchPlayer* player, float direction, float range,
                            float* outDirection);
bool PASS_findSideClearance(const MatchPlayer* player, float range, float* outDirection);
bool PASS_findTouchlineClearance(const MatchPlayer* player, float range, float* outDirection);
bool PASS_isStickTowardAttack(const MatchPlayer* player, float direction);
bool PASS_isInGoalMouthWidth(const MatchPlayer* player);
// 0 for a side attacking +z, 0.5 (wrapped: -0.5) for the other.
float PASS_getAttackHeading(const MatchPlayer* player);
float PASS_estimateOpponentTimeAhead(const MatchPlayer* player, const Vector3& point,
                                     float topSpeed, float ticksAhead, int mode,
                                     int availableTicks);

} // namespace AI
