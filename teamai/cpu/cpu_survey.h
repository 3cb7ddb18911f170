// The situation survey of the CPU decisions: where every opponent and team-mate stands relative
// to the ball (or the deciding player), where the opponents will be in a moment, the goal, the
// goalkeeper in the way and the defenders blocking it; computed when a decision selects its
// tuning and kept until the next survey. Also the small per-tick helpers every evaluator uses:
// the predicted ball, the expected contact tick, the shooting-lane tests and the two tests of
// the numbers in attack.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

struct CpuSurveyRow {
    float distance;
    float dx, dz;
    float heading; // turns, [-0.5, 0.5)
};

struct CpuSurvey {
    CpuSurveyRow opponentsNow[11];
    CpuSurveyRow opponentsAhead[11];
    CpuSurveyRow teammates[11];
    CpuSurveyRow goal;
    MatchPlayer* keeperInTheWay;
    int32_t blockers;
    int32_t clearPath;
    int32_t surveyTick;
    Vector3 predictedBall;
    int32_t predictedTick; // -1 after the reset
};

// Cleared at match set-up (the ball's position as the predicted ball, no tick).
void CPU_resetSurveyState();
const CpuSurvey& CPU_survey();

void CPU_surveySituation(const MatchPlayer* player);
Vector3 CPU_getPredictedBall();
int CPU_getExpectedContactTick();
MatchPlayer* CPU_countGoalBlockers(const MatchPlayer* player, const Vector3& point,
                                   CpuSurveyRow* goalVector, int* blockers);
bool CPU_isShootingLaneClear(int team, const Vector3& point, MatchPlayer** goalkeeper, int* count);
bool CPU_isShootingLaneClearCached(int team, const Vector3& point, MatchPlayer** goalkeeper);
bool CPU_isWideShootingLaneClear(int team, const Vector3& point, MatchPlayer** goalkeeper);
int CPU_isPathClear();
bool CPU_isAttackOutnumbered(const MatchPlayer* player);
bool CPU_isCounterOn(const MatchPlayer* player);
MatchPlayer* CPU_countDefendersNearerGoal(const MatchPlayer* player, const Vector3& point,
                                          CpuSurveyRow* goalVector, int* count);
int CPU_countDefendersNearGoalLine(const MatchPlayer* player, const Vector3& point);

// Helpers shared by the CPU decisions: z of the goal line the player's side attacks, and whether
// a point lies in the third of the pitch in front of that goal.
float CPU_attackedGoalZ(const MatchPlayer* player);
bool CPU_isInAttackingThird(const MatchPlayer* player, const Vector3& point);
bool CPU_isInOwnThird(const MatchPlayer* player, const Vector3& point);

} // namespace AI
