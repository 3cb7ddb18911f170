/*
 * Answers who gets to a spot on the pitch first, and which spots ahead of a team-mate are worth
 * passing to. Small ground-plane helpers for distance, heading, thirds and margins feed run-time
 * estimates, and those estimates decide the first man to a point. For lead passes,
 * CPU_buildLeadPoints lists nine candidates in order of preference, and CPU_isLeadPointReachable
 * times one candidate, has CPU_isLeadPointSafe weigh the opponents and then tests the cone from
 * passer to point. Nothing here keeps state of its own: players, ball, pitch and the CPU survey
 * are read as they stand at the call.
 */
#include "teamai/reach/reach.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/interception.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "system/game_maths.h"
#include "system/settings_database.h"
#include "teamai/cpu/cpu_services.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/cpu/pass/cpu_through_cross.h"
#include "teamai/pass/cpu_pass_search.h"
#include "teamai/pass/region_diagram.h"
#include "teamai/pass/regions.h"
#include "teamai/team_records.h"

namespace reach_detail {

using AI::MatchPlayer;

bool isFallen(const MatchPlayer* p) {
    return p->state == 6 || p->state == 7;
}

// The fastest usable player of a side to the point (null when none), with his time.
MatchPlayer* fastestTo(int side, const MatchPlayer* skip, const Vector3& point, bool keepers,
                       float* best) {
    const float hl = AI::FIELD_get().halfLength;
    MatchPlayer* winner = nullptr;
    *best = 60000.0f;
    for (int i = 0; i < AI::MATCH_team(side).count; ++i) {
        MatchPlayer* p = AI::TEAM_playerAt(side, i);
        if (!p || p == skip) continue;
        if (p->state == 44 || p->state == 33 || p->state == 34 || p->state == 36 || isFallen(p))
            continue;
        // Goalkeepers count only when the caller asks for them and the point lies between the goal
        // lines.
        if (p->role == 0 && (!keepers || std::fabs(point.z) > hl)) continue;
        // The sniper target ends the search at once with time 0, even if an earlier player had a
        // shorter estimate. The state filter above still comes first, so he is passed over while
        // he is in one of those states.
        if (keepers && p == AI::PASS_getSniperTarget()) {
            *best = 0.0f;
            return p;
        }
        const float top = p->body.maxSpeed > 0.0f ? p->body.maxSpeed : AI::PLAYER_getSprintSpeed(p);
        const float t = AI::PLAYER_estimateTimeToPoint(p, point, top, -1.0f);
        // Strictly less, so on equal times the lower roster index wins. With no winner the time
        // stays at 60000, which callers can compare as very late.
        if (t < *best) {
            *best = t;
            winner = p;
        }
    }
    return winner;
}

} // namespace reach_detail

namespace AI {

namespace rd = reach_detail;

InterceptRunner PLAYER_interceptRunner(const MatchPlayer* player) {
    InterceptRunner r{};
    r.position = player->body.position;
    r.travelHeading = PLAYER_travelHeading(player);
    r.facing = player->body.facing;
    r.speed = player->body.speed;
    return r;
}

float PLAYER_travelHeading(const MatchPlayer* player) {
    return player->body.locomotionHeading;
}

bool PLAYER_isInAttackingThird(const MatchPlayer* player) {
    // The centre line is z 0, so the outer thirds begin a sixth of the length from it: on a pitch
    // 6000 long, at 1000. The attack sign mirrors z so that one test serves both sides.
    return TEAM_attackSign(TEAM_of(player)) * player->body.position.z > FIELD_get().length / 6.0f;
}

bool PLAYER_isInOwnThird(const MatchPlayer* player) {
    return TEAM_attackSign(TEAM_of(player)) * player->body.position.z < -FIELD_get().length / 6.0f;
}

float PLAYER_distanceTo(const MatchPlayer* a, const MatchPlayer* b) {
    return GEOM_groundDistance(a->body.position, b->body.position);
}

float PLAYER_distanceToPoint(const MatchPlayer* player, float x, float z) {
    return GEOM_groundDistance(player->body.position, Vector3{x, 0.0f, z});
}

float PLAYER_octagonalDistance(const MatchPlayer* a, const MatchPlayer* b) {
    return GEOM_approxLength2D(b->body.position.x - a->body.position.x,
                               b->body.position.z - a->body.position.z);
}

float GEOM_groundDistanceSquared(const Vector3& p, const Vector3& q) {
    const float dx = q.x - p.x, dz = q.z - p.z;
    return dx * dx + dz * dz;
}

// The bounds are strict: with a half width of 1000 and a margin of 200, x must lie between -800
// and 800, and a point exactly on 800 is outside.
bool FIELD_isInsideMargin(const Vector3& p, float margin) {
    const PitchGeometry& f = FIELD_get();
    return p.x < f.halfWidth - margin && p.x > margin - f.halfWidth &&
           p.z < f.halfLength - margin && p.z > margin - f.halfLength;
}

bool FIELD_isInsideMargin200(const Vector3& point) {
    return FIELD_isInsideMargin(point, 200.0f);
}

bool PLAYER_isPointWithinAngle(const MatchPlayer* player, const Vector3& point, float maxAngle,
                               float direction, float* angle) {
    const float a =
        std::fabs(MOVE_reduceTurn(GEOM_headingTo(player->body.position, point) - direction));
    // Written before the comparison, so the caller gets the angle even when the answer is false.
    if (angle) *angle = a;
    return a < maxAngle;
}

float SPACE_getPlayerRegionArea(const MatchPlayer* player) {
    const int site = REGION_siteIndexOf(player, 5);
    // The site number must fit the uint8_t cast below; anything outside 0 to 254 yields an area of
    // 0.
    if (site < 0 || site > 254) return 0.0f;
    return SPACE_getRegionArea(REGION_getDiagram(5), uint8_t(site));
}

// A flat 7 units per tick, whatever the player's speed or heading: 700 units take 100 ticks.
float PLAYER_estimateRunTicks(const MatchPlayer* player, const Vector3& point) {
    return GEOM_groundDistance(player->body.position, point) / 7.0f;
}

float PLAYER_estimateTimeToPoint(const MatchPlayer* player, const Vector3& point, float topSpeed,
                                 float distance) {
    // A negative distance asks for it to be measured here. A distance passed in replaces only the
    // length of the run; the heading still comes from the point.
    if (distance < 0.0f) distance = GEOM_groundDistance(player->body.position, point);
    return PLAYER_estimateReachTime(PLAYER_interceptRunner(player), distance,
                                    GEOM_headingTo(player->body.position, point), topSpeed);
}

MatchPlayer* CPU_findFirstToPoint(const MatchPlayer* player, const Vector3& point) {
    const PitchGeometry& f = FIELD_get();
    Vector3 p = point;
    // A point up to 160 outside the lines is pulled onto the pitch, and one farther out is judged
    // where it lies.
    if (std::fabs(p.x) < f.halfWidth + 160.0f && std::fabs(p.z) < f.halfLength + 160.0f)
        FIELD_clampToPitchMargin(&p.x, &p.z, 96.0f);
    float mateTime = 0.0f, opponentTime = 0.0f;
    MatchPlayer* mate = rd::fastestTo(player->side, player, p, true, &mateTime);
    if (mate && mateTime == 0.0f && mate == PASS_getSniperTarget()) return mate;
    MatchPlayer* opponent = rd::fastestTo(1 - player->side, nullptr, p, false, &opponentTime);
    // The opponent must be clearly quicker: if he needs 50 ticks, the mate must need more than 65,
    // since (65 - 5) / 50 is 1.2. Without a mate, mateTime is 60000 and the opponent normally
    // wins. The test for a positive time also guards the division.
    if (opponent && opponentTime > 0.0f && (mateTime - 5.0f) / opponentTime > 1.2f) return opponent;
    return mate;
}

MatchPlayer* TEAM_findDistributionReceiver(const MatchPlayer* player, const Vector3& point, int,
                                           bool penalise) {
    const PitchGeometry& f = FIELD_get();
    if (std::fabs(point.x) > f.halfWidth + 160.0f || std::fabs(point.z) > f.halfLength + 160.0f)
        return nullptr;
    Vector3 p = point;
    FIELD_clampToPitchMargin(&p.x, &p.z, 96.0f);
    // Without a player, side 0 is searched as the own side, and nobody is left out as the passer.
    const MatchPlayer* reference = player ? player : TEAM_playerAt(0, 0);
    if (!reference) return nullptr;
    const auto excluded = [](const MatchPlayer* q) {
        return q->state == 7 || q->state == 36 || q->state == 44;
    };
    float best = 2.0f * f.length * f.length;
    MatchPlayer* winner = nullptr;
    const int side = reference->side;
    for (int i = 0; i < MATCH_team(side).count; ++i) {
        MatchPlayer* q = TEAM_playerAt(side, i);
        if (!q || q == player || excluded(q)) continue;
        const float d = GEOM_groundDistanceSquared(q->body.position, p);
        if (d < best) {
            best = d;
            winner = q;
        }
    }
    const float penalty =
        penalise ? SettingsDatabase::Instance().GetFloat("FORCE_TEAMMATE_ADVANTAGE") * 48.0f : 0.0f;
    // Opponents compete against the best mate's squared distance and must beat it strictly, so a
    // tie stays with the mate. Their goalkeeper is left out, while the own one may be chosen.
    for (int i = 0; i < MATCH_team(1 - side).count; ++i) {
        MatchPlayer* q = TEAM_playerAt(1 - side, i);
        if (!q || q->role == 0 || excluded(q)) continue;
        const float d = GEOM_groundDistanceSquared(q->body.position, p) + penalty;
        if (d < best) {
            best = d;
            winner = q;
        }
    }
    return winner;
}

bool PASS_isOpenForThrow(const MatchPlayer* player, const MatchPlayer* mate, float maxDistance,
                         float minDistance, float direction, float angle) {
    const Vector3& ball = BALL_get().position;
    const Vector3& m = mate->body.position;
    const float dx = m.x - ball.x, dz = m.z - ball.z;
    const float d = GEOM_approxLength2D(dx, dz);
    // An outfield thrower may cover at most 70% of the range lengthwise: with a maximum of 1000, a
    // mate 750 up the pitch is refused even if he is within range.
    if (player->role != 0 && std::fabs(dz) > 0.7f * maxDistance) return false;
    if (d < minDistance || d > maxDistance) return false;
    return std::fabs(MOVE_reduceTurn(GEOM_headingTo(ball, m) - direction)) <= angle;
}

void CPU_buildLeadPoints(const MatchPlayer* passer, const MatchPlayer* receiver, float ballSpeed,
                         Vector3 out[9]) {
    const PitchGeometry& f = FIELD_get();
    const float goal = TEAM_attackSign(TEAM_of(passer)) * f.halfLength;
    const Vector3& r = receiver->body.position;
    // In the attacking third the points nearest the goal centre come first, elsewhere those
    // nearest the receiver himself.
    const Vector3 reference = PLAYER_isInAttackingThird(receiver) ? Vector3{0.0f, 0.0f, goal} : r;
    const float d =
        GEOM_approxLength2D(passer->body.position.x - r.x, passer->body.position.z - r.z);
    const float h = GEOM_headingTo(r, passer->body.position);
    const float c = std::max(ballSpeed > 0.0f ? d / ballSpeed - 5.0f : 1.0f, 1.0f);
    // The ring grows with the ball's flight time. From 600 away at ball speed 20, c is 30 - 5 =
    // 25, and a receiver moving at 3 gets (3 + 7) * 25 * 0.5 = 125. Without a ball speed c is 1,
    // which normally leaves the minimum of 50.
    const float e = std::clamp((receiver->body.speed + 7.0f) * c * 0.5f, 50.0f, 300.0f);
    // Turns are counted from the heading towards the passer: a quarter turn is square to him,
    // 0.375 slants away from him, and the last point is a short step to meet the ball.
    const float ring[9][2] = {{0.25f, e},      {0.25f, e / 2},   {-0.25f, e},
                              {-0.25f, e / 2}, {0.375f, e},      {0.375f, e / 2},
                              {-0.375f, e},    {-0.375f, e / 2}, {0.0f, e / 4}};
    struct Keyed {
        Vector3 point;
        int key;
    } points[9];
    const bool ownHalf = TEAM_attackSign(TEAM_of(receiver)) * r.z < 0.0f;
    for (int i = 0; i < 9; ++i) {
        Vector3 q{};
        GEOM_pointAtHeading(&r, ring[i][1], MOVE_reduceTurn(h + ring[i][0]), &q);
        // Needs a half width of at least 800, because std::clamp is undefined when its bounds
        // cross.
        q.x = std::clamp(q.x, 800.0f - f.halfWidth, f.halfWidth - 800.0f);
        // A point farther from the goal line than the receiver keeps half its setback in his own
        // half, so 100 back becomes 50. Elsewhere it is moved level with him.
        if (std::fabs(q.z - goal) > std::fabs(r.z - goal)) {
            if (ownHalf)
                q.z = r.z + (q.z - r.z) * 0.5f;
            else
                q.z = r.z;
        }
        q.y = 0.0f;
        points[i] = {q, -int(GEOM_approxLength2D(q.x - reference.x, q.z - reference.z))};
    }
    // Keys are negated distances, so descending order puts the nearest point first. The stable
    // sort keeps ring order where the whole-number distances tie.
    std::stable_sort(points, points + 9,
                     [](const Keyed& a, const Keyed& b) { return a.key > b.key; });
    for (int i = 0; i < 9; ++i)
        out[i] = points[i].point;
}

bool CPU_isLeadPointReachable(const MatchPlayer* passer, const MatchPlayer* receiver,
                              const Vector3& point, int, float ballSpeed, float* ticks,
                              bool contested) {
    const float flight = GEOM_groundDistance(passer->body.position, point);
    // Ball and receiver must both have arrived, so the slower of the two sets the time.
    const float t = std::max(PLAYER_estimateRunTicks(receiver, point),
                             ballSpeed > 0.0f ? flight / ballSpeed : 0.0f);
    if (ticks) *ticks = t;
    if (!CPU_isLeadPointSafe(receiver, point, t, 15.0f, contested)) return false;
    // In the attacking third the cone is tested with only half the time.
    const float span = PLAYER_isInAttackingThird(receiver) ? t * 0.5f : t;
    return CPU_isConeClear(passer, receiver, point, flight, span, CPU_survey().opponentsNow,
                           contested);
}

bool CPU_isLeadPointSafe(const MatchPlayer* receiver, const Vector3& point, float ticks,
                         float margin, bool contested) {
    if (!FIELD_isInsideMargin200(point)) return false;
    TeamRecord& opponents = MATCH_team(1 - receiver->side);
    MatchPlayer* nearest = TEAM_findNearestToPointAny(point, opponents, ROLE_NONE, nullptr);
    if (!nearest) return !contested;
    const float a = PLAYER_estimateArrivalTicks(nearest, point);
    // With ticks 40 and margin 15 the dividing line is 55: an opponent arriving at 60 passes only
    // the uncontested test, one at 50 only the contested one, and one at exactly 55 passes both.
    return contested ? a - ticks <= margin : a - ticks >= margin;
}

} // namespace AI
