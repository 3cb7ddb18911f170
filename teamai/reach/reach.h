// Small measures shared by the CPU decisions and the rest of the match: distances between players
// and points, pitch-margin tests, how long a player needs to reach a point, which side gets to a
// point first, the goalkeeper's distribution receiver and throw test, and the ring of lead points
// around a pass receiver with the tests that one of them is reachable and safe. Units are pitch
// units, headings turns in [-0.5, 0.5), times ticks.
#pragma once
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;
struct InterceptRunner;

// The running state of a player as the interception solver takes it.
InterceptRunner PLAYER_interceptRunner(const MatchPlayer* player);
// A player's direction of travel (turns).
float PLAYER_travelHeading(const MatchPlayer* player);
// Beyond the line of the third his side attacks, and inside the third he defends.
bool PLAYER_isInAttackingThird(const MatchPlayer* player);
bool PLAYER_isInOwnThird(const MatchPlayer* player);

float PLAYER_distanceTo(const MatchPlayer* a, const MatchPlayer* b);
float PLAYER_distanceToPoint(const MatchPlayer* player, float x, float z);
float PLAYER_octagonalDistance(const MatchPlayer* a, const MatchPlayer* b);
float GEOM_groundDistanceSquared(const Vector3& p, const Vector3& q);
// Strictly inside the pitch shrunk by margin on every side.
bool FIELD_isInsideMargin(const Vector3& point, float margin);
bool FIELD_isInsideMargin200(const Vector3& point);
// angle = |wrap(heading from the player to the point - direction)|; true when below maxAngle.
bool PLAYER_isPointWithinAngle(const MatchPlayer* player, const Vector3& point, float maxAngle,
                               float direction, float* angle);
// The area of the player's region in the all-players diagram; 0 while it is not built.
float SPACE_getPlayerRegionArea(const MatchPlayer* player);

// Ground distance / 7.
float PLAYER_estimateRunTicks(const MatchPlayer* player, const Vector3& point);
// Turn and run time to the point; a negative distance is measured from the player.
float PLAYER_estimateTimeToPoint(const MatchPlayer* player, const Vector3& point, float topSpeed,
                                 float distance);
// Who gets to the point first: the fastest usable opponent when he clearly beats the fastest
// team-mate, else that team-mate (null when nobody is usable).
MatchPlayer* CPU_findFirstToPoint(const MatchPlayer* player, const Vector3& point);
// The player nearest a distribution point, an opponent needing to be strictly nearer (by the
// "FORCE_TEAMMATE_ADVANTAGE" penalty when penalise is set); null beyond 160 outside the pitch.
MatchPlayer* TEAM_findDistributionReceiver(const MatchPlayer* player, const Vector3& point,
                                           int spare, bool penalise);
// The goalkeeper's throw test from the ball to a team-mate.
bool PASS_isOpenForThrow(const MatchPlayer* player, const MatchPlayer* mate, float maxDistance,
                         float minDistance, float direction, float angle);

// Nine lead points around the receiver (y = 0), nearest the reference point first.
void CPU_buildLeadPoints(const MatchPlayer* passer, const MatchPlayer* receiver, float ballSpeed,
                         Vector3 out[9]);
bool CPU_isLeadPointReachable(const MatchPlayer* passer, const MatchPlayer* receiver,
                              const Vector3& point, int spare, float ballSpeed, float* ticks,
                              bool contested);
bool CPU_isLeadPointSafe(const MatchPlayer* receiver, const Vector3& point, float ticks,
                         float margin, bool contested);

} // namespace AI
