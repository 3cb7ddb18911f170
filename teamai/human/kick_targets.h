// Where a person's lofted kicks land: the lob near goal and toward goal, the cross with its
// quality, receiver and adjustment, and the pitch zones of crossing. The CPU decisions share the
// lob and cross targets and the zones.
#pragma once

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// Target and flight ticks of a lob along direction d at power level L (0..1); ok is set.
int USERACT_lobTargetNearGoal(const MatchPlayer* player, float direction, float level,
                              Vector3* target, bool* ok);
int USERACT_lobTargetTowardGoal(const MatchPlayer* player, float direction, float level,
                                Vector3* target, bool* ok);
int USERACT_crossTarget(const MatchPlayer* player, float direction, float level, Vector3* target,
                        bool* ok, bool early);
void USERACT_adjustCrossTarget(const MatchPlayer* player, Vector3* target);
float USERACT_crossQuality(const MatchPlayer* player);
MatchPlayer* USERACT_crossReceiver(const MatchPlayer* player, const Vector3& target);
float USERACT_crossReceiverBias(const MatchPlayer* player);

// Zones for a player's team at a point.
bool FIELD_isInWideCrossingZone(const MatchPlayer* player, const Vector3& point);
bool FIELD_isInCrossingZone(const MatchPlayer* player, const Vector3& point);
bool FIELD_isInAttackingBoxBand(const MatchPlayer* player, const Vector3& point);
// The player stands in the wide crossing zone and the target lies in the attacked penalty area.
bool FIELD_isCrossIntoBox(const MatchPlayer* player, const Vector3& target);

// wrap(a + wrap(b - a) t).
float GEOM_blendAngle(float a, float b, float t);

} // namespace AI
