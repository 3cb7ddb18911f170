/*
 * Works out crossings, directions and meeting times on the ground plane, mostly ignoring height.
 * The segment test builds on the line test, which uses homogeneous coordinates so that one cross
 * product serves both for joining points and for crossing lines. Questions about two movers go in
 * two steps: GEOM_closestApproach reduces them to a quadratic in time, and the two functions after
 * it read the nearest distance or the time to a range from those coefficients.
 */
#include "teamai/ai_geometry.h"

#include <cmath>
#include <cstring>

#include "match/match_player.h"
#include "system/game_maths.h"

namespace ai_geometry_detail {

float distance3(const Vector3& a, const Vector3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// (x, z, 1) x (x', z', 1), and the cross product of two such lines.
void cross(const float u[3], const float v[3], float out[3]) {
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}

// Accepts the two ends in either order; a value equal to an end is not outside.
bool outside(float v, float e0, float e1) {
    return (v > e0 && v > e1) || (v < e0 && v < e1);
}

} // namespace ai_geometry_detail

namespace AI {

void GEOM_projectOnLine(const Vector3& a, const Vector3& b, const Vector3& p, float* t,
                        float* distance) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    // When a and b coincide, t stays 0 and the distance is measured to a.
    const float len2 = dx * dx + dz * dz;
    *t = len2 > 0.0f ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2 : 0.0f;
    const float ex = p.x - (a.x + *t * dx), ez = p.z - (a.z + *t * dz);
    *distance = std::sqrt(ex * ex + ez * ez);
}

bool GEOM_intersectLines(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                         Vector3* out) {
    using ai_geometry_detail::cross;
    const float pa[3] = {a.x, a.z, 1.0f}, pb[3] = {b.x, b.z, 1.0f};
    const float pc[3] = {c.x, c.z, 1.0f}, pd[3] = {d.x, d.z, 1.0f};
    float l1[3], l2[3], x[3];
    // Crossing two points gives their line, and crossing two lines gives their point scaled by
    // x[2]. Lines (0,0)-(2,2) and (0,2)-(2,0) give (-8,-8,-8), hence the point (1,1).
    cross(pa, pb, l1);
    cross(pc, pd, l2);
    cross(l1, l2, x);
    // The test is exact, so nearly parallel lines still succeed with a very distant point.
    // Coincident lines also end here.
    if (x[2] == 0.0f) return false;
    *out = {x[0] / x[2], 0.0f, x[1] / x[2]};
    return true;
}

bool GEOM_intersectSegments(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                            Vector3* out) {
    using ai_geometry_detail::outside;
    // A local result leaves out untouched unless the crossing lies in both boxes.
    Vector3 x;
    if (!GEOM_intersectLines(a, b, c, d, &x)) return false;
    if (outside(x.x, a.x, b.x) || outside(x.z, a.z, b.z) || outside(x.x, c.x, d.x) ||
        outside(x.z, c.z, d.z))
        return false;
    *out = x;
    return true;
}

float GEOM_planarCosine(const Vector3& u, const Vector3& v) {
    const float lu = std::sqrt(u.x * u.x + u.z * u.z), lv = std::sqrt(v.x * v.x + v.z * v.z);
    if (lu == 0.0f || lv == 0.0f) return 0.0f;
    return (u.x * v.x + u.z * v.z) / (lu * lv);
}

float PLAYER_getClosingSpeed(const MatchPlayer* a, const MatchPlayer* b) {
    Vector3 na, nb;
    GEOM_pointAtHeading(&a->body.position, a->body.speed, a->body.locomotionHeading, &na);
    GEOM_pointAtHeading(&b->body.position, b->body.speed, b->body.locomotionHeading, &nb);
    // These distances include height, unlike the planar helpers.
    return ai_geometry_detail::distance3(a->body.position, b->body.position) -
           ai_geometry_detail::distance3(na, nb);
}

} // namespace AI

namespace AI {

float GEOM_angleBetween(const Vector3& origin, const Vector3& a, const Vector3& b) {
    float da = 0.0f, ha = 0.0f, db = 0.0f, hb = 0.0f;
    GEOM_distanceAndHeading(&origin, &a, &da, &ha);
    GEOM_distanceAndHeading(&origin, &b, &db, &hb);
    float d = hb - ha;
    // Takes the shorter way round: 0.8 of a turn becomes -0.2, and exactly 0.5 becomes -0.5.
    d -= std::floor(d + 0.5f);
    return d;
}

void GEOM_lerp(const Vector3& a, const Vector3& b, float t, Vector3* out) {
    out->x = a.x + (b.x - a.x) * t;
    out->y = 0.0f;
    out->z = a.z + (b.z - a.z) * t;
}

void GEOM_perpendicular(const Vector3& a, const Vector3& b, Vector3* out) {
    // The differences are taken before out is cleared, so out may be the same vector as a or b.
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    *out = Vector3{};
    if (length <= 0.0f) return;
    out->x = dz / length;
    out->z = -dx / length;
}

float GEOM_setLength(Vector3* v, float length) {
    const float old = std::sqrt(v->x * v->x + v->z * v->z);
    v->y = 0.0f;
    if (old <= 0.0f) {
        v->x = v->z = 0.0f;
        return 0.0f;
    }
    const float k = length / old;
    v->x *= k;
    v->z *= k;
    return old;
}

int GEOM_compareFloats(const void* a, const void* b) {
    float fa = 0.0f, fb = 0.0f;
    // Each record must hold at least two floats; the first is skipped.
    std::memcpy(&fa, static_cast<const char*>(a) + sizeof(float), sizeof(float));
    std::memcpy(&fb, static_cast<const char*>(b) + sizeof(float), sizeof(float));
    return fa < fb ? -1 : (fa > fb ? 1 : 0);
}

// Only prepares the coefficients. With an offset of (10, 0) and relative velocity (-2, 0), a = 4,
// b = -40 and c = 100.
RelativeMotion GEOM_closestApproach(const Vector3& p1, const Vector3& v1, const Vector3& p2,
                                    const Vector3& v2) {
    RelativeMotion m{};
    m.position = Vector3{p2.x - p1.x, 0.0f, p2.z - p1.z};
    m.velocity = Vector3{v2.x - v1.x, 0.0f, v2.z - v1.z};
    m.a = m.velocity.x * m.velocity.x + m.velocity.z * m.velocity.z;
    m.b = 2.0f * (m.position.x * m.velocity.x + m.position.z * m.velocity.z);
    m.c = m.position.x * m.position.x + m.position.z * m.position.z;
    return m;
}

float GEOM_closestApproachDistanceSq(const RelativeMotion& m, float* time) {
    // The lowest point of the parabola; for 4, -40, 100 it is t = 5. A negative time means the
    // movers were closest in the past. Near-equal velocities would divide by almost nothing, so
    // they use time 0.
    const float t = m.a < 0.001f ? 0.0f : -m.b / (2.0f * m.a);
    if (time) *time = t;
    return m.a * t * t + m.b * t + m.c;
}

float GEOM_timeToRange(const RelativeMotion& m, float range) {
    const float c = m.c - range * range;
    if (c <= 0.0f) return 0.0f; // already within range
    if (m.a < 0.001f) return -1.0f;
    const float disc = m.b * m.b - 4.0f * m.a * c;
    if (disc < 0.0f) return -1.0f;
    // The smaller root is the moment of entry. For range 4 the example gives c = 84, a
    // discriminant of 256 and t = (40 - 16) / 8 = 3. Since c is positive, both roots share a sign,
    // so a negative one means the range is never reached later.
    const float t = (-m.b - std::sqrt(disc)) / (2.0f * m.a);
    return t >= 0.0f ? t : -1.0f;
}

} // namespace AI
