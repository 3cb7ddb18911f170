/*
 * Works out what the ball strikes between the start and end of one step and turns it into a new
 * position and velocity on the path. BALL_frameContacts gathers candidates as fractions t of the
 * move, keeps the earliest, decides a goal from the crossing of the goal mouth and hands the
 * winner to BALL_resolveContact. Net contacts put the path in net mode 2, in which BALL_netMotion
 * steers the ball until it comes free. Faces are shifted by the ball's radius beforehand, so the
 * ball can be treated as a point. Suppression, unlocks and the stadium's triangles are file-wide
 * state that lasts until changed.
 */
#include "match/ball_goal.h"

#include <cmath>
#include <utility>

#include "match/ball.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"

namespace ball_goal_detail {

bool gSuppressed = false;
AI::BallUnlocks gUnlocks{};
const AI::BallCollisionObject* gObjects = nullptr;
int gObjectCount = 0;

struct GeometryCache {
    bool valid;
    float radius, halfWidth, halfLength, depthTop, depthBottom;
    AI::BallGoalGeometry geometry;
};
GeometryCache gCache{};

// A crossbar contact whose normal leans less than this along the pitch is on the bar's crown;
// a ball there slower than the roll along the pitch is rolled off at it (units per tick).
constexpr float kCrownLean = 0.05f;
constexpr float kCrownRoll = 0.5f;

// The sign used for ends and sides: 0 counts as negative.
float sgn(float v) {
    return v > 0.0f ? 1.0f : -1.0f;
}

Vector3 lerp(const Vector3& a, const Vector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

float dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The earliest contact found so far in a step.
struct Search {
    // A little over 1 because accept wants t strictly below it; a contact exactly at the end of
    // the move still counts, and BALL_frameContacts clamps the result to 1.
    float bestT = 1.001f;
    int kind = AI::BALLC_NONE;
    Vector3 centre{}; // the object's centre for the round objects
};

// A crossing of a plane described by signed values f0 (previous) and f1 (position), going from
// f0 < 0 to f1 >= 0.
bool crossing(float f0, float f1, float* t) {
    // f0 must be strictly negative, so a ball already on or past the plane is not caught again.
    // From -3 to 1 the distance is 3 of a movement of 4, giving t = 0.75.
    if (!(f0 < 0.0f && f1 >= 0.0f)) return false;
    return AI::BALL_sweepPlane(-f0, f1 - f0, t);
}

bool accept(Search& s, float t, int kind) {
    if (t < 0.0f || t >= s.bestT) return false;
    s.bestT = t;
    s.kind = kind;
    return true;
}

// Round objects in the ground plane (posts, corner flags, poles).
bool sweepRound(Search& s, const Vector3& prev, const Vector3& pos, float cx, float cz,
                float radius, int kind) {
    // radius is the object's plus the ball's, which reduces the ball to a point. Height plays no
    // part, so callers have to check it.
    const float offset[2] = {prev.x - cx, prev.z - cz};
    const float direction[2] = {pos.x - prev.x, pos.z - prev.z};
    float t;
    if (!AI::BALL_sweepCircle(offset, direction, radius * radius, &t)) return false;
    if (!accept(s, t, kind)) return false;
    s.centre = {cx, 0.0f, cz};
    return true;
}

// Height of the back net's limit plane at a given underside height, between the ground value and
// the roof value.
float backLimit(float bottom, float top, float roof, float y) {
    // A bottom of 100, top of 40 and roof of 80 give 85 at a height of 20, a quarter of the way
    // up. Heights beyond either end are clamped, and a roof of 0 or less skips the division.
    if (roof <= 0.0f) return bottom;
    float f = y / roof;
    if (f < 0.0f) f = 0.0f;
    if (f > 1.0f) f = 1.0f;
    return bottom + (top - bottom) * f;
}

float netDamping(const Vector3& v) {
    // The share of speed a net leaves: 0.4 up to a speed of 10, 0.3 at 20 and 0.2 from 30 on, with
    // no jump at 10.
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (speed < 10.0f) return 0.4f;
    return 0.5f - (speed < 30.0f ? speed : 30.0f) * 0.01f;
}

// Horizontal velocity mirrored about a ground-plane normal, scaled.
void mirrorHorizontal(Vector3* v, float nx, float nz, float scale) {
    const float speed = std::sqrt(v->x * v->x + v->z * v->z);
    if (speed == 0.0f) return;
    // The reversed heading points back to where the ball came from; the outgoing one lies as far
    // on the other side of the normal. Normal 0 and reversed 0.125 turns give -0.125.
    const float normalHeading = MATH_atan2(nx, nz);
    const float reversedHeading = MATH_atan2(-v->x, -v->z);
    const float heading = 2.0f * normalHeading - reversedHeading;
    v->x = speed * scale * MATH_sin(heading);
    v->z = speed * scale * MATH_cos(heading);
}

void markFrame(AI::BallPath* path) {
    if (path->events[AI::BPE_FRAME] < 0)
        path->events[AI::BPE_FRAME] = static_cast<int16_t>(path->step);
}

int16_t sideNetFlagKind(float x, float z) {
    // The net kind: 2 where x and z have opposite signs, 3 where they agree; the outside adds 4.
    // BALL_netMotion switches on the same numbers.
    return (sgn(x) != sgn(z)) ? 2 : 3;
}

float sideAnchorZ(const AI::BallGoalGeometry& g, float cz, float vz) {
    // Aims at where the ball would be 7.5 ticks on, held 2 units inside the net's floor. With hl
    // 100 and bottomInner 160, z 150 at speed 4 looks ahead to 180 and gives 158; z 110 at speed
    // -2 looks ahead to 95 and gives 102.
    const float h = cz + 7.5f * vz;
    const float s = sgn(cz);
    const float ah = std::fabs(h);
    if (ah > g.bottomInner) return s * (g.bottomInner - 2.0f);
    if (ah < g.hl) return s * (g.hl + 2.0f);
    return s * ah;
}

} // namespace ball_goal_detail

namespace AI {

BallUnlocks& BALL_unlocks() {
    return ball_goal_detail::gUnlocks;
}

void BALL_setCollisionSuppression() {
    ball_goal_detail::gSuppressed = true;
}
void BALL_clearCollisionSuppression() {
    ball_goal_detail::gSuppressed = false;
}
bool BALL_isCollisionSuppressed() {
    return ball_goal_detail::gSuppressed;
}

// The array is borrowed, not copied, so it has to outlive its use here. A null array or a count of
// 0 or less leaves both empty, so there is no count without an array.
void BALL_setCollisionGeometry(const BallCollisionObject* objects, int count) {
    ball_goal_detail::gObjects = count > 0 ? objects : nullptr;
    ball_goal_detail::gObjectCount = objects ? (count > 0 ? count : 0) : 0;
}

void BALL_clearCollisionGeometry() {
    BALL_setCollisionGeometry(nullptr, 0);
}

BallGoalGeometry BALL_computeNetGeometry(float radius) {
    using namespace ball_goal_detail;
    const PitchGeometry& p = FIELD_get();
    // Every flight step asks; the trigonometry is only redone when the pitch or the ball change.
    if (gCache.valid && gCache.radius == radius && gCache.halfWidth == p.halfWidth &&
        gCache.halfLength == p.halfLength && gCache.depthTop == p.netDepthTop &&
        gCache.depthBottom == p.netDepthBottom)
        return gCache.geometry;
    BallGoalGeometry g{};
    g.hw = p.halfWidth;
    g.hl = p.halfLength;
    g.ghw = p.goalHalfWidth;
    g.pt = p.postThickness;
    g.bt = p.barThickness;
    g.cb = p.crossbarHeight;
    g.r = radius;
    // Half the angle of the back net against the ground (an eighth of a turn when the net hangs
    // straight down).
    const float theta = 0.5f * MATH_atan2(g.bt * 0.5f + g.cb, p.netDepthBottom - p.netDepthTop);
    // A ball of radius r that touches both the ground and a net leaning at twice theta sits r /
    // tan(theta) in front of their meeting point; on the outer side the distance is r *
    // tan(theta). For a vertical net tan(theta) is 1 and both are simply r.
    const float tanTheta = MATH_tan(theta);
    g.bottomInner = g.hl + p.netDepthBottom - (tanTheta != 0.0f ? radius / tanTheta : 0.0f);
    g.bottomOuter = g.hl + p.netDepthBottom + radius * tanTheta;
    g.topInner = g.hl + p.netDepthTop - radius * tanTheta;
    g.topOuter = g.hl + p.netDepthTop + radius * tanTheta;
    // y is the ball's underside, so from inside the roof is met two radii early, while a ball on
    // top rests at the roof's own height. x is the centre, so the sides move by one radius each
    // way.
    g.roofInside = g.bt * 0.5f + g.cb - 2.0f * radius;
    g.roofOutside = g.bt * 0.5f + g.cb;
    g.sideInside = g.ghw + g.pt * 0.5f - radius;
    g.sideOutside = g.ghw + g.pt * 0.5f + radius;
    gCache = {true, radius, p.halfWidth, p.halfLength, p.netDepthTop, p.netDepthBottom, g};
    return g;
}

// Gives the smaller root, where the ball enters the circle. It may be negative or above 1, so
// callers check the range. From (-5, 0) moving (10, 0) against radius2 4: a = 100, b = -100, c =
// 21, disc = 1600, t = (100 - 40) / 200 = 0.3, which is x = -2.
bool BALL_sweepCircle(const float offset[2], const float direction[2], float radius2, float* t) {
    const float a = direction[0] * direction[0] + direction[1] * direction[1];
    if (a == 0.0f) return false;
    const float b = 2.0f * (offset[0] * direction[0] + offset[1] * direction[1]);
    const float c = offset[0] * offset[0] + offset[1] * offset[1] - radius2;
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f) return false;
    *t = (-b - std::sqrt(disc)) / (2.0f * a);
    return true;
}

bool BALL_sweepPlane(float distance, float movement, float* t) {
    const float m = std::fabs(movement);
    if (m < 0.0001f) return false;
    if (m < 1.0f && std::fabs(distance) >= m * 32768.0f) return false;
    *t = distance / movement;
    return true;
}

void BALL_decideGoal(BallState* ball, BallPath* path, BallPathEntry* entry) {
    if (path->events[BPE_GOAL] >= 0) return;
    const int step = path->step;
    // A ball that has already struck the stadium, or has been out for ten steps, can no longer
    // score: out since step 100, it still can in step 109 but not in 110.
    if (path->events[BPE_STADIUM] >= 0 && path->events[BPE_STADIUM] <= step) return;
    if (path->events[BPE_OUT] >= 0 && step >= path->events[BPE_OUT] + 10) return;
    entry->flags |= BPF_OUT | BPF_GOAL;
    path->events[BPE_GOAL] = static_cast<int16_t>(step);
    // Without a known last kicker and side the goal still counts, but no own goal is marked here.
    // The mark goes on the ball itself while the path is being predicted, not when the ball gets
    // there.
    if (ball->lastKicker && BALL_hooks().teamOf && BALL_hooks().attackEnd) {
        const int team = BALL_hooks().teamOf(ball->lastKicker);
        if (team >= 0) {
            const int end = path->position.z > 0.0f ? 1 : 0;
            if (end != BALL_hooks().attackEnd(team)) ball->flags |= BALLF_OWN_GOAL;
        }
    }
}

// Works on the velocity alone. Faces other than the one holding the ball turn an outward component
// into a quarter of it inward, so 8 becomes -2. Requiring the speed to point outward keeps the
// next step from flipping it back out. Kinds 5 to 8 pass unchanged.
void BALL_limitInNet(BallState* ball, BallPath* path) {
    const BallGoalGeometry g = BALL_computeNetGeometry(ball->radius);
    Vector3& v = path->velocity;
    const Vector3& p = path->position;
    const int kind = path->netContactKind;
    if ((kind == 1 || kind == 4) && std::fabs(p.x) >= g.sideInside &&
        (v.x > 0.0f) == (p.x > 0.0f) && v.x != 0.0f)
        v.x = -0.25f * v.x;
    if ((kind == 2 || kind == 3) && path->previousPosition.y >= g.roofInside && v.y > 0.0f)
        v.y = -0.25f * v.y;
    if (kind >= 1 && kind <= 3 && std::fabs(p.z) >= g.topInner && v.z != 0.0f &&
        (v.z > 0.0f) == (p.z > 0.0f))
        v.z = -0.25f * v.z;
}

// contact is where the ball stands at the moment of impact (y its underside); centre matters only
// for posts, flags, poles and the bar. Placing the ball at contact drops the rest of the tick's
// movement, which keeps it from ending beyond the surface.
void BALL_resolveContact(BallState* ball, BallPath* path, BallPathEntry* entry, int kind,
                         const Vector3& contact, const Vector3& centre) {
    using namespace ball_goal_detail;
    const BallGoalGeometry g = BALL_computeNetGeometry(ball->radius);
    const bool beach = gUnlocks.beachBall != 0;
    Vector3& v = path->velocity;
    Vector3& p = path->position;
    const Vector3 prev = path->previousPosition;
    switch (kind) {
    case BALLC_POST:
    case BALLC_CORNER_FLAG:
    case BALLC_POLE: {
        float restitution = kind == BALLC_POST ? 0.5f : (kind == BALLC_CORNER_FLAG ? 0.2f : 0.6f);
        const float horizontal = beach ? 1.0f : restitution;
        mirrorHorizontal(&v, contact.x - centre.x, contact.z - centre.z, horizontal);
        v.y *= restitution;
        markFrame(path);
        p = contact;
        if (kind == BALLC_POST) {
            path->spin = 0.0f;
            entry->flags |= BPF_POST;
        } else {
            entry->flags |= BPF_OBSTACLE;
        }
        break;
    }
    case BALLC_CROSSBAR: {
        // Normal in the (y, z) plane from the bar's centre to the ball's centre.
        float ny = contact.y + g.r - centre.y, nz = contact.z - centre.z;
        // The velocity is mirrored about the unit normal and halved: falling at 8 onto the very
        // top with vz 6 gives vy 4 and vz 3. With the centres coinciding there is no normal and
        // the mirror is left out.
        const float len = std::sqrt(ny * ny + nz * nz);
        if (len > 0.0f) {
            ny /= len;
            nz /= len;
            const float d = v.y * ny + v.z * nz;
            v.y = (v.y - 2.0f * d * ny) * 0.5f;
            v.z = (v.z - 2.0f * d * nz) * 0.5f;
        }
        v.x *= 0.75f;
        // The bar is round: a ball holds on it only on the very crown, and only while nothing
        // moves it along the pitch, where its bounces die away and it would lie there for good.
        // It rolls off the side it leans to (the side it moves to, the pitch side when it sits
        // dead on the crown).
        if (std::fabs(nz) < kCrownLean && std::fabs(v.z) < kCrownRoll) {
            const float side = nz != 0.0f    ? sgn(nz)
                               : v.z != 0.0f ? sgn(v.z)
                                             : -sgn(centre.z);
            v.z = side * kCrownRoll;
        }
        markFrame(path);
        entry->flags |= BPF_CROSSBAR;
        p = contact;
        break;
    }
    case BALLC_SIDE_WALL:
    case BALLC_END_WALL:
        entry->flags |= BPF_INVISIBLE_WALL;
        if (kind == BALLC_SIDE_WALL)
            v.x *= -0.75f;
        else
            v.z *= -0.75f;
        markFrame(path);
        p = contact;
        break;
    case BALLC_ROOF_INSIDE:
        path->netEntryPoint = prev;
        v.y = 0.0f;
        p = contact;
        BALL_decideGoal(ball, path, entry);
        entry->flags |= BPF_IN_NET | BPF_NET_ROOF_IN;
        path->netAnchor = {contact.x, 0.0f, contact.z};
        path->netContactKind = 1;
        path->netMode = 2;
        ball->firstBouncePoint = path->netAnchor;
        BALL_limitInNet(ball, path);
        v.x *= 0.5f;
        v.z *= 0.5f;
        // One unit below the roof the ball is on the free side, so BALL_netMotion, which runs
        // later in this same step, starts the release countdown at once. The one-unit shifts for
        // the side and back faces do the same.
        p.y = contact.y - 1.0f;
        break;
    case BALLC_SIDE_INSIDE:
    case BALLC_SIDE_OUTSIDE: {
        path->netEntryPoint = prev;
        p = contact;
        const bool inside = kind == BALLC_SIDE_INSIDE;
        if (inside && std::fabs(p.z) < g.topInner && std::fabs(prev.z) < g.topInner)
            BALL_decideGoal(ball, path, entry);
        const int netKind = sideNetFlagKind(p.x, p.z) + (inside ? 0 : 4);
        // Kind k takes bit 0x10000 << (k - 1), so 2 gives 0x20000 and 7 gives 0x400000; the back
        // net's constants for kinds 4 and 8 follow the same rule.
        entry->flags |= (0x10000u << (netKind - 1)) | BPF_IN_NET;
        path->netContactKind = netKind;
        path->netMode = 2;
        path->netAnchor = {contact.x, 0.0f, sideAnchorZ(g, contact.z, v.z)};
        ball->firstBouncePoint = path->netAnchor;
        if (inside) BALL_limitInNet(ball, path);
        const float k = netDamping(v);
        v.x = -k * v.x;
        v.y *= k;
        v.z *= k;
        // Inside: towards the goal's centre line; outside: away from it.
        p.x += (inside ? -1.0f : 1.0f) * sgn(p.x);
        break;
    }
    case BALLC_BACK_INSIDE: {
        path->netEntryPoint = prev;
        p = contact;
        BALL_decideGoal(ball, path, entry);
        entry->flags |= BPF_IN_NET | 0x80000u;
        path->netContactKind = 4;
        path->netMode = 2;
        float ax = p.x + 5.0f * v.x;
        // The anchor leads the ball by five ticks of sideways movement; if that passes the side
        // net it is put 16 units short of it.
        if (std::fabs(ax) > g.sideInside) ax = sgn(v.x) * (g.sideInside - 16.0f);
        path->netAnchor = {ax, 0.0f, contact.z};
        ball->firstBouncePoint = path->netAnchor;
        BALL_limitInNet(ball, path);
        const float k = netDamping(v);
        v.z = -k * v.z;
        v.x *= k;
        v.y *= k;
        p.z -= sgn(p.z);
        break;
    }
    case BALLC_ROOF_OUTSIDE:
        // The one net face that leaves position and velocity alone: the ball may sink below the
        // roof's level, and BALL_netMotion works out from the sag how the cloth answers.
        path->netEntryPoint = prev;
        entry->flags |= BPF_IN_NET | BPF_NET_ROOF_OUT;
        path->netContactKind = 5;
        path->netMode = 2;
        path->netAnchor = {contact.x, contact.y - 6.0f, contact.z};
        ball->firstBouncePoint = path->netAnchor;
        break;
    case BALLC_BACK_OUTSIDE: {
        path->netEntryPoint = prev;
        p = contact;
        entry->flags |= BPF_IN_NET | 0x800000u;
        path->netContactKind = 8;
        path->netMode = 2;
        const float az = sgn(contact.z) * g.bottomOuter;
        path->netAnchor = {contact.x, 0.0f, az};
        ball->firstBouncePoint = {contact.x, 0.0f, az};
        const float k = netDamping(v);
        v.z = -k * v.z;
        v.x *= k;
        v.y *= k;
        p.z += sgn(p.z);
        break;
    }
    default:
        break;
    }
}

// Only one contact, the earliest, is resolved per step. The sweeps treat planes as endless and
// ignore the axis along a post or bar, which is why contact points are checked against the
// object's extent afterwards.
void BALL_frameContacts(BallState* ball, BallPath* path, BallPathEntry* entry) {
    using namespace ball_goal_detail;
    const BallGoalGeometry g = BALL_computeNetGeometry(ball->radius);
    const Vector3 prev = path->previousPosition;
    const Vector3 pos = path->position;
    const float ax = std::fabs(pos.x), az = std::fabs(pos.z);
    const float apx = std::fabs(prev.x), apz = std::fabs(prev.z);
    const float r = g.r;
    const float maxZ = az > apz ? az : apz, minZ = az < apz ? az : apz;
    const float maxX = ax > apx ? ax : apx, minX = ax < apx ? ax : apx;
    const float minY = pos.y < prev.y ? pos.y : prev.y, maxY = pos.y > prev.y ? pos.y : prev.y;
    Search s;
    float goalT = -1.0f;

    // 1. Invisible walls.
    if (gUnlocks.invisibleWalls) {
        const float side = g.hw - r - 1.0f;
        if (ax > side) {
            s.bestT = ax != apx ? (side - apx) / (ax - apx) : 0.0f;
            s.kind = BALLC_SIDE_WALL;
        }
        const float end = g.hl - r - 1.0f;
        // The end wall leaves the goal open below the bar and between the posts, and falls away
        // once a goal is recorded.
        if (path->events[BPE_GOAL] < 0 && az > end &&
            (pos.y > g.bt * 0.5f + g.cb - r || ax > g.ghw + g.pt * 0.5f)) {
            float t;
            if (crossing(apz - end, az - end, &t) || apz > end) {
                if (apz > end) t = 0.0f;
                accept(s, t, BALLC_END_WALL);
            }
        }
    }

    // 2. Suppression (for the prediction of one special launch) keeps only the walls.
    if (!(gSuppressed && !(ball->flags & BALLF_HELD))) {
        // 3. Corner flags.
        if (az > g.hl - 32.0f && apz > g.hl - 32.0f && ax > g.hw - 32.0f && apx > g.hw - 32.0f &&
            pos.y < 80.0f)
            sweepRound(s, prev, pos, sgn(pos.x) * g.hw, sgn(pos.z) * g.hl, r + 1.0f,
                       BALLC_CORNER_FLAG);
        // 4. Poles behind the goals.
        if (az > g.hl + 128.0f && apz > g.hl + 128.0f && ax < 800.0f && apx < 800.0f &&
            pos.y < 168.0f)
            sweepRound(s, prev, pos, sgn(pos.x) * 284.0f, sgn(pos.z) * (g.hl + 234.4f), r + 4.0f,
                       BALLC_POLE);

        // In mode 2 neither the frame nor the net faces are tested, so the contact that caught the
        // ball is not found again; in mode 1 the tests resume.
        if (path->netMode == 2) {
            // 5. A netted ball is kept inside the net instead.
            BALL_limitInNet(ball, path);
        } else {
            // 6. Goal frame.
            if (minZ <= g.hl + r + 10.0f && maxZ >= g.hl - g.pt - r - 10.0f &&
                minX <= g.ghw + g.pt + r + 10.0f) {
                const float sz = sgn(pos.z);
                if (maxX >= g.ghw - r - 10.0f && minY <= g.bt * 0.5f + g.cb - r) {
                    // A copy, because the sweep ignores height: a hit above the bar's centre line
                    // is thrown away without losing the best contact so far.
                    Search post = s;
                    if (sweepRound(post, prev, pos, sgn(pos.x) * (g.ghw + g.pt * 0.5f),
                                   sz * (g.hl - g.pt * 0.5f), g.pt * 0.5f + r, BALLC_POST)) {
                        const Vector3 c = lerp(prev, pos, post.bestT);
                        if (c.y <= g.bt * 0.5f + g.cb - r) s = post;
                    }
                }
                if (maxY >= g.cb - r - 10.0f && minY <= g.cb + g.bt + r + 10.0f &&
                    minX <= g.ghw + g.pt * 0.5f + r) {
                    const float barY = g.cb + g.bt * 0.5f;
                    const float barZ = sz * (g.hl - g.pt * 0.5f);
                    const float offset[2] = {prev.y + r - barY, prev.z - barZ};
                    const float direction[2] = {pos.y - prev.y, pos.z - prev.z};
                    const float rad = g.bt * 0.5f + r;
                    float t;
                    if (BALL_sweepCircle(offset, direction, rad * rad, &t) && t >= 0.0f &&
                        t < s.bestT) {
                        const Vector3 c = lerp(prev, pos, t);
                        if (std::fabs(c.x) <= g.ghw + g.pt * 0.5f + r) {
                            accept(s, t, BALLC_CROSSBAR);
                            s.centre = {0.0f, barY, barZ};
                        }
                    }
                }
            }
            // 7. Inside the goal.
            if (apx <= g.sideInside + 32.0f && apz <= g.bottomInner && minY <= g.roofInside) {
                float t;
                // The back net slopes, so each end of the move is measured against the limit at
                // its own height. With apz 135 against 140 and az 138 against 130 the values are
                // -5 and 8, and t is 5 / 13, about 0.38.
                const float zl0 = backLimit(g.bottomInner, g.topInner, g.roofInside, prev.y);
                const float zl1 = backLimit(g.bottomInner, g.topInner, g.roofInside, pos.y);
                if (az >= g.topInner &&
                    (path->events[BPE_GOAL] >= 0 || MATCH_state().phase == 13 || apz < g.hl + r) &&
                    crossing(apz - zl0, az - zl1, &t))
                    accept(s, t, BALLC_BACK_INSIDE);
                if (az >= g.hl) {
                    // The plane of the side net runs on across the pitch, so a crossing counts
                    // only if the contact itself lies behind the goal line.
                    if (ax >= g.sideInside && crossing(apx - g.sideInside, ax - g.sideInside, &t)) {
                        const Vector3 c = lerp(prev, pos, t);
                        if (std::fabs(c.z) >= g.hl) accept(s, t, BALLC_SIDE_INSIDE);
                    }
                    if (pos.y >= g.roofInside &&
                        crossing(prev.y - g.roofInside, pos.y - g.roofInside, &t)) {
                        const Vector3 c = lerp(prev, pos, t);
                        if (std::fabs(c.z) >= g.hl) accept(s, t, BALLC_ROOF_INSIDE);
                    }
                    // The whole ball has to be over, so the mouth plane lies one radius behind the
                    // goal line.
                    const float mouth = g.hl + r;
                    if (apz <= mouth && mouth < az && crossing(apz - mouth, az - mouth, &t)) {
                        const Vector3 c = lerp(prev, pos, t);
                        if (std::fabs(c.x) <= g.sideInside && c.y <= g.roofInside) goalT = t;
                    }
                }
            }
            // 8. Outside the goal.
            if (maxZ >= g.hl && minZ <= g.bottomOuter && minX <= g.sideOutside &&
                minY <= g.roofOutside) {
                // Here the signs are reversed: values are negative while the ball is outside, so
                // crossing reports only inward movement through these faces.
                float t;
                if (az >= g.hl && ax <= g.sideOutside &&
                    crossing(g.sideOutside - apx, g.sideOutside - ax, &t)) {
                    const Vector3 c = lerp(prev, pos, t);
                    const float limit = backLimit(g.bottomOuter, g.topOuter, g.roofOutside, c.y);
                    if (std::fabs(c.z) >= g.hl && std::fabs(c.z) <= limit && c.y <= g.roofOutside)
                        accept(s, t, BALLC_SIDE_OUTSIDE);
                }
                if (crossing(g.roofOutside - prev.y, g.roofOutside - pos.y, &t)) {
                    const Vector3 c = lerp(prev, pos, t);
                    if (std::fabs(c.x) <= g.sideOutside && std::fabs(c.z) >= g.hl &&
                        std::fabs(c.z) <= g.topOuter)
                        accept(s, t, BALLC_ROOF_OUTSIDE);
                }
                if (az <= g.bottomOuter) {
                    const float zl0 = backLimit(g.bottomOuter, g.topOuter, g.roofOutside, prev.y);
                    const float zl1 = backLimit(g.bottomOuter, g.topOuter, g.roofOutside, pos.y);
                    if (crossing(zl0 - apz, zl1 - az, &t)) {
                        const Vector3 c = lerp(prev, pos, t);
                        if (std::fabs(c.x) <= g.sideOutside && c.y <= g.roofOutside)
                            accept(s, t, BALLC_BACK_OUTSIDE);
                    }
                }
            }
        }
    }

    // The goal is decided by the crossing of the goal mouth, unless something was struck first.
    if (goalT >= 0.0f && goalT <= s.bestT) BALL_decideGoal(ball, path, entry);

    // 9. Resolve the earliest contact.
    if (s.kind != BALLC_NONE) {
        float t = s.bestT;
        if (t > 1.0f) t = 1.0f;
        if (t < 0.0f) t = 0.0f;
        const Vector3 contact = lerp(prev, pos, t);
        BALL_resolveContact(ball, path, entry, s.kind, contact, s.centre);
        path->absX = std::fabs(path->position.x);
        path->absZ = std::fabs(path->position.z);
    }
}

// Returns the fraction of the move at which the ball first touches a triangle's face, or -1, in
// which case normal is not written. The radius is taken off as a distance along the normals, so
// they have to be of unit length.
float BALL_hitStadium(const Vector3& previous, const Vector3& position, float radius,
                      Vector3* normal) {
    using namespace ball_goal_detail;
    const Vector3 c0 = {previous.x, previous.y + radius, previous.z};
    const Vector3 c1 = {position.x, position.y + radius, position.z};
    const Vector3 d = {c1.x - c0.x, c1.y - c0.y, c1.z - c0.z};
    float best = 2.0f;
    for (int o = 0; o < gObjectCount; ++o) {
        const BallCollisionObject& obj = gObjects[o];
        // The box grown by the radius must meet the sweep (slab test).
        float tmin = 0.0f, tmax = 1.0f;
        const float lo[3] = {obj.boxMin.x - radius, obj.boxMin.y - radius, obj.boxMin.z - radius};
        const float hi[3] = {obj.boxMax.x + radius, obj.boxMax.y + radius, obj.boxMax.z + radius};
        const float o3[3] = {c0.x, c0.y, c0.z}, d3[3] = {d.x, d.y, d.z};
        bool meets = true;
        for (int a = 0; a < 3 && meets; ++a) {
            if (d3[a] == 0.0f) {
                if (o3[a] < lo[a] || o3[a] > hi[a]) meets = false;
                continue;
            }
            // The ball is inside the box from the latest entry to the earliest exit; spans of 0.2
            // to 0.5 on x and 0.6 to 0.9 on y have nothing in common, so the box is skipped.
            float t0 = (lo[a] - o3[a]) / d3[a], t1 = (hi[a] - o3[a]) / d3[a];
            if (t0 > t1) std::swap(t0, t1);
            if (t0 > tmin) tmin = t0;
            if (t1 < tmax) tmax = t1;
            if (tmin > tmax) meets = false;
        }
        if (!meets) continue;
        // Front faces first, then back faces with their normals flipped.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < obj.count; ++i) {
                const BallCollisionTriangle& tri = obj.triangles[i];
                Vector3 n = tri.normal;
                if (pass == 1) n = {-n.x, -n.y, -n.z};
                // Movement can oppose the normal in only one of the two passes, so a triangle is
                // hit from the side the ball comes from.
                if (dot(d, n) >= 0.0f) continue;
                const Vector3 a0 = {c0.x - tri.a.x, c0.y - tri.a.y, c0.z - tri.a.z};
                const Vector3 a1 = {c1.x - tri.a.x, c1.y - tri.a.y, c1.z - tri.a.z};
                const float f0 = dot(a0, n) - radius, f1 = dot(a1, n) - radius;
                // The ball must start clear of the plane and end with its surface through it: f0 6
                // and f1 -2 give t = 0.75.
                if (f0 < 0.0f || f1 >= 0.0f) continue;
                const float t = f0 / (f0 - f1);
                if (t >= best) continue;
                const Vector3 q = {c0.x + d.x * t - n.x * radius, c0.y + d.y * t - n.y * radius,
                                   c0.z + d.z * t - n.z * radius};
                // Barycentric test with a small tolerance.
                const Vector3 e0 = {tri.b.x - tri.a.x, tri.b.y - tri.a.y, tri.b.z - tri.a.z};
                const Vector3 e1 = {tri.c.x - tri.a.x, tri.c.y - tri.a.y, tri.c.z - tri.a.z};
                const Vector3 w = {q.x - tri.a.x, q.y - tri.a.y, q.z - tri.a.z};
                const float d00 = dot(e0, e0), d01 = dot(e0, e1), d11 = dot(e1, e1);
                const float d20 = dot(w, e0), d21 = dot(w, e1);
                const float den = d00 * d11 - d01 * d01;
                // A triangle without area has no barycentric coordinates, and the divisions below
                // would fail.
                if (den == 0.0f) continue;
                const float bv = (d11 * d20 - d01 * d21) / den;
                const float bw = (d00 * d21 - d01 * d20) / den;
                // The hundredth of slack helps keep a ball from slipping between two triangles
                // that share an edge.
                if (bv < -0.01f || bw < -0.01f || bv + bw > 1.01f) continue;
                best = t;
                *normal = n;
            }
        }
    }
    return best <= 1.0f ? best : -1.0f;
}

void BALL_stadiumContacts(BallState* ball, BallPath* path, BallPathEntry* entry) {
    using namespace ball_goal_detail;
    if (gSuppressed || gObjectCount == 0) return;
    Vector3 n{};
    const float t = BALL_hitStadium(path->previousPosition, path->position, ball->radius, &n);
    if (t < 0.0f) return;
    // Deflection off a still surface.
    const float e = gUnlocks.beachBall ? 1.0f : 0.4f;
    const float f = gUnlocks.beachBall ? 1.0f : 0.8f;
    Vector3& v = path->velocity;
    const float vn = dot(v, n);
    const Vector3 tangent = {v.x - vn * n.x, v.y - vn * n.y, v.z - vn * n.z};
    // The normal part is reversed and scaled by e, the tangent part scaled by f: 10 into the
    // surface and 5 along it become 4 away and 4 along. With both at 1 it is a perfect mirror.
    v.x -= (1.0f + e) * vn * n.x + (1.0f - f) * tangent.x;
    v.y -= (1.0f + e) * vn * n.y + (1.0f - f) * tangent.y;
    v.z -= (1.0f + e) * vn * n.z + (1.0f - f) * tangent.z;
    entry->flags |= BPF_OBSTACLE;
    path->position = lerp(path->previousPosition, path->position, t);
    if (path->events[BPE_STADIUM] < 0) path->events[BPE_STADIUM] = static_cast<int16_t>(path->step);
    path->absX = std::fabs(path->position.x);
    path->absZ = std::fabs(path->position.z);
}

// Kinds 1 to 4 hold the ball from inside the goal, 5 to 8 from outside. Kind 5, the top of the
// roof, is treated as a sagging cloth; the others brake the ball and draw it towards the anchor.
void BALL_netMotion(BallState* ball, BallPath* path) {
    using namespace ball_goal_detail;
    const BallGoalGeometry g = BALL_computeNetGeometry(ball->radius);
    Vector3& p = path->position;
    Vector3& v = path->velocity;
    const int kind = path->netContactKind;
    // Is the ball still pressed beyond the face that holds it? Compare the ball with a point on
    // the free side of that face.
    bool pressed = false;
    switch (kind) {
    case 1:
        pressed = p.y > g.roofInside; // the reference point lies low inside the goal
        break;
    case 2:
    case 3:
        pressed = std::fabs(p.x) > g.sideInside;
        break;
    case 4:
        pressed = std::fabs(p.z) < g.bottomInner + 16.0f &&
                  std::fabs(p.z) > backLimit(g.bottomInner, g.topInner, g.roofInside, p.y);
        break;
    case 5:
        pressed = p.y < g.roofOutside;
        break;
    case 6:
    case 7:
        pressed = std::fabs(p.x) < g.sideOutside;
        break;
    case 8:
        pressed = std::fabs(p.z) < backLimit(g.bottomOuter, g.topOuter, g.roofOutside, p.y);
        break;
    default:
        break;
    }
    if (!pressed) {
        // The forces below still act in this step. From the next one BALL_simulate only counts
        // down, and after 50 steps the net lets go altogether, unless a fresh contact brings mode
        // 2 back.
        path->netMode = 1;
        path->netCountdown = 50;
    }
    const float range = g.topOuter - g.hl;
    if (kind != 5) {
        v.x *= 0.75f;
        v.y *= 0.75f;
        v.z *= 0.75f;
        const float oldSpeed = std::sqrt(v.x * v.x + v.z * v.z);
        const Vector3 off = {path->netAnchor.x - p.x, path->netAnchor.y - p.y,
                             path->netAnchor.z - p.z};
        const float dist = std::sqrt(dot(off, off));
        // From 5 units outwards the pull is 0.8 per tick whatever the distance; nearer in it
        // fades, to 0.4 at 2.5 units, and a ball exactly at the anchor causes no division by zero.
        const float pull = 0.8f / (dist > 5.0f ? dist : 5.0f);
        v.x += off.x * pull;
        v.y += off.y * pull;
        v.z += off.z * pull;
        const float newSpeed = std::sqrt(v.x * v.x + v.z * v.z);
        // Only a pull that speeds the ball up is capped, at 16; a faster ball that is slowing
        // keeps its speed.
        if (newSpeed > oldSpeed && newSpeed > 16.0f) {
            v.x *= 16.0f / newSpeed;
            v.z *= 16.0f / newSpeed;
        }
        return;
    }
    // Lying on the roof.
    const float hs2 = v.x * v.x + v.z * v.z;
    // A ball coming down with more than 8 of horizontal speed skips off the roof: a fall of 12
    // gives 3.6 up, within the limits of 3 and 5, and a fifth of the horizontal speed stays.
    if (hs2 > 64.0f && v.y < 0.0f) {
        float up = -0.3f * v.y;
        if (up < 3.0f) up = 3.0f;
        if (up > 5.0f) up = 5.0f;
        v.y = up;
        v.x *= 0.2f;
        v.z *= 0.2f;
        return;
    }
    const float h = g.roofOutside - p.y;
    const float sideZ = p.z > 0.0f ? 1.0f : -1.0f;
    const float A = sideZ * g.topOuter - p.z;
    const float B = sideZ * g.hl - p.z;
    // How much longer the cloth gets when drawn from both edges down to the ball than when flat.
    // With a range of 40, the ball midway and 15 down, the two halves are 25 each and the stretch
    // is 10.
    const float stretch = std::sqrt(A * A + h * h) + std::sqrt(B * B + h * h) - range;
    if (stretch > 0.05f * range && v.y < 0.0f) {
        // The half sum bisects the directions from the ball to the two edges, which serves as the
        // cloth's normal.
        const float theta = 0.5f * GEOM_wrapTurns(MATH_atan2(A, h) + MATH_atan2(B, h));
        const Vector3 n = {0.0f, MATH_cos(theta), MATH_sin(theta)};
        if (v.y > -0.05f || (v.y > -0.25f && p.y < g.cb - 32.0f)) {
            v.x = 0.0f;
            v.z = 0.0f;
            // BALL_simulate adds gravity later in the same step, which nearly cancels this, so the
            // ball lies almost still in the sag.
            v.y = -ball->tuning.gravity;
        } else if (stretch < 0.1f * range) {
            v.y *= 0.8f;
        } else {
            const float speed = std::sqrt(dot(v, v));
            if (speed > 0.001f) {
                // u is the reversed direction of travel, so 2 * un * n - u is the direction
                // mirrored about the normal; the ball leaves along it at half speed.
                const Vector3 u = {-v.x / speed, -v.y / speed, -v.z / speed};
                const float un = dot(u, n);
                v = {speed * 0.5f * (2.0f * un * n.x - u.x), speed * 0.5f * (2.0f * un * n.y - u.y),
                     speed * 0.5f * (2.0f * un * n.z - u.z)};
            }
        }
    }
    if (std::fabs(p.x) > g.sideOutside) v.x = -v.x;
}

} // namespace AI
