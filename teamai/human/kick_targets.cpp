/*
 * Turns a heading d and a power level L into a ground target and a flight time for a user's lobs
 * and crosses. A lob scales distance and apex height by L and then bends the target toward a
 * teammate or the goal. A cross also weighs the crosser's skill, the pressure on him and who owns
 * the region at the target, and may send a teammate running there. Crosses draw random numbers, so
 * equal input can give different results.
 */
#include "teamai/human/kick_targets.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/ball_solvers.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "system/game_maths.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "teamai/human/human_facts.h"
#include "teamai/pass/regions.h"
#include "teamai/position/run_helpers.h"
#include "teamai/reach/reach.h"
#include "teamai/team_records.h"

namespace kick_targets_detail {

float planar(const Vector3& a, const Vector3& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}
Vector3 along(const Vector3& from, float distance, float heading) {
    return AI::HUMAN_pointAlong(from, distance, heading);
}
float setting16(const char* key) {
    return SettingsDatabase::Instance().GetFloat(key) * 16.0f;
}
// The lob's distance and apex range, in pitch units.
struct LobRange {
    float minD, maxD, minH, maxH;
};
LobRange lobRange() {
    return LobRange{setting16("MIN_USER_LOB_DIST"), setting16("MAX_USER_LOB_DIST"),
                    setting16("MIN_USER_LOB_HEIGHT"), setting16("MAX_USER_LOB_HEIGHT")};
}
int rand100() {
    return int(GAMERAND_range(0, 100));
}
bool bothEx(const AI::MatchPlayer* p) {
    return AI::PLAYER_getAttributeClass(p, AI::ATTR_CROSSING) == AI::ATTRCLASS_EXCELLENT &&
           AI::PLAYER_getAttributeClass(p, AI::ATTR_PASSING) == AI::ATTRCLASS_EXCELLENT;
}
// Strict, so a point on the halfway line belongs to neither end.
bool atAttackingEnd(const AI::MatchPlayer* p, const Vector3& q) {
    return q.z * AI::TEAM_attackSign(AI::TEAM_of(p)) > 0.0f;
}
// Timed from the ball's ground position rather than the player's, with the ball's present height
// dropped.
int lobArrival(float height) {
    const Vector3& b = AI::BALL_get().position;
    return AI::BALL_solveFlightTime(Vector3{b.x, 0.0f, b.z}, 0.0f, height);
}

} // namespace kick_targets_detail

namespace AI {

namespace ktd = kick_targets_detail;

// Wrapping the difference first carries the blend across the seam: from 0.9 to 0.1 at t 0.5 the
// difference -0.8 becomes 0.2, giving 1.0, which wraps to 0.
float GEOM_blendAngle(float a, float b, float t) {
    return GEOM_wrapTurns(a + GEOM_wrapTurns(b - a) * t);
}

// There is no outer limit, so points past the goal line count too. With a half length of 2640 the
// zone starts at |z| above 1200; the narrower crossing zone below starts at 1536.
bool FIELD_isInWideCrossingZone(const MatchPlayer* player, const Vector3& p) {
    return MATCH_state().phase == PHASE_IN_PLAY && std::fabs(p.x) > 896.0f &&
           std::fabs(p.z) > FIELD_get().halfLength - 1440.0f && ktd::atAttackingEnd(player, p);
}
bool FIELD_isInCrossingZone(const MatchPlayer* player, const Vector3& p) {
    return MATCH_state().phase == PHASE_IN_PLAY && std::fabs(p.x) > 896.0f &&
           std::fabs(p.z) > FIELD_get().halfLength - 1104.0f && ktd::atAttackingEnd(player, p);
}
bool FIELD_isInAttackingBoxBand(const MatchPlayer* player, const Vector3& p) {
    return ktd::atAttackingEnd(player, p) && std::fabs(p.x) < 1056.0f &&
           std::fabs(p.z) > FIELD_get().halfLength - 864.0f;
}
// Tests two places: the crosser must stand in the wide zone and the target must lie in the penalty
// area at the end he attacks, index 1 being the positive z end.
bool FIELD_isCrossIntoBox(const MatchPlayer* player, const Vector3& target) {
    if (!FIELD_isInWideCrossingZone(player, player->body.position)) return false;
    return FIELD_isInPenaltyAreaOf(TEAM_attackSign(TEAM_of(player)) > 0.0f ? 1 : 0, target);
}

int USERACT_lobTargetNearGoal(const MatchPlayer* player, float d, float L, Vector3* target,
                              bool* ok) {
    const auto [minD, maxD, minH, maxH] = ktd::lobRange();
    Vector3 t = ktd::along(player->body.position, minD + (maxD - minD) * L, d);
    const MatchPlayer* nearest = nullptr;
    float best = 2.0f * FIELD_get().length;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* m = TEAM_playerAt(player->side, i);
        if (!m || m == player) continue;
        const float dist = ktd::planar(m->body.position, t);
        if (dist < best) {
            best = dist;
            nearest = m;
        }
    }
    // A teammate between 400 and 720 from the target draws it to 400 from him: at 600 away it
    // moves 200 closer. Nearer ones already suit and farther ones are ignored.
    if (nearest && best < 720.0f && best > 400.0f)
        t = ktd::along(nearest->body.position, 400.0f, GEOM_headingTo(nearest->body.position, t));
    float height = minH + (maxH - minH) * L;
    // Keeps a weak lob from flying too flat when the configured minimum is low.
    if (L < 0.15f && height < 192.0f) height = 192.0f;
    *target = t;
    if (ok) *ok = true;
    return ktd::lobArrival(height);
}

int USERACT_lobTargetTowardGoal(const MatchPlayer* player, float d, float L, Vector3* target,
                                bool* ok) {
    const auto [minD, maxD, minH, maxH] = ktd::lobRange();
    const float G = HUMAN_attackedGoalZ(player);
    const Vector3 aim{0.0f, 0.0f, G > 0.0f ? G - 768.0f : G + 768.0f};
    // The stick has one eighth of the say: with the point 768 in front of goal at heading 0 and
    // the stick at 0.25, the lob leaves at 0.03125.
    const float dd = GEOM_blendAngle(GEOM_headingTo(player->body.position, aim), d, 0.125f);
    *target = ktd::along(player->body.position, minD + (maxD - minD) * L, dd);
    float height = minH + (maxH - minH) * L;
    if (L < 0.15f && height < 240.0f) height = 240.0f;
    if (ok) *ok = true;
    return ktd::lobArrival(height);
}

float USERACT_crossQuality(const MatchPlayer* player) {
    const PitchGeometry& f = FIELD_get();
    float m = f.halfLength;
    const Vector3& c = player->body.position;
    const int other = player->side == 1 ? 0 : 1;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* o = TEAM_playerAt(other, i);
        if (!o) continue;
        const float a = std::fabs(o->body.position.x - c.x);
        const float b = std::fabs(o->body.position.z - c.z);
        // Cheap distance estimate, the longer side plus half the shorter: 300 and 400 give 550
        // where the true value is 500. Opponents wider than the crosser count as four times as
        // far, so they press him far less.
        float h = a + b - std::min(a, b) * 0.5f;
        if (std::fabs(o->body.position.x) > std::fabs(c.x)) h *= 4.0f;
        m = std::min(m, h);
    }
    const float e = m < 160.0f ? 0.33f : (m < 240.0f ? 0.66f : 1.0f);
    // Crossing 80 with the nearest opponent at 200 gives 80 x 0.66 x 0.01 = 0.528. Excellent
    // crossers and passers then close half the gap to 1.
    float q = float(PLAYER_getAttribute(player, ATTR_CROSSING, false)) * e * 0.01f;
    if (ktd::bothEx(player)) q += (1.0f - q) * 0.5f;
    const float toGoal = HUMAN_attackedGoalZ(player) > 0.0f ? 0.0f : -0.5f;
    // Facing more than 135 degrees away from the attacked end halves the quality.
    if (GEOM_absAngleDiff(GEOM_wrapTurns(player->body.facing - toGoal)) > 0.375f) q *= 0.5f;
    return q;
}

float USERACT_crossReceiverBias(const MatchPlayer* player) {
    const float a = float(PLAYER_getAttribute(player, ATTR_CROSSING, false));
    float c = a * a / 200.0f + 20.0f;
    const bool ex = ktd::bothEx(player);
    if (ex) c += (100.0f - c) / 2.0f;
    const float r = float(ktd::rand100());
    // Crossing 80 gives c = 52: a roll below about 23 yields 160, below 52 yields 80, otherwise
    // -80. With both skills excellent c rises to 76 and the bias by 80, so its lowest value is 0.
    float bias = r < c * c / 150.0f + 5.0f ? 160.0f : (r < c ? 80.0f : -80.0f);
    if (ex) bias += 80.0f;
    return bias;
}

MatchPlayer* USERACT_crossReceiver(const MatchPlayer* player, const Vector3& target) {
    MatchPlayer* r1 = SPACE_getRegionOwnerAt(target, player->side == 1 ? 1 : 0);
    MatchPlayer* r2 = SPACE_getRegionOwnerAt(target, player->side == 1 ? 0 : 1);
    if (!r1 || !r2) return nullptr;
    const float d1 = ktd::planar(r1->body.position, target);
    const float d2 = ktd::planar(r2->body.position, target);
    // The bias is a head start in distance: a teammate 300 away with bias 160 counts as 140 and
    // beats an opponent at 200. A negative bias favours the opponent instead.
    if (d1 - USERACT_crossReceiverBias(player) < d2) {
        if (r1->role != 0) return r1;
        const float own = TEAM_ownGoalZ(TEAM_of(r1));
        // A role 0 teammate is dropped when the target lies behind his own goal line, and a role 0
        // opponent is not returned at all.
        const bool beyond = own < 0.0f ? target.z < own : target.z > own;
        return beyond ? nullptr : r1;
    }
    return r2->role != 0 ? r2 : nullptr;
}

void USERACT_adjustCrossTarget(const MatchPlayer* player, Vector3* target) {
    const PitchGeometry& f = FIELD_get();
    const Vector3& p = player->body.position;
    const float own = TEAM_ownGoalZ(TEAM_of(player));
    // The target changes only when it is off the pitch, at least 48 outside the touchline and in
    // the player's own half, with the player himself 1056 or more from the centre line. It then
    // keeps its distance but turns toward the attacked goal.
    if (FIELD_isOnPitch(*target) || std::fabs(p.x) < 1056.0f || target->z * own <= 0.0f ||
        std::fabs(target->x) - f.halfWidth < 48.0f)
        return;
    const Vector3 goal{0.0f, 0.0f, HUMAN_attackedGoalZ(player)};
    *target = ktd::along(p, ktd::planar(p, *target), GEOM_headingTo(p, goal));
}

int USERACT_crossTarget(const MatchPlayer* player, float d, float L, Vector3* target, bool* ok,
                        bool early) {
    const PitchGeometry& f = FIELD_get();
    const float HL = f.halfLength;
    const float minD = ktd::setting16("MIN_USER_CROSS_DIST");
    const float maxD = ktd::setting16("MAX_USER_CROSS_DIST");
    const float minH = ktd::setting16("MIN_USER_CROSS_HEIGHT");
    const float maxH = ktd::setting16("MAX_USER_CROSS_HEIGHT");
    const float S = minD + (maxD - minD) * L;
    const float G = HUMAN_attackedGoalZ(player);
    const Vector3& pos = player->body.position;
    Vector3 contact;
    const bool planned = HUMAN_nextContact(&contact);
    float z0 = G > 0.0f ? G - 576.0f : G + 576.0f;
    if (early) z0 = std::clamp(planned ? contact.z : pos.z, -(HL - 384.0f), HL - 384.0f);
    Vector3 t = ktd::along(pos, S, d);
    // With a half length of 2640, |z| from 1920 to 2448 keeps the stick's heading. Outside that
    // band the heading starts at the point z0 on the centre line and CROSS_ANGLE_SCALE sets how
    // far it turns back to the stick.
    if (std::fabs(t.z) > HL - 192.0f || std::fabs(t.z) < HL - 720.0f) {
        const float blend = SettingsDatabase::Instance().GetFloat("CROSS_ANGLE_SCALE");
        t = ktd::along(pos, S,
                       GEOM_blendAngle(GEOM_headingTo(pos, Vector3{0.0f, 0.0f, z0}), d, blend));
    }
    if (std::fabs(t.z) > HL && ktd::rand100() < 80)
        t.z = (t.z > 0.0f ? 1.0f : -1.0f) * (HL - 96.0f);
    const float Q = USERACT_crossQuality(player);
    MatchPlayer* R = USERACT_crossReceiver(player, t);
    if (R) {
        Vector3 aim = R->body.position;
        float reach;
        if (R->side == player->side) {
            // s is both the speed above which a teammate is led along his own run and the speed
            // assumed for a slower one. At S 1200 a runner at speed 8 is led by 240.
            float s = 2.0f;
            if (ktd::bothEx(player))
                s = 7.5f;
            else if (PLAYER_getAttribute(player, ATTR_CROSSING, false) > 90)
                s = 3.0f;
            const float speed = R->body.speed;
            if (speed > s) {
                aim = ktd::along(R->body.position, speed * S * 0.025f,
                                 MATH_atan2(R->body.velocity.x, R->body.velocity.z));
            } else if (HL - std::fabs(R->body.position.z) > 576.0f) {
                Vector3 corner;
                if (SPACE_getRegionCornerNearestGoal(&corner, R))
                    aim = ktd::along(R->body.position, s * S * 0.025f,
                                     GEOM_headingTo(R->body.position, corner));
            }
            // Quality sets how far the target shifts to the teammate: Q 0.5 and S 1200 give 150.
            // For an opponent the missing quality pulls instead, capped here at 120, so poor
            // crosses drift to him.
            reach = std::min(Q * S * 0.25f, Q * 480.0f);
        } else {
            reach = std::min((1.0f - Q) * S * 0.25f, (1.0f - Q) * 240.0f);
        }
        // Stops the shift at the aim point instead of overshooting it.
        reach = std::min(reach, ktd::planar(t, aim));
        if (reach > 0.0f) t = ktd::along(t, reach, GEOM_headingTo(t, aim));
    }
    const float th = Q > 0.75f ? 60.0f : (Q > 0.4f ? 45.0f : 30.0f);
    Vector3 o = BALL_get().position;
    // A planned contact is where the ball will be struck, so it replaces the present position as
    // the origin.
    if (planned) o = contact;
    const float r = float(ktd::rand100());
    float height;
    if (!early) {
        // Better crossers get the low trajectory more often. With heights 200 to 400 and L 0.5,
        // low gives 180 and high 240; the target also moves slightly farther out.
        const bool low = r < th;
        const float k = low ? 0.6f : 0.8f;
        t = ktd::along(t, low ? 16.0f : 32.0f, GEOM_headingTo(o, t));
        height = minH * k + (maxH * k - minH * k) * L;
    } else if (r < th / 2.0f) {
        // Early crosses drop the target worked out above for a fixed distance along the stick's
        // heading, so L changes neither length nor height here.
        t = ktd::along(o, 1200.0f, d);
        height = 56.0f;
    } else {
        t = ktd::along(o, 1440.0f, d);
        height = 96.0f;
    }
    *target = t;
    if (ok) *ok = true;
    const int arrival = BALL_solveFlightTime(Vector3{o.x, 0.0f, o.z}, 0.0f, height);
    if (R && R->side == player->side && ktd::bothEx(player)) {
        PLAYER_startRunTo(R, t);
    } else if (R && R->side != player->side &&
               PLAYER_getAttributeClass(player, ATTR_CROSSING) >= ATTRCLASS_GOOD) {
        // Seen from the opposing receiver, his controlling opponent is a teammate of the crosser,
        // who is sent to contest the ball.
        if (MatchPlayer* mate = SPACE_findControllingOpponent(R)) PLAYER_startRunTo(mate, t);
    }
    return arrival;
}

} // namespace AI
