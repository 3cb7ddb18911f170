// Planar geometry helpers of the AI on the ground plane (x, z): projection onto a line, line and
// segment crossings, the cosine between two directions, and the speed at which two players
// close on each other.
#pragma once
#include "platform/math_types.h"

namespace AI {

struct MatchPlayer;

// t = ((p - a).(b - a)) / |b - a|^2 (outside 0..1 beyond either end) and the distance from p to
// the point of the line at t.
void GEOM_projectOnLine(const Vector3& a, const Vector3& b, const Vector3& p, float* t,
                        float* distance);
// The crossing point of the lines ab and cd (height 0); false for parallel lines.
bool GEOM_intersectLines(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                         Vector3* out);
// As GEOM_intersectLines, true only when the point also lies within both segments' bounding
// boxes (bounds included).
bool GEOM_intersectSegments(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                            Vector3* out);
// (u.x v.x + u.z v.z) / (|u| |v|) on the ground plane; 0 when either has no planar length.
float GEOM_planarCosine(const Vector3& u, const Vector3& v);
// Their distance now minus their distance after one tick of each one's present speed along his
// direction of travel: positive when they approach.
float PLAYER_getClosingSpeed(const MatchPlayer* a, const MatchPlayer* b);

// The wrapped difference (turns, [-0.5, 0.5)) between the headings from origin to b and to a.
float GEOM_angleBetween(const Vector3& origin, const Vector3& a, const Vector3& b);
// a + (b - a) t in x and z, y = 0.
void GEOM_lerp(const Vector3& a, const Vector3& b, float t, Vector3* out);
// The unit vector perpendicular to a->b on the ground (x = dz / length, z = -dx / length); zero
// when a and b coincide.
void GEOM_perpendicular(const Vector3& a, const Vector3& b, Vector3* out);
// Scales v to the length on the ground plane (y = 0) and returns the old length. A vector with no
// planar length has no direction to keep: it is left at zero and 0 is returned.
float GEOM_setLength(Vector3* v, float length);
// Sort comparator on the second float of two records: -1, 0 or 1.
int GEOM_compareFloats(const void* a, const void* b);

// Two movers in relative terms: the second's position and velocity relative to the first's, and
// the coefficients of |p + v t|^2 = a t^2 + b t + c.
struct RelativeMotion {
    Vector3 position;
    Vector3 velocity;
    float a, b, c;
};
RelativeMotion GEOM_closestApproach(const Vector3& p1, const Vector3& v1, const Vector3& p2,
                                    const Vector3& v2);
// The squared distance at the time of closest approach (time 0 when the relative speed squared is
// below 0.001); the time is written when asked.
float GEOM_closestApproachDistanceSq(const RelativeMotion& m, float* time);
// The first time at which the two are within range of each other; -1 when never.
float GEOM_timeToRange(const RelativeMotion& m, float range);

} // namespace AI
