// The lofted-kick set-ups of human control that the CPU decisions share: the lob near goal (a
// target by the power level along a direction, drawn towards a team-mate near it) and the cross;
// and the two crossing-zone tests.
#pragma once

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// Target and flight ticks of a lob along direction d at power level L (0..1); ok is set.
int USERACT_lobTargetNearGoal(const MatchPlayer* player, float direction, float level,
                              Vector3* target, bool* ok);
// The cross set-up; until the cross's own receiver and quality rules are built it places the
// ball as the lob near goal does.
int USERACT_crossTarget(const MatchPlayer* player, float direction, float level, Vector3* target,
                        bool* ok, bool early);
// In play, wider than 896 and within 1440 of the goal line the player's side attacks.
bool FIELD_isInWideCrossingZone(const MatchPlayer* player, const Vector3& point);
// The player stands in the wide crossing zone and the target lies in the attacked penalty area.
bool FIELD_isCrossIntoBox(const MatchPlayer* player, const Vector3& target);

} // namespace AI
