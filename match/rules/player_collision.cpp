#include "match/rules/player_collision.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "match/ball.h"
#include "match/environment_collision.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "match/rules/rules_common.h"

namespace player_collision_detail {

using namespace rules_common;

AI::BoundarySegment g_nets[2][3];
AI::BoundarySegment g_outlines[2][4];
AI::BoundarySegment g_walls[4];
int g_wallCount;
AI::BodyPlacer g_placer;

// What the push-apart keeps on each player (by handle).
struct CollisionRecord {
    int32_t offUntil; // -1: off for good
    float nearest;
    int32_t overlapTick;
    int32_t overlapCount;
    int32_t checkTick;
};
CollisionRecord g_collisionRecords[22];

CollisionRecord* collisionRecordOf(const AI::MatchPlayer* player) {
    return perPlayer(g_collisionRecords, player);
}

bool collisionOn(const AI::MatchPlayer* player) {
    const CollisionRecord* r = collisionRecordOf(player);
    if (!r || !player->solidBody || player->offPitch) return false;
    return r->offUntil >= 0 && AI::MATCH_state().tick >= r->offUntil;
}

void place(AI::MatchPlayer* player, const Vector3& position) {
    if (g_placer)
        g_placer(player, position);
    else
        player->body.position = position;
}

void moveBy(AI::MatchPlayer* player, float dx, float dz) {
    Vector3 p = player->body.position;
    p.x += dx;
    p.z += dz;
    place(player, p);
}

// Moves a point to `reach` from a segment when it lies nearer but not on it; the way it moved.
bool awayFrom(const AI::BoundarySegment& s, const Vector3& point, float reach, float* dx,
              float* dz) {
    Vector3 c{};
    AI::GEOM_closestPointOnSegment(&c, s.end, s.start, point);
    const float ex = point.x - c.x, ez = point.z - c.z;
    const float d = std::sqrt(ex * ex + ez * ez);
    if (d >= reach || d == 0.0f) return false;
    *dx = ex / d * (reach - d);
    *dz = ez / d * (reach - d);
    return true;
}

// A push off the nets or the stadium that would take a player who stands off the pitch further
// from it is not made: what keeps a man on the pitch side of a board or a net must not keep one
// who has come past it from getting back (a dribble that carried him over a board left him
// behind it for the rest of the half, and a man who ran round a post behind the net stood there
// until the next kick-off).
bool awayFromPitch(const AI::MatchPlayer* player, float dx, float dz) {
    const Vector3& at = player->body.position;
    const float before = AI::FIELD_distanceToBoundary(at);
    const Vector3 moved{at.x + dx, at.y, at.z + dz};
    return before < 0.0f && AI::FIELD_distanceToBoundary(moved) < before;
}

// The push off a net segment, unless it takes him further off the pitch.
void pushOffNet(AI::MatchPlayer* player, const AI::BoundarySegment& segment) {
    float dx = 0.0f, dz = 0.0f;
    if (awayFrom(segment, player->body.position, 48.0f, &dx, &dz) && !awayFromPitch(player, dx, dz))
        moveBy(player, dx, dz);
}

} // namespace player_collision_detail

namespace AI {

using namespace player_collision_detail;

void BODY_setPlacer(BodyPlacer placer) {
    g_placer = placer;
}

void PLAYER_setCollisionOff(MatchPlayer* player, int untilTick) {
    if (CollisionRecord* r = collisionRecordOf(player)) r->offUntil = untilTick;
}

void FIELD_buildBoundarySegments(bool invisibleWalls) {
    const PitchGeometry& f = FIELD_get();
    const float g = f.goalHalfWidth, hw = f.halfWidth, hl = f.halfLength;
    const float area = 1056.0f, line = hl - 864.0f;
    std::memset(g_collisionRecords, 0, sizeof g_collisionRecords);
    for (int end = 0; end < 2; ++end) {
        const float s = end == 1 ? 1.0f : -1.0f;
        const float goal = s * hl, back = s * (hl + 120.0f);
        g_nets[end][0] = {{g, 0, goal}, {g, 0, back}};
        g_nets[end][1] = {{-g, 0, goal}, {-g, 0, back}};
        g_nets[end][2] = {{g, 0, back}, {-g, 0, back}};
        g_outlines[end][0] = {{area, 0, goal}, {-area, 0, goal}};
        g_outlines[end][1] = {{area, 0, goal}, {area, 0, s * line}};
        g_outlines[end][2] = {{-area, 0, goal}, {-area, 0, s * line}};
        g_outlines[end][3] = {{area, 0, s * line}, {-area, 0, s * line}};
    }
    g_wallCount = 0;
    if (invisibleWalls) {
        g_walls[0] = {{hw, 0, -hl}, {hw, 0, hl}};
        g_walls[1] = {{-hw, 0, -hl}, {-hw, 0, hl}};
        g_walls[2] = {{-hw, 0, -hl}, {hw, 0, -hl}};
        g_walls[3] = {{-hw, 0, hl}, {hw, 0, hl}};
        g_wallCount = 4;
    }
}

void FIELD_buildBoundary(bool invisibleWalls) {
    FIELD_buildBoundarySegments(invisibleWalls);
}

const BoundarySegment* FIELD_netSegments(int end) {
    return g_nets[end == 1 ? 1 : 0];
}

const BoundarySegment* FIELD_penaltyOutline(int end) {
    return g_outlines[end == 1 ? 1 : 0];
}

const BoundarySegment* FIELD_wallSegments(int* count) {
    if (count) *count = g_wallCount;
    return g_walls;
}

void PLAYER_pushOffSegment(MatchPlayer* player, const BoundarySegment& segment) {
    float dx = 0.0f, dz = 0.0f;
    if (awayFrom(segment, player->body.position, 48.0f, &dx, &dz)) moveBy(player, dx, dz);
}

void PLAYER_keepHeldBallOffSegment(MatchPlayer* player, const BoundarySegment& segment) {
    float dx = 0.0f, dz = 0.0f;
    if (awayFrom(segment, BALL_get().position, 8.0f, &dx, &dz)) moveBy(player, dx, dz);
}

void PLAYER_collidePlayers(MatchPlayer* player) {
    CollisionRecord* rec = collisionRecordOf(player);
    if (!rec) return;
    MatchState& m = MATCH_state();
    if (!collisionOn(player)) {
        rec->overlapCount = 0;
        rec->nearest = 0.0f;
        return;
    }
    if (rec->nearest > 144.0f && m.tick - rec->checkTick < 5) {
        rec->overlapCount = 0;
        return;
    }
    // The nearest distance is kept squared and rooted once at the end: the rounded square root
    // never decreases as its argument grows, so the root of the least square is the least of the
    // roots. The root of a pair is taken only when it may lie within reach; a square clearly
    // beyond reach squared (by a margin far wider than rounding) is beyond reach as a root too.
    const float reach = 2.0f * PLAYER_BODY_RADIUS;
    const float clearlyBeyond = reach * reach * 1.001f;
    const bool checkedThisTick = rec->checkTick == m.tick;
    float nearestSquared = std::numeric_limits<float>::infinity();
    // The player's place, read again whenever a push moves anybody.
    float x = player->body.position.x, z = player->body.position.z;
    for (int side = 0; side < 2; ++side) {
        // Pushing apart moves bodies only: the line-up stays as it is through the loop.
        const TeamRecord& team = MATCH_team(side);
        const int count = onPitchCount(side);
        for (int i = 0; i < count; ++i) {
            MatchPlayer* o = team.players[i];
            if (!o || o == player || o->offPitch) continue;
            const float dx = o->body.position.x - x;
            const float dz = o->body.position.z - z;
            const float squared = dx * dx + dz * dz;
            // Most pairs are neither the nearest so far nor near: nothing to look up for them.
            if (!(squared < nearestSquared) && squared > clearlyBeyond) continue;
            CollisionRecord* orec = collisionRecordOf(o);
            if (!orec) continue;
            if (squared < nearestSquared) nearestSquared = squared;
            if (squared > clearlyBeyond) continue;
            const float d = std::sqrt(squared);
            if (d > reach || d == 0.0f) continue;
            if (checkedThisTick || orec->checkTick == m.tick) continue;
            rec->overlapTick = m.tick;
            ++rec->overlapCount;
            float share = 1.0f;
            if (collisionOn(o)) {
                share = 0.5f;
                ++orec->overlapCount;
            }
            const float overlap = reach - d;
            const float ux = dx / d, uz = dz / d;
            moveBy(player, -ux * overlap * share, -uz * overlap * share);
            if (share < 1.0f)
                moveBy(o, ux * overlap * (1.0f - share), uz * overlap * (1.0f - share));
            x = player->body.position.x;
            z = player->body.position.z;
        }
    }
    const float nearest = std::sqrt(nearestSquared);
    rec->nearest = nearest < 1.0e9f ? nearest : 1.0e9f;
    if (rec->overlapTick != m.tick) rec->overlapCount = 0;
    rec->checkTick = m.tick;
}

void PLAYER_collideEnvironment(MatchPlayer* player) {
    if (!player) return;
    MatchState& m = MATCH_state();
    const PitchGeometry& f = FIELD_get();
    const BallState& ball = BALL_get();
    const bool scripted = (m.holdFlags & HOLD_SCRIPT) != 0;
    const int side = sideOf(player);
    if (isKeeper(player) && ball.owner == player && side >= 0 &&
        FIELD_isInPenaltyAreaOf(ownEnd(side), ball.position))
        for (const BoundarySegment& s : g_outlines[ownEnd(side)])
            PLAYER_keepHeldBallOffSegment(player, s);
    if (g_wallCount > 0 && !scripted)
        for (int i = 0; i < g_wallCount; ++i)
            PLAYER_pushOffSegment(player, g_walls[i]);
    const Vector3 p = player->body.position;
    if (std::fabs(p.x) < f.halfWidth - 48.0f && std::fabs(p.z) < f.halfLength - 48.0f) return;
    if (std::fabs(p.x) > 13000.0f || std::fabs(p.z) > 13000.0f || scripted) return;
    const float g = f.goalHalfWidth + 48.0f, hl = f.halfLength;
    if (std::fabs(p.x) <= g && p.z <= -hl + 48.0f && p.z > -hl - 120.0f - 48.0f) {
        for (const BoundarySegment& s : g_nets[0])
            pushOffNet(player, s);
    } else if (std::fabs(p.x) <= g && p.z > hl - 48.0f && p.z <= hl + 120.0f + 48.0f) {
        for (const BoundarySegment& s : g_nets[1])
            pushOffNet(player, s);
    } else {
        Vector3 q = player->body.position;
        if (FIELD_pushOffGroundSegments(&q, 48.0f) && !awayFromPitch(player, q.x - p.x, q.z - p.z))
            place(player, q);
    }
}

} // namespace AI
