// The CPU ball carrier's through balls (into the space behind the opponents' defensive line, on
// the ground or in the air) and crosses (from a wide, deep position to a team-mate in the middle),
// with the kicks that carry out a lofted through ball and a cross.
#pragma once

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;
struct CpuOption;
struct CpuSurveyRow;

int CPU_evaluateThroughBalls(MatchPlayer* player, CpuOption* out, int room, bool firstTouch);
void CPU_tryThroughTarget(const MatchPlayer* carrier, MatchPlayer* mate, const Vector3& target,
                          float side, float lineZ, CpuOption* option, int* best, bool firstTouch);
void CPU_rateThroughTarget(const MatchPlayer* carrier, MatchPlayer* mate, const Vector3& target,
                           CpuOption* option, int* best, bool firstTouch);
int CPU_throughBaseScore(const MatchPlayer* carrier, const MatchPlayer* mate, float laneSafety,
                         float distance, const Vector3& target, bool firstTouch);
// Whether no opponent of the table (rows in roster order) stands in the cone of a pass from the
// carrier to the target (with contested set: whether one does).
bool CPU_isConeClear(const MatchPlayer* carrier, const MatchPlayer* mate, const Vector3& target,
                     float distance, float spread, const CpuSurveyRow* table, bool contested);
int CPU_evaluateCrosses(MatchPlayer* player, CpuOption* out, int room);
void CPU_playCross(MatchPlayer* player, MatchPlayer* receiver);
bool CPU_isNearPostChance(const MatchPlayer* player, const MatchPlayer* receiver);
void CPU_playLoftedThroughBall(MatchPlayer* player, MatchPlayer* receiver, float x, float z);

} // namespace AI
