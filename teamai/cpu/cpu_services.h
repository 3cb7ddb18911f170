// The option evaluators of the decision hub, reached through one table so that tests can put
// their own in its place: the standard table holds the real dribbles, passes, through balls,
// long balls, crosses, shots and clearances; the empty one produces no option. Also the sniper
// pass mode's target, which the lead-point helpers ask.
#pragma once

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
    int (*firstTouchClearance)(MatchPlayer* player, CpuOption* out, int room);
    int (*shot)(MatchPlayer* player, CpuOption* out, int room, bool firstTouch);
    int (*cutBack)(MatchPlayer* player, CpuOption* out, int room);
    int (*cross)(MatchPlayer* player, CpuOption* out, int room);
};

// The table in force; set replaces it (null entries produce nothing), reset empties it, and
// install puts the standard table in (at start-up).
const CpuEvaluators& CPU_evaluators();
void CPU_setEvaluators(const CpuEvaluators& table);
void CPU_resetEvaluators();
const CpuEvaluators& CPU_standardEvaluators();
void CPU_installStandardEvaluators();

// The sniper pass mode's chosen target, null while the mode is not running.
MatchPlayer* PASS_getSniperTarget();

} // namespace AI
