// The CPU ball carrier's dribbles: the plain dribble (24 headings around him, weighing space,
// progress toward goal and the sideways drift of the nearest opponent) and the sprint dribble
// (aimed at points on the goal line, valuing the gap between opponents); the tests that turn a
// dribble into a skill move, a knock-on or a first-touch knock, and the trap state's dribble
// heading.
#pragma once

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;
struct CpuOption;

int CPU_evaluateDribble(MatchPlayer* player, CpuOption* out, int room, bool firstTouch);
int CPU_evaluateSprintDribble(MatchPlayer* player, CpuOption* out, int room, bool firstTouch);
int CPU_scoreDribbleHeading(const MatchPlayer* player, const Vector3& P, float h, float s,
                            float opponentDistance, float opponentDx, float opponentDrift,
                            bool firstTouch, bool outnumbered);
int CPU_scoreSprintHeading(const MatchPlayer* player, const Vector3& P, int gap, float h,
                           const MatchPlayer* controller, bool firstTouch);
float CPU_dribbleTurnFactor(float angle);
float CPU_sprintTurnFactor(float angle);
// Skill move index 0-9, or -1.
int CPU_chooseSkillMove(const MatchPlayer* player, int score, float heading, bool extra);
// The names of a skill move's sequences: column 0 lead-in, 1 the move, 2 after outcome 2, 3 after
// outcome 1 (null outside 0-9 and 0-3).
const char* CPU_skillMoveName(int index, int column);
bool CPU_canKnockOnSprint(const MatchPlayer* player, float heading);
bool CPU_canTrapKnock(const MatchPlayer* player, float heading);
bool CPU_canJumpTackle(const MatchPlayer* player, const MatchPlayer* tackler, float distance,
                       float heading);
bool CPU_getTrapDribbleHeading(MatchPlayer* player, float* heading);
bool CPU_isWingRunner(const MatchPlayer* player, int marker);

} // namespace AI
