// Small helpers the goalkeeper files share: the predicted ball, ground geometry in turns, the
// path's events, and the team AI hooks. Included by players/keeper only.
#pragma once
#include <cmath>
#include <initializer_list>

#include "platform/math_types.h"
#include "match/match_player.h"
#include "platform/maths.h"

namespace AI {
struct MatchPlayer;
bool KEEPER_judgeShotHook(MatchPlayer* keeper, float* reach);
} // namespace AI

namespace keeper_shared {

inline float clampf(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}
inline float groundDistance(const Vector3& a, const Vector3& b) {
    return AI::GEOM_groundDistance(a, b);
}
inline float distance3(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
// Heading in turns from one point to another (0 along +z, a quarter along +x); 0 when they meet.
inline float headingTo(const Vector3& from, const Vector3& to) {
    return AI::GEOM_headingTo(from, to);
}
inline float wrapTurn(float a) {
    a -= std::floor(a + 0.5f);
    return a;
}
// The point moved along a heading by a ground distance (height 0).
inline Vector3 offsetBy(const Vector3& from, float heading, float distance) {
    return Vector3{from.x + MATH_sin(heading) * distance, 0.0f,
                   from.z + MATH_cos(heading) * distance};
}

// Where two ground lines cross; false when they are parallel.
inline bool crossLines(const Vector3& a1, const Vector3& a2, const Vector3& b1, const Vector3& b2,
                       Vector3* out) {
    const float ax = a2.x - a1.x, az = a2.z - a1.z, bx = b2.x - b1.x, bz = b2.z - b1.z;
    const float den = ax * bz - az * bx;
    if (den == 0.0f) return false;
    const float t = ((b1.x - a1.x) * bz - (b1.z - a1.z) * bx) / den;
    *out = Vector3{a1.x + t * ax, 0.0f, a1.z + t * az};
    return true;
}

// The ball k ticks ahead (its position now for k <= 0).
Vector3 predicted(int k);

// The events of the current flight, in ticks ahead (-1: none): out of play, the goal, the ball
// reaching a goal line's plane (within 90 ticks), entering a penalty area.
struct PathEvents {
    int outTick = -1, goalTick = -1, planeTick = -1, areaTick = -1;
    Vector3 outPos{}, goalPos{}, planePos{};
};
PathEvents readPathEvents();

} // namespace keeper_shared
