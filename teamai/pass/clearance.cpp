/*
 * Chooses where a clearance goes and how long the ball flies. PASS_chooseClearance first asks
 * whether the clearance is urgent, then tries a row of finders, each proposing a heading limited
 * by how far the player must turn from his facing and by opponents close to the ball. The winning
 * heading, or the attack heading when no finder succeeds, is combined with a random strength,
 * shortened to stay on the pitch and turned into a target and flight ticks. Headings are in turns
 * and are wrapped before they are compared.
 */
#include "teamai/pass/clearance.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/ball_solvers.h"
#include "match/match_player.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/reach/reach.h"
#include "teamai/team_records.h"

namespace clearance_detail {

float facing(const AI::MatchPlayer* p) {
    return p->body.facing;
}

// The wrap measures the short way round: 0.45 and -0.45 are 0.1 apart, not 0.9.
float off(float a, float b) {
    return std::fabs(GEOM_wrapTurns(a - b));
}

// How far a clearance may fly along a heading and still land the margins inside the far goal
// line and (unless it is meant for touch) the touchlines. A long clearance from near halfway
// would otherwise land beyond the far goal line and hand the opponents a goal kick; aiming away
// from danger never means aiming out of play, except into touch on purpose under pressure.
float landingReach(const Vector3& from, float heading, float wanted, float lineMargin,
                   float touchMargin, bool toTouch) {
    const AI::PitchGeometry& field = AI::FIELD_get();
    // A point one unit along the heading gives the x and z shares of the direction, so the limits
    // follow the same heading convention as the final target.
    const Vector3 step = AI::PASS_pointAt(from, 1.0f, heading);
    const float dx = step.x - from.x, dz = step.z - from.z;
    float reach = wanted;
    auto limit = [&reach](float at, float d, float bound) {
        // A heading almost parallel to a line sets no limit; dividing by its tiny share would give
        // a meaningless room.
        if (std::fabs(d) < 1e-4f) return;
        // Distance along the heading until the coordinate meets the bound it moves towards. At 300
        // with a bound of 500 and a share of 0.5 the room is 400. A player already past that bound
        // gets a negative room, which the next line turns into 0.
        const float room = (d > 0.0f ? bound - at : -bound - at) / d;
        reach = std::min(reach, std::max(room, 0.0f));
    };
    limit(from.z, dz, field.halfLength - lineMargin);
    if (!toTouch) limit(from.x, dx, field.halfWidth - touchMargin);
    return reach;
}

} // namespace clearance_detail

namespace AI {

namespace cld = clearance_detail;

float PASS_getAttackHeading(const MatchPlayer* player) {
    return TEAM_attackSign(TEAM_of(player)) > 0.0f ? 0.0f : GEOM_wrapTurns(0.5f);
}

bool PASS_isStickTowardAttack(const MatchPlayer* player, float direction) {
    // 0.125 turn is 45 degrees to either side of the attack heading; exactly 45 does not count.
    return cld::off(direction, PASS_getAttackHeading(player)) < 0.125f;
}

bool PASS_isInGoalMouthWidth(const MatchPlayer* player) {
    return std::fabs(player->body.position.x) < FIELD_get().goalHalfWidth;
}

float PASS_estimateOpponentTimeAhead(const MatchPlayer* player, const Vector3& point,
                                     float topSpeed, float ticksAhead, int mode,
                                     int availableTicks) {
    Vector3 from{};
    // Starts the opponent where his present speed and travel heading take him in ticksAhead ticks;
    // with 0 he starts where he stands.
    from = PASS_pointAt(player->body.position, player->body.speed * ticksAhead,
                        PLAYER_travelHeading(player));
    return PASS_estimateOpponentTime(player, point, topSpeed, mode, from, availableTicks);
}

bool PASS_isLastMan(const MatchPlayer* player) {
    if (!PLAYER_isInOwnThird(player)) return false;
    const Vector3& p = player->body.position;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* m = TEAM_playerAt(player->side, i);
        if (!m || m == player || m->role == 0) continue;
        const Vector3& q = m->body.position;
        // These three tests leave as cover only a team-mate in the same half, no further from the
        // goal line, and within 45 degrees of straight back. For a player at x 0, z -700, a mate
        // at x 50, z -800 covers him (50 < 100), while one at x 150, z -800 does not.
        if ((q.z < 0.0f) != (p.z < 0.0f)) continue;
        if (std::fabs(q.z) < std::fabs(p.z)) continue;
        if (std::fabs(q.x - p.x) < std::fabs(q.z - p.z)) return false;
    }
    return true;
}

bool PASS_isClearanceUrgent(const MatchPlayer* player) {
    const Vector3& p = player->body.position;
    // The product is negative in the own half whichever way the side attacks, so standing in the
    // opponents' penalty area does not qualify.
    const bool ownHalf = TEAM_attackSign(TEAM_of(player)) * p.z < 0.0f;
    if (!(ownHalf && FIELD_isInPenaltyArea(p)) && !PASS_isLastMan(player)) return false;
    const Vector3& ball = BALL_get().position;
    // The closer the ball is to goal, the earlier an opponent counts as a threat. The goal area is
    // asked first because it lies inside the penalty area and would otherwise get 80. The time
    // compared with this limit is the opponent's to the player, not to the ball.
    const float limit = FIELD_isInGoalArea(ball)      ? 90.0f
                        : FIELD_isInPenaltyArea(ball) ? 80.0f
                                                      : 40.0f;
    const int opp = player->side == 1 ? 0 : 1;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* o = TEAM_playerAt(opp, i);
        if (o && PASS_estimateOpponentTimeAhead(o, p, 9.0f, 0.0f, 2, 1000) < limit) return true;
    }
    return false;
}

bool PASS_isDirectionBlocked(const MatchPlayer* player, float direction) {
    const Vector3& ball = BALL_get().position;
    const int opp = player->side == 1 ? 0 : 1;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* o = TEAM_playerAt(opp, i);
        // Distance and bearing are both taken from the ball, where the kick starts, not from the
        // player.
        if (!o || PASS_planarDistance(o->body.position, ball) >= 160.0f) continue;
        if (cld::off(PASS_bearing(ball, o->body.position), direction) < 1.0f / 24.0f) return true;
    }
    return false;
}

// Weighs the attack heading and the headings 20 degrees (1/18 turn) to either side of it by how
// far the player must turn. The heading is also written when it is blocked, so it counts only when
// the result is true; PASS_chooseClearance copies it only then.
bool PASS_findForwardClearance(const MatchPlayer* player, float range, float* out) {
    const float F = cld::facing(player);
    const float A = PASS_getAttackHeading(player);
    float best = range;
    bool found = false;
    const float first[2] = {A, GEOM_wrapTurns(A - 1.0f / 18.0f)};
    for (float c : first) {
        const float angle = cld::off(F, c);
        // A blocked heading does not lower best, so one that needs a wider turn can still be taken
        // after it.
        if (angle < best) {
            *out = c;
            if (PASS_isDirectionBlocked(player, c)) {
                found = false;
            } else {
                best = angle;
                found = true;
            }
        }
    }
    const float last = GEOM_wrapTurns(A + 1.0f / 18.0f);
    if (cld::off(F, last) < best) {
        *out = last;
        return !PASS_isDirectionBlocked(player, last);
    }
    return found;
}

bool PASS_tryStickClearance(const MatchPlayer* player, float direction, float range, float* out) {
    // With a range of 0.5, only a direction exactly opposite to the facing is refused here.
    if (cld::off(cld::facing(player), direction) >= range) return false;
    *out = direction;
    return !PASS_isDirectionBlocked(player, direction);
}

bool PASS_findSideClearance(const MatchPlayer* player, float range, float* out) {
    const float F = cld::facing(player);
    if (FIELD_dirPointsAtOwnGoalArea(player, F)) return false;
    const bool towardPlusZ = TEAM_attackSign(TEAM_of(player)) > 0.0f;
    for (int k = 0; k <= 10; ++k) {
        // Sweeps from 75 degrees on one side of the facing to 75 on the other in steps of 15. The
        // first free heading wins, not the one nearest the facing.
        const float e = -0.2083f + float(k) / 24.0f;
        const float h = GEOM_wrapTurns(F + e);
        // Keeps headings that do not lead back: within a quarter turn of 0 for a side attacking
        // +z, at least a quarter turn from 0 for the other.
        if (towardPlusZ ? std::fabs(h) > 0.25f : std::fabs(h) < 0.25f) continue;
        if (cld::off(h, F) < range && !PASS_isDirectionBlocked(player, h)) {
            *out = h;
            return true;
        }
    }
    return false;
}

bool PASS_findTouchlineClearance(const MatchPlayer* player, float range, float* out) {
    // The loop below ends at 1/6 turn, so a smaller range leaves nothing to try.
    if (!(range > 1.0f / 6.0f)) return false;
    const Vector3& p = player->body.position;
    // A point on the own goal line on the player's side of the pitch. A turn is tried only while
    // it is wider than the angle between his facing and this point. An x of 0 counts as the
    // negative side.
    const Vector3 C{p.x > 0.0f ? 480.0f : -480.0f, 0.0f, TEAM_ownGoalZ(TEAM_of(player))};
    const float c = PASS_bearing(p, C);
    const float F = cld::facing(player);
    const float A = PASS_getAttackHeading(player);
    // Widest turn first, then 20 degrees less each time: the 0.2778 passed by PASS_chooseClearance
    // gives about 100, 80 and 60 degrees.
    for (float a = range; a > 1.0f / 6.0f; a -= 1.0f / 18.0f) {
        if (cld::off(F, c) >= a) continue;
        const float plus = GEOM_wrapTurns(F + a);
        const bool towardTouchline = p.x > 0.0f ? plus > 0.0f : plus <= 0.0f;
        // Turns to the side that points at his touchline. At x 300 with facing 0.4 and a = 0.2778,
        // plus is 0.6778, wrapped to -0.3222; that points away, so the candidate is 0.4 - 0.2778 =
        // 0.1222.
        const float candidate = towardTouchline ? plus : GEOM_wrapTurns(F - a);
        // A player facing his own goal area turns only so far: a ball cleared towards the
        // touchline but still back towards his own goal line lands by his corner flag or over
        // the line. Such a heading is no clearance.
        if (cld::off(candidate, A) > 0.25f) continue;
        *out = candidate;
        if (!PASS_isDirectionBlocked(player, candidate)) return true;
    }
    return false;
}

bool PASS_chooseClearance(const MatchPlayer* player, float stickDirection, Vector3* outTarget,
                          int* outTicks) {
    float direction = PASS_getAttackHeading(player);
    float found = direction;
    bool toTouch = false;
    // Under pressure the turn must stay below about 100 degrees, and touch is the last resort.
    // Only that case sets toTouch, which lifts the touchline limit in landingReach but keeps the
    // far goal line's.
    if (PASS_isClearanceUrgent(player)) {
        if (PASS_findForwardClearance(player, 0.2778f, &found) ||
            (PASS_isInGoalMouthWidth(player) && PASS_findSideClearance(player, 0.2778f, &found))) {
            direction = found;
        } else if (PASS_findTouchlineClearance(player, 0.2778f, &found)) {
            direction = found;
            toTouch = true;
        }
    } else if ((PASS_isStickTowardAttack(player, stickDirection) &&
                PASS_tryStickClearance(player, stickDirection, 0.5f, &found)) ||
               PASS_findForwardClearance(player, 0.5f, &found)) {
        direction = found;
    }
    // When nothing was found, direction is still the attack heading, even if an opponent blocks
    // it, so there is a target in every case.
    const SettingsDatabase& db = SettingsDatabase::Instance();
    const float maxD = float(db.GetInt("MAX_USER_CLEARANCE_DIST")) * 16.0f;
    const float minD = float(db.GetInt("MIN_USER_CLEARANCE_DIST")) * 16.0f;
    const float maxH = float(db.GetInt("MAX_USER_CLEARANCE_HEIGHT")) * 16.0f;
    const float minH = float(db.GetInt("MIN_USER_CLEARANCE_HEIGHT")) * 16.0f;
    // One roll sets both length and height, so a longer kick is also a higher one. A roll of 50
    // gives 0.6; with maxD 640 and minD 160 the wanted distance is 640 * 0.6 + 160 = 544 before
    // shortening.
    const float r = float(GAMERAND_range(0, 100)) * 0.002f + 0.5f;
    const float lineMargin = float(db.GetInt("CLEARANCE_FAR_LINE_MARGIN")) * 16.0f;
    const float touchMargin = float(db.GetInt("CLEARANCE_TOUCHLINE_MARGIN")) * 16.0f;
    // Shortened to land in play, but never below half the shortest clearance: a clearer standing
    // close to a line still kicks the ball well away.
    const float reach =
        std::max(cld::landingReach(player->body.position, direction, maxD * r + minD, lineMargin,
                                   touchMargin, toTouch),
                 std::min(0.5f * minD, maxD * r + minD));
    Vector3 target{};
    target = PASS_pointAt(player->body.position, reach, direction);
    target.y = 0.0f;
    *outTarget = target;
    Vector3 ground = BALL_get().position;
    ground.y = 0.0f;
    // The flight time comes from the height alone, so shortening the reach does not change it. A
    // result of zero or less becomes 1 tick.
    const int ticks = BALL_solveFlightTime(ground, 0.0f, maxH * r + minH);
    *outTicks = ticks > 0 ? ticks : 1;
    return true;
}

} // namespace AI
