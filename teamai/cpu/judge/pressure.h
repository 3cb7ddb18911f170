// Small judgements many parts of the match ask about one player: how hard the nearest opponent
// presses him (0..1), whether an attacker is nearer the goal than the defence, whether the ball is
// effectively lost to an opponent; and the CPU defence's tactical foul on a promising counter.
#pragma once

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// One row of the pressure table: the most a side of the player can press, the radius of the
// distance term, the closing bonus and the distance inside which closing counts.
struct PressureRow {
    float max, radius, bonus, limit;
};
// Situation 0-3 (chosen by the caller), band 0-3 (by the direction of the opponent).
const PressureRow& PRESSURE_row(int situation, int band);
// Band by d = heading to the opponent minus facing: 3 behind, 0/1 to the side, 2 in front.
int PRESSURE_band(float d);

float PLAYER_getOpponentPressure(const MatchPlayer* player, int situation, int* band,
                                 MatchPlayer** opponent);
// offset receives the ground offset to the attacked goal centre in its y (x) and z components.
bool PLAYER_isInShootingRange(const MatchPlayer* player, Vector3* offset);
bool PLAYER_isNearerGoalThanDefenders(const MatchPlayer* player);
// Free on the ball (or off it) in the opponents' half, within the goal radius of their goal.
bool PLAYER_isInGoalRadius(const MatchPlayer* player);
// How near the attacked goal a run counts as bearing down on it.
float TEAM_getGoalRadius(int side);
bool PLAYER_isBallSlowOrOpponentFirst(const MatchPlayer* player, float speedLimit);
// Counts are incremented, not reset.
void CPU_countPlayersBehindBall(const MatchPlayer* owner, const Vector3& ball, int* defenders,
                                int* attackers);
bool CPU_tryTacticalFoul();
// Match set-up: no tactical foul remembered.
void CPU_resetTacticalFoul();
// What the shot code asks of team AI: the pressure on the shooter, a side's strength ratio and
// whether the goalkeeper rushes out (at start-up).
void CPU_installShotHooks();
// Played fraction of the regular time.
float MATCH_elapsedFraction();

} // namespace AI
