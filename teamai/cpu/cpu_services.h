// What the decision hub and the survey ask of the team-AI pieces that come later: the option
// evaluators and their kicks (dribbles and skill moves, passes to feet, cut-backs and long balls,
// through balls and crosses, shots and clearances), the lead target of a pass, the positioning
// counts and the run helper. The evaluators are reached through one table so that those pieces
// fill it in as they are built; until then every entry produces no option and every kick does
// nothing.
#pragma once

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;
struct CpuOption;

// Each evaluator writes up to `room` options and returns how many it wrote.
struct CpuEvaluators {
    int (*groundPass)(MatchPlayer* player, CpuOption* out, int room, float minDistance,
                      float maxDistance, MatchPlayer* challenger);
    int (*plainDribble)(MatchPlayer* player, CpuOption* out, int room, bool firstTouch);
    int (*sprintDribble)(MatchPlayer* player, CpuOption* out, int room, bool firstTouch);
    int (*longBall)(MatchPlayer* player, CpuOption* out, int room);
    int (*throughBalls)(MatchPlayer* player, CpuOption* out, int room, bool firstTouch);
    int (*clearance)(MatchPlayer* player, CpuOption* out, int room);
    int (*shot)(MatchPlayer* player, CpuOption* out, int room, bool firstTouch);
    int (*cutBack)(MatchPlayer* player, CpuOption* out, int room);
    int (*cross)(MatchPlayer* player, CpuOption* out, int room);
};

// The table in force; set replaces it (null entries produce nothing), reset restores the one
// with no evaluators.
const CpuEvaluators& CPU_evaluators();
void CPU_setEvaluators(const CpuEvaluators& table);
void CPU_resetEvaluators();

// Kicks and moves of the option kinds.
bool CPU_tryChipOverKeeper(MatchPlayer* player, const CpuOption* option);
void CPU_aimAndShoot(MatchPlayer* player, const CpuOption* option);
// The shot's aim point (false when none); the first-time shot toward a point.
bool CPU_aimShot(MatchPlayer* player, const CpuOption* option, Vector3* aim);
void CPU_firstTimeShot(MatchPlayer* player, const Vector3& aim);
void CPU_playLongBall(MatchPlayer* player, const CpuOption* option, int reason);
void CPU_playLoftedThroughBall(MatchPlayer* player, const CpuOption* option);
void CPU_playCross(MatchPlayer* player, const CpuOption* option);
void CPU_playClearance(MatchPlayer* player, const CpuOption* option);
// Re-checks a pass receiver along a heading (false: the pass is no longer on).
bool CPU_recheckReceiver(MatchPlayer* player, MatchPlayer* receiver, float heading);
// Skill moves of a dribble: the move chosen (0-9) or -1; the knock-on test for a heading.
int CPU_chooseSkillMove(MatchPlayer* player, float heading);
void CPU_startSkillMove(MatchPlayer* player, int move, float heading);
bool CPU_knockOnTest(MatchPlayer* player, float heading);
// The point ahead of a receiver where a pass meets him, and the ball's travel time.
void PASS_leadSmartTarget(MatchPlayer* passer, MatchPlayer* receiver, Vector3* target,
                          int* arrival);
// Ticks until a player arrives at a point as the pass search estimates it (his plain run ticks
// until that search is built).
float PLAYER_estimateArrivalTicks(const MatchPlayer* player, const Vector3& point);
// Whether no opponent stands in the cone of a pass from the passer to a point (with contested set:
// whether one does). Open (true) until the through-ball search is built.
bool CPU_isConeClear(const MatchPlayer* passer, const MatchPlayer* receiver, const Vector3& point,
                     float distance, float ticks, bool contested);
// The sniper pass mode's chosen target, null while the mode is not running.
MatchPlayer* PASS_getSniperTarget();

} // namespace AI
