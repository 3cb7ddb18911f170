// The CPU ball carrier's pass-target search: the team-mate nearest a reference point inside a
// cone around the wanted direction, and a lead point near him that he reaches safely (else the
// one with the widest gap between opponents); the two lane scores and the plain arrival estimate
// of the CPU decisions.
#pragma once

#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// inOutTarget holds the reference point on entry and the chosen point on return (y = 0);
// inOutTicks receives the arrival ticks of the chosen point. Returns the chosen team-mate, or the
// fallback when none was found.
MatchPlayer* PASS_findCpuPassTarget(const MatchPlayer* passer, MatchPlayer* fallbackReceiver,
                                    float halfAngle, float direction, float tolerance,
                                    float ballSpeed, Vector3* inOutTarget, float* inOutTicks);
// The narrower of the angular gaps (up to 1/6 turn) beside the pass line among the survey's
// opponents, over the passer-receiver distance, times 600.
float PASS_scoreLaneGap(const MatchPlayer* passer, const MatchPlayer* receiver,
                        const Vector3& point);
// 0.7 x free angle / angleCap + 0.3 x the nearest opponent's arrival margin (0 when he arrives
// first and late arrivals are not allowed).
float PASS_scoreLaneOpenness(const Vector3& from, const Vector3& to, float ticks,
                             const MatchPlayer* player, float angleCap, bool allowLate);
// Ticks until a player arrives at a point, from where 30 ticks of his velocity take him; 0 for
// none.
float PLAYER_estimateArrivalTicks(const MatchPlayer* player, const Vector3& point);

} // namespace AI

namespace AI {
// 1 minus, for each opponent within 400 (octagonal), the cosine of his bearing off the direction;
// clamped to 0..1.
float PASS_laneOpenness(const MatchPlayer* player, float direction);
} // namespace AI
