/*
 * Works out where a lofted kick lands and how long it flies from a direction and a power level,
 * and tests whether a player stands wide near the attacked goal line. The cross reuses the lob's
 * placement and the box test reuses the wide-zone test, so a change to the lob or the zone limits
 * also changes the functions built on them.
 */
#include "teamai/control/kick_targets.h"

#include <cmath>

#include "match/ball.h"
#include "match/ball_solvers.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "system/settings_database.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/team_records.h"

namespace AI {

int USERACT_lobTargetNearGoal(const MatchPlayer* player, float d, float L, Vector3* target,
                              bool* ok) {
    const SettingsDatabase& db = SettingsDatabase::Instance();
    const float minD = db.GetFloat("MIN_USER_LOB_DIST") * 16.0f;
    const float maxD = db.GetFloat("MAX_USER_LOB_DIST") * 16.0f;
    const float minH = db.GetFloat("MIN_USER_LOB_HEIGHT") * 16.0f;
    const float maxH = db.GetFloat("MAX_USER_LOB_HEIGHT") * 16.0f;
    Vector3 t = PASS_pointAt(player->body.position, minD + (maxD - minD) * L, d);
    t.y = 0.0f;
    // A team-mate a little way from the target draws it to 400 from him.
    const MatchPlayer* nearest = nullptr;
    float best = 2.0f * FIELD_get().length;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* m = TEAM_playerAt(player->side, i);
        if (!m || m == player) continue;
        const float dist = PASS_planarDistance(m->body.position, t);
        if (dist < best) {
            best = dist;
            nearest = m;
        }
    }
    // A target 600 from the nearest mate moves 200 closer to him along the same bearing. At 400 or
    // nearer, or 720 or farther, it stays where the power level put it.
    if (nearest && best < 720.0f && best > 400.0f) {
        t = PASS_pointAt(nearest->body.position, 400.0f, PASS_bearing(nearest->body.position, t));
        t.y = 0.0f;
    }
    float height = minH + (maxH - minH) * L;
    if (L < 0.15f && height < 192.0f) height = 192.0f;
    const Vector3& b = BALL_get().position;
    // The flight time depends on the ball's ground position and the height alone, so drawing the
    // target towards a mate does not change it.
    const int ticks = BALL_solveFlightTime(Vector3{b.x, 0.0f, b.z}, 0.0f, height);
    *target = t;
    if (ok) *ok = true;
    return ticks;
}

int USERACT_crossTarget(const MatchPlayer* player, float direction, float level, Vector3* target,
                        bool* ok, bool) {
    return USERACT_lobTargetNearGoal(player, direction, level, target, ok);
}

bool FIELD_isInWideCrossingZone(const MatchPlayer* player, const Vector3& p) {
    if (MATCH_state().phase != 9) return false;
    const float sign = TEAM_attackSign(TEAM_of(player));
    // The absolute values accept both ends; the sign test then keeps only the end his side
    // attacks.
    return std::fabs(p.x) > 896.0f && std::fabs(p.z) > FIELD_get().halfLength - 1440.0f &&
           sign * p.z > 0.0f;
}

bool FIELD_isCrossIntoBox(const MatchPlayer* player, const Vector3& target) {
    if (!FIELD_isInWideCrossingZone(player, player->body.position)) return false;
    return FIELD_isInPenaltyAreaOf(TEAM_attackSign(TEAM_of(player)) > 0.0f ? 1 : 0, target);
}

} // namespace AI
