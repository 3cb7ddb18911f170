#include "teamai/ai_geometry.h"

#include <cmath>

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

bool outside(float v, float e0, float e1) {
    return (v > e0 && v > e1) || (v < e0 && v < e1);
}

} // namespace ai_geometry_detail

namespace AI {

void GEOM_projectOnLine(const Vector3& a, const Vector3& b, const Vector3& p, float* t,
                        float* distance) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    *t = len2 > 0.0f ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2 : 0.0f;
    const float ex = p.x - (a.x + *t * dx), ez = p.z - (a.z + *t * dz);
    *distance = std::sqrt(ex * ex + ez * ez);
}

void GEOM_footOnLine(Vector3* out, const Vector3& a, const Vector3& b, const Vector3& p) {
    if (std::fabs(b.x - a.x) < 0.2f && std::fabs(b.z - a.z) < 0.2f) {
        *out = {a.x, 0.0f, a.z};
        return;
    }
    float planar = 0.0f, heading = 0.0f;
    GEOM_distanceAndHeading(&a, &b, &planar, &heading);
    const float length = ai_geometry_detail::distance3(a, b);
    const float s = ((b.z - a.z) * (p.x - b.x) - (p.z - b.z) * (b.x - a.x)) / length;
    GEOM_pointAtHeading(&p, s, heading - 0.25f, out);
}

bool GEOM_intersectLines(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                         Vector3* out) {
    using ai_geometry_detail::cross;
    const float pa[3] = {a.x, a.z, 1.0f}, pb[3] = {b.x, b.z, 1.0f};
    const float pc[3] = {c.x, c.z, 1.0f}, pd[3] = {d.x, d.z, 1.0f};
    float l1[3], l2[3], x[3];
    cross(pa, pb, l1);
    cross(pc, pd, l2);
    cross(l1, l2, x);
    if (x[2] == 0.0f) return false;
    *out = {x[0] / x[2], 0.0f, x[1] / x[2]};
    return true;
}

bool GEOM_intersectSegments(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                            Vector3* out) {
    using ai_geometry_detail::outside;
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
    return ai_geometry_detail::distance3(a->body.position, b->body.position) -
           ai_geometry_detail::distance3(na, nb);
}

} // namespace AI
