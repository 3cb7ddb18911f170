// The ball against everything it can strike besides the ground and the players: posts and
// crossbars, the goal nets from inside and outside, corner flags, the poles behind each goal,
// the stadium beyond the lines and (with the unlock) invisible walls. The earliest contact of a
// flight step is found by sweeping the ball from its previous to its new position; the goal
// itself is decided here when the ball crosses the goal mouth.
#pragma once
#include <cstdint>

#include "match/ball_path.h"
#include "platform/math_types.h"

namespace AI {

struct BallState;

enum BallContactKind : int {
    BALLC_NONE = 0,
    BALLC_POST = 1,
    BALLC_CROSSBAR = 2,
    BALLC_SIDE_WALL = 3,
    BALLC_END_WALL = 4,
    BALLC_ROOF_INSIDE = 5,
    BALLC_SIDE_INSIDE = 6,
    BALLC_BACK_INSIDE = 7,
    BALLC_ROOF_OUTSIDE = 8,
    BALLC_SIDE_OUTSIDE = 9,
    BALLC_BACK_OUTSIDE = 10,
    BALLC_CORNER_FLAG = 11,
    BALLC_POLE = 12,
};

// Goal and net limits for the current pitch and ball radius.
struct BallGoalGeometry {
    float hw, hl, ghw, pt, bt, cb, r;
    float bottomInner, bottomOuter, topInner, topOuter;
    float roofInside;  // underside height of a ball touching the roof from inside
    float roofOutside; // underside height of a ball lying on the roof
    float sideInside;  // |x| of a ball touching a side net from inside
    float sideOutside;
};
BallGoalGeometry BALL_computeNetGeometry(float radius);

// Runs the contact search of one flight step and resolves the earliest contact.
void BALL_frameContacts(BallState* ball, BallPath* path, BallPathEntry* entry);
// The stadium beyond the lines (only for a step already flagged out).
void BALL_stadiumContacts(BallState* ball, BallPath* path, BallPathEntry* entry);
void BALL_resolveContact(BallState* ball, BallPath* path, BallPathEntry* entry, int kind,
                         const Vector3& contact, const Vector3& centre);
bool BALL_sweepCircle(const float offset[2], const float direction[2], float radius2, float* t);
bool BALL_sweepPlane(float distance, float movement, float* t);
// The goal decision at the current step of the path.
void BALL_decideGoal(BallState* ball, BallPath* path, BallPathEntry* entry);
void BALL_netMotion(BallState* ball, BallPath* path);
void BALL_limitInNet(BallState* ball, BallPath* path);

void BALL_setCollisionSuppression();
void BALL_clearCollisionSuppression();
bool BALL_isCollisionSuppressed();

// Stadium collision geometry: axis-aligned boxes holding triangles with outward normals. The
// caller keeps the arrays alive until BALL_clearCollisionGeometry.
struct BallCollisionTriangle {
    Vector3 a, b, c;
    Vector3 normal;
};
struct BallCollisionObject {
    Vector3 boxMin, boxMax;
    const BallCollisionTriangle* triangles;
    int count;
};
void BALL_setCollisionGeometry(const BallCollisionObject* objects, int count);
void BALL_clearCollisionGeometry();
// Fraction of the step at the first stadium triangle struck (normal out), or -1.
float BALL_hitStadium(const Vector3& previous, const Vector3& position, float radius,
                      Vector3* normal);

// The unlocks that change the surroundings ("AI_UNLOCK/INVISIBLE_WALLS",
// "AI_UNLOCK/BEACH_BALL"), read at match set-up.
struct BallUnlocks {
    int invisibleWalls;
    int beachBall;
};
BallUnlocks& BALL_unlocks();

} // namespace AI
