// Game maths for the match engine, the AI, the presentation and the renderer: the minimum-cost
// assignment solver, ray/cylinder and ground-plane circle tests, ground-plane vector helpers
// (x across, z along the pitch, y up; headings in turns, 0 along +z, a quarter along +x),
// quaternions and the heading-steadiness tracker. The Matrix44 members live here too.
#pragma once
#include <cstdint>

#include "platform/math_types.h"

// ---- Assignment ----
enum { ASSIGN_MAX = 50 };
// Minimum-cost assignment of a row-major n x n cost matrix (n at most 50): column[row] receives
// each row's column. The low byte of the result is 1 when the augmenting row reduction finished
// within the step budget, 0 when the budget ran out (the assignment is complete either way).
// n outside 1..50 returns 0 and writes nothing.
int32_t ASSIGN_solveMinCost(const int32_t* costs, int32_t n, int32_t* column, int32_t budget);

// ---- Geometry ----
// The ray against the infinite cylinder: 1 when they meet. Parallel rays report t-in as the
// smallest positive float and t-out as the largest, with both normals -direction.
int32_t GEOM_rayCylinder(const Vector3* origin, const Vector3* direction, const Vector3* base,
                         const Vector3* axis, float radius, float* tIn, float* tOut,
                         float* tClosest, Vector3* normalIn, Vector3* normalOut);
void GEOM_cylinderNormal(const Vector3* base, const Vector3* axis, float radius,
                         const Vector3* point, Vector3* normal);
// Ground plane: 0 when P lies inside the circle, else the two tangent points (y = 0) and 1.
int32_t GEOM_circleTangentPoints(const Vector3* p, const Vector3* centre, float radius, Vector3* t1,
                                 Vector3* t2);
// Ground plane: the parameters along A + t (B - A) where the line meets the circle; 0 when it
// misses or when |B - A| squared is below 0.001 (then both outs are 0).
int32_t GEOM_lineCircleParams(const Vector3* a, const Vector3* b, const Vector3* centre,
                              float radius, float* t1, float* t2);
// out = {ground distance, dx, dz} with d = b - a.
void GEOM_groundDelta(const Vector3* a, const Vector3* b, float* out);
// As GEOM_groundDelta with the octagonal length max(|dx|, |dz|) + min(|dx|, |dz|) / 2.
void GEOM_groundDeltaApprox(const Vector3* a, const Vector3* b, float* out);
// GEOM_groundDeltaApprox plus the heading atan2(dx, dz) in turns as out[3].
void GEOM_groundDeltaHeading(const Vector3* a, const Vector3* b, float* out);
void GEOM_pointAtHeading(const Vector3* origin, float distance, float heading, Vector3* out);
void GEOM_distanceAndHeading(const Vector3* from, const Vector3* to, float* distance,
                             float* heading);
// The foot of the perpendicular from p onto the line ab, at p's height; a (height 0) when a and
// b lie within 0.2 of each other in both x and z.
void GEOM_footOnLine(Vector3* out, const Vector3& a, const Vector3& b, const Vector3& p);
// out = {L, L sin h, L cos h, 1024}.
void GEOM_polarVector(float length, float heading, float* out);

// ---- Quaternions (angles in turns) ----
void QUAT_fromAxisAngle(const Vector3* axis, float angle, Quaternion* out);
void QUAT_multiply(const Quaternion* a, const Quaternion* b, Quaternion* out);
// A zero quaternion is left unchanged.
void QUAT_normalize(const Quaternion* q, Quaternion* out);
void QUAT_identity(Quaternion* out);
void QUAT_nlerp(float t, const Quaternion* a, const Quaternion* b, Quaternion* out);
void QUAT_toMatrix(const Quaternion* q, Matrix44* out);

// ---- Heading steadiness ----
// Whether a player's heading has settled. The match tick is passed in by the caller.
struct HeadingTracker {
    float lastHeading;
    int32_t steadyCount;
    int32_t budget;
    uint8_t settled;
    int32_t tick;

    void Init(int32_t currentTick);
    void Update(float heading, int32_t currentTick);
    // 1 when settled or when the last update is more than one tick away.
    int32_t IsSettled(int32_t currentTick) const;
};
