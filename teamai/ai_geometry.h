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
// The foot of the perpendicular from p onto the line ab, at p's height; a (height 0) when a and
// b lie within 0.2 of each other in both x and z.
void GEOM_footOnLine(Vector3* out, const Vector3& a, const Vector3& b, const Vector3& p);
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

} // namespace AI
